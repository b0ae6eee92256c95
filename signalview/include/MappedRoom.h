#pragma once

#include <cstddef>

// Room for a large block of samples or of their summary's blocks, or for an
// image, mapped for it alone: its first kSmallPagesHead bytes in small pages,
// the rest in huge pages where the system gives them. A fresh small page
// costs a fault (about 1.6 us on the virtual machines this was measured on),
// so a whole run's 28.8 MB of samples would take 7,000 of them, where room
// takes some 50. The head keeps a file of a few thousand rows in small pages,
// so that it does not clear megabytes: an archive may hold 40,000 such files.
inline constexpr std::size_t kSmallPagesHead = std::size_t(128) << 10;
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// The bytes mapped for room of at least bytes: past the head, whole huge pages.
std::size_t mappedRoomBytes(std::size_t bytes);
// Maps room of at least bytes, all zeros; nullptr when the system has none.
void *mapRoom(std::size_t bytes);
// Faults in the pages of room mapped for bytes now, rather than as each is
// first written; what they hold stays.
void populateRoom(void *room, std::size_t bytes);
// Unmaps room mapped for bytes.
void unmapRoom(void *room, std::size_t bytes);
