/*
 * Holds 16-bit samples in mapped memory that one block owns and a move hands over. Samples are
 * either appended, or written into reserved room and counted afterwards with setSize. Growth maps
 * a new room, copies the counted samples and unmaps the old one, so pointers into the block go
 * stale.
 */
#include "SampleBlock.h"

#include "MappedRoom.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

SampleBlock::~SampleBlock()
{
    unmapRoom(m_data, m_mappedBytes);
}

SampleBlock::SampleBlock(SampleBlock &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mappedBytes(std::exchange(other.m_mappedBytes, 0))
{
}

SampleBlock &SampleBlock::operator=(SampleBlock &&other) noexcept
{
    // Carries the old room out of scope, where its destructor unmaps it.
    SampleBlock gone(std::move(*this));
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_mappedBytes = std::exchange(other.m_mappedBytes, 0);
    return *this;
}

void SampleBlock::reserve(std::size_t samples)
{
    const std::size_t bytes = mappedRoomBytes(samples * sizeof(uint16_t));
    if (bytes <= m_mappedBytes)
        return;
    auto *room = static_cast<uint16_t *>(mapRoom(bytes));
    // Nothing has changed yet, so a failed growth keeps the samples.
    if (!room)
        throw std::bad_alloc();
    if (m_size > 0)
        std::memcpy(room, m_data, m_size * sizeof(uint16_t));
    unmapRoom(m_data, m_mappedBytes);
    m_data = room;
    m_mappedBytes = bytes;
}

void SampleBlock::append(const uint16_t *from, std::size_t count)
{
    // Growth at least doubles the room: 4096 bytes hold 2048 samples, so the next request is for
    // 4096 or more.
    if ((m_size + count) * sizeof(uint16_t) > m_mappedBytes)
        reserve(std::max(m_size + count, 2 * m_mappedBytes / sizeof(uint16_t)));
    if (from)
        std::memcpy(m_data + m_size, from, count * sizeof(uint16_t));
    else
        std::memset(m_data + m_size, 0, count * sizeof(uint16_t));
    m_size += count;
}

void SampleBlock::write(std::size_t at, const uint16_t *from, std::size_t count)
{
    if ((at + count) * sizeof(uint16_t) > m_mappedBytes)
        throw std::logic_error("samples written past the room reserved");
    // m_size stays as it was: a reserve that grows before setSize would not copy these samples.
    if (count > 0)
        std::memcpy(m_data + at, from, count * sizeof(uint16_t));
}

void SampleBlock::setSize(std::size_t count)
{
    if (count * sizeof(uint16_t) > m_mappedBytes)
        throw std::logic_error("a size past the room reserved");
    m_size = count;
}
