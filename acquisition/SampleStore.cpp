#include "SampleStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Never destroyed, so that leak checkers at exit still see the blocks in use.
std::vector<uint16_t *> &s_leftForProcessExit = *new std::vector<uint16_t *>;
} // namespace

SampleStore::~SampleStore()
{
    std::free(m_samples);
}

void SampleStore::resize(std::size_t samples)
{
    if (samples == m_size)
        return;
    // calloc hands out zeroed pages lazily, so a first run costs no clearing.
    auto *grown = static_cast<uint16_t *>(std::calloc(samples, sizeof(uint16_t)));
    if (!grown && samples != 0)
        throw std::bad_alloc();
    if (m_samples && grown)
        std::memcpy(grown, m_samples, std::min(samples, m_size) * sizeof(uint16_t));
    std::free(m_samples);
    m_samples = grown;
    m_size = samples;
}

void SampleStore::leaveForProcessExit()
{
    s_leftForProcessExit.push_back(m_samples);
    m_samples = nullptr;
    m_size = 0;
}
