#pragma once

#include "BoardLibrary.h"
#include "Journal.h"
#include "RunFigures.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The bytes a whole run asks the library for, from which its polls count down.
inline constexpr auto kRunBytes = static_cast<uint32_t>(kSamplesPerRun * sizeof(uint16_t));

// A board library that records every call with its arguments and plays a script.
class FakeBoard final : public BoardLibrary {
public:
    struct Poll {
        uint32_t status = 0;
        uint32_t bytesLeft = 0;
        // False: the call succeeds but leaves the caller's count as it was.
        bool writesCount = true;
    };
    struct Device {
        uint32_t status = 0;
        uint32_t productId = 0;
        std::string name;
        // The name size to report; by default the length of the name.
        std::optional<uint32_t> reportedNameSize;
    };

    explicit FakeBoard(Journal &journal) : m_journal(journal) { }

    // Statuses returned by the next calls of a function, in order; 0 once used up.
    std::map<std::string, std::deque<uint32_t>> statuses;
    // Played by ADC_BulkPoll one per call; the last entry repeats.
    std::deque<Poll> polls;
    // What sample k holds unless a test sets another pattern.
    static uint16_t defaultPattern(std::size_t k) { return static_cast<uint16_t>(k * 40503u + 7); }
    // Up to each reported count the acquisition buffer is filled with pattern(k).
    std::function<uint16_t(std::size_t)> pattern = defaultPattern;
    uint32_t deviceMask = 0;
    std::map<int32_t, Device> devices;

    std::vector<uint8_t> lastConfig;
    // Called with each call as it is recorded, before it is played; a test can
    // throw from it to make that call fail with an exception.
    std::function<void(const std::string &call)> beforeCall;

private:
    uint32_t GetDevices() override;
    uint32_t QueryDeviceInfo(int32_t index, uint32_t *productId, uint32_t *nameSize, char *name,
                             void *reserved1, void *reserved2) override;
    uint32_t ADC_QueryCal(int32_t index) override;
    uint32_t ADC_SetCal(int32_t index, const char *calName) override;
    uint32_t CTR_StartOutputFreq(int32_t index, uint32_t counter, double *hz) override;
    uint32_t ADC_SetConfig(int32_t index, uint8_t *config, uint32_t *size) override;
    uint32_t ADC_BulkAcquire(int32_t index, uint32_t byteCount, void *buffer) override;
    uint32_t ADC_BulkPoll(int32_t index, uint32_t *bytesLeft) override;

    uint32_t nextStatus(const std::string &function);
    void record(std::string call)
    {
        m_journal.push_back(std::move(call));
        if (beforeCall)
            beforeCall(m_journal.back());
    }

    Journal &m_journal;
    uint16_t *m_buffer = nullptr;
    uint32_t m_byteCount = 0;
    std::size_t m_filled = 0; // samples written so far
};
