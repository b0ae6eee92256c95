#include "MappedRoom.h"

#include <cstdint>

#include <sys/mman.h>

namespace {

std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

std::size_t mappedRoomBytes(std::size_t bytes)
{
    return bytes <= kSmallPagesHead ? roundedUp(bytes, 4096)
                                    : kSmallPagesHead + roundedUp(bytes - kSmallPagesHead, kHugePageBytes);
}

void *mapRoom(std::size_t bytes)
{
    const std::size_t mapped = mappedRoomBytes(bytes);
    if (mapped <= kSmallPagesHead) {
        void *room = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return room == MAP_FAILED ? nullptr : room;
    }
    // A huge page more than needed, so that the room past the head can start
    // on a huge page's boundary; what lies outside the room is given back.
    const std::size_t slack = mapped + kHugePageBytes;
    void *raw = ::mmap(nullptr, slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t body = roundedUp(begin + kSmallPagesHead, kHugePageBytes);
    const std::uintptr_t start = body - kSmallPagesHead;
    if (start > begin)
        ::munmap(raw, start - begin);
    if (begin + slack > start + mapped)
        ::munmap(reinterpret_cast<void *>(start + mapped), begin + slack - (start + mapped));
    ::madvise(reinterpret_cast<void *>(body), mapped - kSmallPagesHead, MADV_HUGEPAGE); // only advice
    return reinterpret_cast<void *>(start);
}

void populateRoom(void *room, std::size_t bytes)
{
    const std::size_t mapped = mappedRoomBytes(bytes);
    if (::madvise(room, mapped, MADV_POPULATE_WRITE) == 0)
        return;
    // A system without that advice: a write to each page, of what it holds.
    auto *const page = static_cast<volatile unsigned char *>(room);
    for (std::size_t at = 0; at < mapped; at += 4096)
        page[at] = page[at];
}

void unmapRoom(void *room, std::size_t bytes)
{
    if (room)
        ::munmap(room, mappedRoomBytes(bytes));
}
