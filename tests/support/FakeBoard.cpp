/*
 * Plays a board library from a script that the test sets. Each call is journaled with its
 * arguments before it is answered, so an exception from beforeCall leaves the script unconsumed.
 * ADC_BulkAcquire keeps the caller's buffer, and later ADC_BulkPoll calls fill it as the scripted
 * count of bytes left falls. The buffer is borrowed and must outlive those polls.
 */
#include "FakeBoard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
std::string pointer(const void *p)
{
    // Addresses differ between runs, so only null or not goes into the journal text.
    return p ? "ptr" : "null";
}

std::string hertz(double hz)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", hz);
    return text;
}

std::string str(int64_t n)
{
    return std::to_string(n);
}
} // namespace

uint32_t FakeBoard::nextStatus(const std::string &function)
{
    // The key must be spelled exactly like the function. With {5} queued, the first call returns 5
    // and later ones 0.
    auto &queue = statuses[function];
    if (queue.empty())
        return 0;
    const uint32_t status = queue.front();
    queue.pop_front();
    return status;
}

uint32_t FakeBoard::GetDevices()
{
    record("GetDevices()");
    return deviceMask;
}

uint32_t FakeBoard::QueryDeviceInfo(int32_t index, uint32_t *productId, uint32_t *nameSize,
                                    char *name, void *reserved1, void *reserved2)
{
    record("QueryDeviceInfo(" + str(index) + ", " + pointer(productId) + ", " +
           (nameSize ? str(*nameSize) : "null") + ", " + pointer(name) + ", " + pointer(reserved1) +
           ", " + pointer(reserved2) + ")");
    const auto found = devices.find(index);
    if (found == devices.end())
        return 1;
    const Device &device = found->second;
    // A failing device leaves the caller's outputs untouched; on success productId must not be
    // null.
    if (device.status != 0)
        return device.status;
    *productId = device.productId;
    // The copy stops at the caller's size and adds no terminator, but the full length is reported:
    // a 10-character name with size 4 copies 4 and reports 10.
    if (nameSize && name) {
        std::memcpy(name, device.name.data(), std::min<std::size_t>(device.name.size(), *nameSize));
        *nameSize = device.reportedNameSize.value_or(static_cast<uint32_t>(device.name.size()));
    }
    return 0;
}

uint32_t FakeBoard::ADC_QueryCal(int32_t index)
{
    record("ADC_QueryCal(" + str(index) + ")");
    return nextStatus("ADC_QueryCal");
}

uint32_t FakeBoard::ADC_SetCal(int32_t index, const char *calName)
{
    record("ADC_SetCal(" + str(index) + ", \"" + (calName ? calName : "<null>") + "\")");
    return nextStatus("ADC_SetCal");
}

uint32_t FakeBoard::CTR_StartOutputFreq(int32_t index, uint32_t counter, double *hz)
{
    record("CTR_StartOutputFreq(" + str(index) + ", " + str(counter) + ", " + hertz(*hz) + ")");
    return nextStatus("CTR_StartOutputFreq");
}

uint32_t FakeBoard::ADC_SetConfig(int32_t index, uint8_t *config, uint32_t *size)
{
    record("ADC_SetConfig(" + str(index) + ", " + str(*size) + ")");
    // Kept even when the scripted status is a failure.
    lastConfig.assign(config, config + *size);
    return nextStatus("ADC_SetConfig");
}

uint32_t FakeBoard::ADC_BulkAcquire(int32_t index, uint32_t byteCount, void *buffer)
{
    record("ADC_BulkAcquire(" + str(index) + ", " + str(byteCount) + ")");
    const uint32_t status = nextStatus("ADC_BulkAcquire");
    // A failed start keeps the previous buffer and progress.
    if (status == 0) {
        m_buffer = static_cast<uint16_t *>(buffer);
        m_byteCount = byteCount;
        m_filled = 0;
    }
    return status;
}

uint32_t FakeBoard::ADC_BulkPoll(int32_t index, uint32_t *bytesLeft)
{
    record("ADC_BulkPoll(" + str(index) + ")");
    if (polls.empty())
        return 1;
    // A copy, because pop_front destroys the entry.
    const Poll poll = polls.front();
    if (polls.size() > 1)
        polls.pop_front();
    if (poll.status != 0 || !poll.writesCount)
        return poll.status;

    *bytesLeft = poll.bytesLeft;
    // A count above the requested size would wrap around in the subtraction, so it means nothing
    // delivered. With 8 bytes requested and 3 left, 5 are delivered and upTo is 3 samples.
    const std::size_t delivered = poll.bytesLeft < m_byteCount ? (m_byteCount - poll.bytesLeft) : 0;
    // A sample is written when any of its bytes is reported, so an odd count
    // never leaves the sample it splits unwritten.
    const std::size_t upTo = (delivered + 1) / 2;
    // m_filled carries over between polls, so each sample is written once per acquisition and a
    // count that rises again writes nothing.
    for (; m_filled < upTo; ++m_filled)
        m_buffer[m_filled] = pattern(m_filled);
    return 0;
}
