#pragma once

// A test executable linked with refused_memory has its operator new replaced:
// malloc's, except while a MemoryRefused lives, when every allocation is
// refused, as when the address space is used up.
class MemoryRefused {
public:
    MemoryRefused();
    ~MemoryRefused();
    MemoryRefused(const MemoryRefused &) = delete;
    MemoryRefused &operator=(const MemoryRefused &) = delete;
};
