// The simulated board library through its C interface, called as the program
// calls it, with its settings set in the environment.
#include "FileText.h"
#include "sim_status.h"
#include "zarnix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace zarnix;

namespace {

// This index lies outside slots 0 to 7, and GetDevices leaves its board out of the mask: with one
// at -3 and one at slot 0, the mask is 1.
constexpr int32_t kSpecial = -3;
constexpr uint32_t kDefaultId = 0x8142;
const std::string kDefaultName = "Simulated AI16 board";
constexpr double kProgramHz = 31250;
// 14,400,000 samples over 16 channels are 900,000 scans, which last 28.8 s at 31,250 scans a
// second.
constexpr uint32_t kProgramSamples = 14'400'000; // 28.8 s of 16 channels
constexpr uint32_t kScans = 125'000; // 4 s at the program's rate

using Config = std::array<uint8_t, 21>;

// As the program sends it: every channel in one range code, and the scan byte.
Config makeConfig(uint8_t code = 3, uint8_t scan = 0xF0)
{
    // Bytes 0 to 15 hold one range code per channel. The bytes not set below (16, 19 and 20) stay
    // zero.
    Config config{};
    std::fill_n(config.begin(), 16, code);
    config[17] = 5;
    // The low half of the scan byte is the first channel and the high half the last, both
    // included: 0xF0 reads channels 0 to 15, 0x73 channels 3 to 7.
    config[18] = scan;
    return config;
}

// As the program reads a count.
double decode(uint16_t raw, uint8_t code)
{
    // The count becomes a fraction from 0 up to, but not including, 1. The three low bits of the
    // code then shift and scale it.
    double volts = raw * 0x1p-16;
    // Bit 0 set makes the range bipolar. In code 3, count 0 gives -1 here and -5 V at the end, and
    // count 32768 gives 0 V.
    if (code & 1)
        volts = 2 * volts - 1;
    // A clear bit 1 doubles the range and a clear bit 2 makes it five times as wide. Code 1 has
    // both clear and spans +-10 V, code 3 spans +-5 V, and code 7 has both set and spans +-1 V.
    if (!(code & 2))
        volts *= 2;
    if (!(code & 4))
        volts *= 5;
    return volts;
}

// It has no comparison operator, so tests compare boards field by field through expectBoard.
struct Board {
    uint32_t productId;
    std::string name;
};

// The board at index, or nullopt where QueryDeviceInfo fails.
std::optional<Board> query(int32_t index)
{
    uint32_t productId = 0;
    // On the way in this is the room in name, on the way out the number of characters written.
    uint32_t size = 256;
    char name[256];
    if (QueryDeviceInfo(index, &productId, &size, name, nullptr, nullptr) != code(Status::Ok))
        return std::nullopt;
    // The length comes from size because a name that fills its room has no terminating zero.
    return Board{productId, std::string(name, size)};
}

void expectBoard(const std::optional<Board> &actual, const std::optional<Board> &expected)
{
    // This stops the helper before it reads through an empty optional. A failed ASSERT returns
    // from this function only, so the caller's loop goes on to its next case.
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(actual->productId, expected->productId);
        EXPECT_EQ(actual->name, expected->name);
    }
}

// Both config and size are copies: the library takes non-const pointers to them, and callers can
// pass a temporary or a wrong size without keeping a variable for it.
uint32_t setConfig(int32_t index, Config config, uint32_t size = 21)
{
    return ADC_SetConfig(index, config.data(), &size);
}

// The run's calls before it polls.
void start(int32_t index, const Config &config, std::vector<uint16_t> &buffer)
{
    // A frequency of 0 stops the counter, so the configuration is set while no scans are being
    // clocked. The counter gets its real rate only afterwards.
    double hz = 0;
    ASSERT_EQ(ADC_SetCal(index, ":AUTO:"), code(Status::Ok));
    ASSERT_EQ(CTR_StartOutputFreq(index, 0, &hz), code(Status::Ok));
    ASSERT_EQ(setConfig(index, config), code(Status::Ok));
    hz = kProgramHz;
    ASSERT_EQ(CTR_StartOutputFreq(index, 0, &hz), code(Status::Ok));
    // The length is in bytes, two for each sample. The call returns before the data is in, so the
    // buffer has to outlive the acquisition and must not be resized meanwhile.
    ASSERT_EQ(ADC_BulkAcquire(index, uint32_t(2 * buffer.size()), buffer.data()), code(Status::Ok));
}

// Polls until the first bytes arrive; the bytes left then, or byteCount after 10 s.
uint32_t waitForData(int32_t index, uint32_t byteCount)
{
    // A failed poll and a timeout both return byteCount, so a caller tells that data came by
    // checking for less than byteCount.
    uint32_t left = byteCount;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         left == byteCount && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
        if (ADC_BulkPoll(index, &left) != code(Status::Ok))
            return byteCount;
    }
    return left;
}

// Polls until nothing is left, checking that the count only falls; false if not
// done within a minute.
bool waitUntilDone(int32_t index)
{
    // Starting at the largest value lets the first poll pass with whatever count it reports.
    uint32_t previous = std::numeric_limits<uint32_t>::max();
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        uint32_t left = 0;
        // An equal count is accepted, since two polls a millisecond apart may see no progress.
        // Only a rising count or a failing poll ends the wait early.
        if (ADC_BulkPoll(index, &left) != code(Status::Ok) || left > previous) {
            ADD_FAILURE() << "poll failed, or " << left << " bytes left after " << previous;
            return false;
        }
        if (left == 0)
            return true;
        previous = left;
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "not done after a minute";
    return false;
}

// Declared after a test's buffers: ends an acquisition the test leaves running,
// so that no worker writes into freed memory. A new acquisition, into a static
// sample and with the counter stopped, takes the old one's place.
struct EndAcquisitionOnExit {
    int32_t index;
    ~EndAcquisitionOnExit()
    {
        uint32_t left = 0;
        // A finished acquisition needs no replacing. If the poll fails, the replacement below is
        // still made.
        if (ADC_BulkPoll(index, &left) == code(Status::Ok) && left == 0)
            return;
        // With the counter stopped, this acquisition stays pending after the destructor returns,
        // so its target must last as long as the process.
        static uint16_t parked;
        double stopped = 0;
        // The counter is stopped before the new acquisition is made and is left stopped. A later
        // test has to start it again, as start() does.
        CTR_StartOutputFreq(index, 0, &stopped);
        ADC_BulkAcquire(index, sizeof parked, &parked);
    }
};

// A whole acquisition; the samples once all have arrived.
std::vector<uint16_t> acquire(int32_t index, const Config &config, uint32_t samples)
{
    // The samples begin as zeros. If the wait fails, the test is marked failed but the partly
    // filled buffer is still returned.
    std::vector<uint16_t> buffer(samples);
    EndAcquisitionOnExit end{index};
    start(index, config, buffer);
    EXPECT_TRUE(waitUntilDone(index));
    return buffer;
}

// The settings live in the process's environment and there is no TearDown, so each test relies on
// SetUp to clear what an earlier one set. The library's own state, such as a slot's last
// acquisition, is not reset here.
class ZarnixTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name :
             {"ZARNIX_SIM_SLOTS", "ZARNIX_SIM_SPECIAL", "ZARNIX_SIM_NOCAL", "ZARNIX_SIM_FAIL"})
            unsetenv(name);
        // A 28.8 s run in a fraction of a second.
        setenv("ZARNIX_SIM_SPEED", "1000", 1);
    }

    // Call counts restart when the library sees the setting change; a call in
    // between shows it the old value go, even if the new one is the same.
    static void setFail(const char *value)
    {
        unsetenv("ZARNIX_SIM_FAIL");
        // This call is made with no failures set, so it does not count towards the new setting:
        // after setFail("ADC_QueryCal:6@2") it is still the test's second call that fails.
        ADC_QueryCal(kSpecial);
        setenv("ZARNIX_SIM_FAIL", value, 1);
    }
};

TEST_F(ZarnixTest, DefaultBoardAnswersAtSpecialIndexAndSlotZero)
{
    // The mask has one bit per slot, so 1 means slot 0 alone.
    EXPECT_EQ(GetDevices(), 1u);
    for (int32_t index : {kSpecial, 0}) {
        SCOPED_TRACE(index);
        expectBoard(query(index), Board{kDefaultId, kDefaultName});
        EXPECT_EQ(ADC_QueryCal(index), code(Status::Ok));
    }
}

TEST_F(ZarnixTest, NameIsCopiedIntoTheRoomGiven)
{
    const auto length = uint32_t(kDefaultName.size());
    // The name has 20 characters, so the rooms cover nothing, a cut name, one character short
    // (19), an exact fit without a terminator (20), an exact fit with one (21), and plenty.
    for (uint32_t room : {0u, 1u, 9u, length - 1, length, length + 1, 256u}) {
        SCOPED_TRACE(room);
        // The string is longer than the largest room, 256, and filled with a letter the name does
        // not contain, so a write past the room shows up.
        std::string name(300, 'x');
        uint32_t productId = 0;
        uint32_t size = room;
        ASSERT_EQ(QueryDeviceInfo(0, &productId, &size, name.data(), nullptr, nullptr),
                  code(Status::Ok));
        // The returned size leaves out the terminator: room 9 gives 9 characters and "Simulated",
        // room 256 gives 20.
        const uint32_t written = std::min(room, length);
        EXPECT_EQ(size, written);
        EXPECT_EQ(name.substr(0, written), kDefaultName.substr(0, written));
        if (room > written) {
            EXPECT_EQ(name[written], '\0');
        }
        // Everything from the end of the room, or from just after the terminator if that comes
        // first, must be untouched. With room 256 that is from position 21, so the rest of the
        // room is not padded either.
        EXPECT_EQ(name.find_first_not_of('x', std::min(room, length + 1)), std::string::npos);
    }
}

TEST_F(ZarnixTest, NamePointersMayBeNull)
{
    uint32_t productId = 0;
    EXPECT_EQ(QueryDeviceInfo(kSpecial, &productId, nullptr, nullptr, nullptr, nullptr),
              code(Status::Ok));
    EXPECT_EQ(productId, kDefaultId);

    // A size without a name buffer comes back as 0, for nothing was written, rather than as the
    // length of the name.
    uint32_t size = 256;
    EXPECT_EQ(QueryDeviceInfo(0, &productId, &size, nullptr, nullptr, nullptr), code(Status::Ok));
    EXPECT_EQ(size, 0u);

    // Without a size the library cannot know the room, so it must leave the buffer alone.
    char name[] = "kept";
    EXPECT_EQ(QueryDeviceInfo(0, &productId, nullptr, name, nullptr, nullptr), code(Status::Ok));
    EXPECT_STREQ(name, "kept");
}

TEST_F(ZarnixTest, EveryCallAtAnEmptyIndexSaysNoBoardAndWritesNothing)
{
    // These are the empty slots 1 and 7, the first index past the slots, the neighbours of -3, and
    // the extremes of the type, where careless index arithmetic would overflow.
    for (int32_t index : {1, 7, 8, -1, -2, -4, 100, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        // The starting values differ from anything a successful call would store, so a stray write
        // shows.
        uint32_t productId = 7;
        uint32_t size = 256;
        char name[256] = "kept";
        EXPECT_EQ(QueryDeviceInfo(index, &productId, &size, name, nullptr, nullptr),
                  code(Status::NoBoard));
        EXPECT_EQ(productId, 7u);
        EXPECT_EQ(size, 256u);
        EXPECT_STREQ(name, "kept");

        double hz = kProgramHz;
        static uint16_t sample; // static, should a worker ever write it
        uint32_t left = 7;
        EXPECT_EQ(ADC_QueryCal(index), code(Status::NoBoard));
        EXPECT_EQ(ADC_SetCal(index, ":AUTO:"), code(Status::NoBoard));
        EXPECT_EQ(CTR_StartOutputFreq(index, 0, &hz), code(Status::NoBoard));
        EXPECT_EQ(setConfig(index, makeConfig()), code(Status::NoBoard));
        EXPECT_EQ(ADC_BulkAcquire(index, sizeof sample, &sample), code(Status::NoBoard));
        EXPECT_EQ(ADC_BulkPoll(index, &left), code(Status::NoBoard));
        EXPECT_EQ(left, 7u);
    }
}

// Each call goes to slot 0, where SetUp's defaults put a board, so the argument alone can be the
// reason for the refusal. The scan byte 0x0F, for example, would start at channel 15 and end at
// channel 0.
TEST_F(ZarnixTest, RejectsBadArguments)
{
    // A table, one case a row.
    // clang-format off
    const std::pair<const char *, std::function<uint32_t()>> calls[] = {
        {"no productId",
         [] { return QueryDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"no calibration name", [] { return ADC_SetCal(0, nullptr); }},
        {"counter 1", [] { double hz = 1000; return CTR_StartOutputFreq(0, 1, &hz); }},
        {"no frequency", [] { return CTR_StartOutputFreq(0, 0, nullptr); }},
        {"negative frequency", [] { double hz = -1; return CTR_StartOutputFreq(0, 0, &hz); }},
        {"NaN frequency", [] { double hz = NAN; return CTR_StartOutputFreq(0, 0, &hz); }},
        {"infinite frequency", [] { double hz = INFINITY; return CTR_StartOutputFreq(0, 0, &hz); }},
        {"no config", [] { uint32_t size = 21; return ADC_SetConfig(0, nullptr, &size); }},
        {"no config size", [] { return ADC_SetConfig(0, makeConfig().data(), nullptr); }},
        {"config of 20 bytes", [] { return setConfig(0, makeConfig(), 20); }},
        {"config of 22 bytes", [] { return setConfig(0, makeConfig(), 22); }},
        {"range code 8", [] {
             // Only one of the 16 channels gets the bad code, so checking the first channel alone
             // would miss it. Valid codes are 0 to 7.
             Config config = makeConfig();
             config[5] = 8;
             return setConfig(0, config);
         }},
        {"scan ending before it starts", [] { return setConfig(0, makeConfig(3, 0x0F)); }},
        {"no bytes", [] { static uint16_t sample; return ADC_BulkAcquire(0, 0, &sample); }},
        {"odd byte count", [] { static uint16_t samples[2]; return ADC_BulkAcquire(0, 3, samples); }},
        {"no buffer", [] { return ADC_BulkAcquire(0, 2, nullptr); }},
        {"no bytesLeft", [] { return ADC_BulkPoll(0, nullptr); }},
    };
    // clang-format on
    for (const auto &[what, call] : calls) {
        SCOPED_TRACE(what);
        EXPECT_EQ(call(), code(Status::BadArgument));
    }
}

TEST_F(ZarnixTest, SlotsSettingPlacesBoards)
{
    // Entries are slot:productId:name, separated by semicolons. Spaces around the numbers are
    // ignored, a missing name gives the default one, and a name may contain colons. A later entry
    // for a slot replaces an earlier one, but a malformed entry is skipped by itself, so "5:junk"
    // leaves slot 5's board in place. An empty value means no slots at all, unlike an unset one.
    const struct {
        const char *value;
        std::map<int, Board> boards;
    } cases[] = {
        {"", {}},
        {"4:0x8142:Bench board", {{4, {0x8142, "Bench board"}}}},
        {"0:0x8142:Bench board;4:0x8045:Old board;6:0x8041",
         {{0, {0x8142, "Bench board"}}, {4, {0x8045, "Old board"}}, {6, {0x8041, kDefaultName}}}},
        {" 2 : 33090 :Decimal id ; 3:0x8142:Colon: kept;",
         {{2, {33090, "Decimal id"}}, {3, {0x8142, "Colon: kept"}}}},
        {"5:0x8142:First;5:0x8041:Second;5:junk", {{5, {0x8041, "Second"}}}},
        {"8:0x8142;-1:0x8142;x:0x8142;1;1:;1:zz;1:0x100000000;7:0x8142:Kept",
         {{7, {0x8142, "Kept"}}}},
    };
    for (const auto &[value, boards] : cases) {
        SCOPED_TRACE(value);
        setenv("ZARNIX_SIM_SLOTS", value, 1);
        // The expected mask is built from the slots: boards at 0, 4 and 6 give 1 + 16 + 64 = 81.
        uint32_t mask = 0;
        for (const auto &entry : boards)
            mask |= 1u << entry.first;
        EXPECT_EQ(GetDevices(), mask);
        for (int slot = 0; slot < 8; ++slot) {
            SCOPED_TRACE(slot);
            const auto board = boards.find(slot);
            expectBoard(query(slot),
                        board == boards.end() ? std::nullopt : std::optional(board->second));
        }
        // The slots setting has no say over the board at -3, which stays even when every slot is
        // empty.
        expectBoard(query(kSpecial), Board{kDefaultId, kDefaultName});
    }
}

TEST_F(ZarnixTest, SpecialSettingPlacesTheBoardAtMinusThree)
{
    // Only the exact word "none" removes the board, and a value that cannot be read gives the
    // default one. "0x8045" without a colon takes the default name, while "0x8041:" asks for an
    // empty name.
    const struct {
        const char *value;
        std::optional<Board> board;
    } cases[] = {
        {"none", std::nullopt},
        {"0x8041:Old board", Board{0x8041, "Old board"}},
        {"0x8045", Board{0x8045, kDefaultName}},
        {"0x8041:", Board{0x8041, ""}},
        {"junk", Board{kDefaultId, kDefaultName}},
        {"None", Board{kDefaultId, kDefaultName}},
        {"", Board{kDefaultId, kDefaultName}},
    };
    for (const auto &[value, board] : cases) {
        SCOPED_TRACE(value);
        setenv("ZARNIX_SIM_SPECIAL", value, 1);
        expectBoard(query(kSpecial), board);
        EXPECT_EQ(ADC_QueryCal(kSpecial), board ? code(Status::Ok) : code(Status::NoBoard));
        EXPECT_EQ(GetDevices(), 1u);
    }
}

TEST_F(ZarnixTest, NoCalSettingTakesCalibrationAwayButKeepsRunsWorking)
{
    const struct {
        const char *value;
        // Only the exact value "1" takes calibration away. The space in " 1" is enough to make it
        // ineffective, though the numbers in the slots setting may have spaces around them.
        bool calibration;
    } cases[] = {{"1", false}, {"0", true}, {"", true}, {"yes", true}, {" 1", true}};
    for (const auto &[value, calibration] : cases) {
        SCOPED_TRACE(value);
        setenv("ZARNIX_SIM_NOCAL", value, 1);
        for (int32_t index : {kSpecial, 0}) {
            EXPECT_EQ(ADC_QueryCal(index),
                      calibration ? code(Status::Ok) : code(Status::NoCalibration));
            // Choosing a calibration must succeed even when the query reports none, because
            // start() makes this call first and a run would stop there.
            EXPECT_EQ(ADC_SetCal(index, ":AUTO:"), code(Status::Ok));
            EXPECT_EQ(ADC_SetCal(index, ":1TO1:"), code(Status::Ok));
        }
    }
}

TEST_F(ZarnixTest, OnlyKnownCalibrationNamesAreAccepted)
{
    // Names must match whole, including case, colons and trailing spaces. An unknown name gets its
    // own status, whereas a null one is a bad argument.
    const std::pair<const char *, uint32_t> cases[] = {
        {":AUTO:", code(Status::Ok)},
        {":1TO1:", code(Status::Ok)},
        {":auto:", code(Status::NoSuchCalibration)},
        {"AUTO", code(Status::NoSuchCalibration)},
        {":AUTO: ", code(Status::NoSuchCalibration)},
        {"", code(Status::NoSuchCalibration)},
    };
    for (const auto &[name, status] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ADC_SetCal(0, name), status);
    }
}

TEST_F(ZarnixTest, FailSettingFailsTheCallsNamed)
{
    acquire(0, makeConfig(), 16); // so that polls have an acquisition to report on
    const std::function<uint32_t()> queryInfo = [] {
        uint32_t productId;
        return QueryDeviceInfo(0, &productId, nullptr, nullptr, nullptr, nullptr);
    };
    const std::function<uint32_t()> queryCal = [] { return ADC_QueryCal(0); };
    const std::function<uint32_t()> setCal = [] { return ADC_SetCal(0, ":AUTO:"); };
    const std::function<uint32_t()> startCounter = [] {
        double hz = kProgramHz;
        return CTR_StartOutputFreq(0, 0, &hz);
    };
    const std::function<uint32_t()> configure = [] { return setConfig(0, makeConfig()); };
    const std::function<uint32_t()> acquireOne = [] {
        static uint16_t sample; // outlives any worker still writing it
        return ADC_BulkAcquire(0, sizeof sample, &sample);
    };
    const std::function<uint32_t()> poll = [] {
        uint32_t left;
        return ADC_BulkPoll(0, &left);
    };
    // An entry is call:status, with @n to fail the nth call only. Without @n every call fails,
    // except where an @n entry for the same call gives another status:
    // "ADC_QueryCal:7@2,ADC_QueryCal:8" gives 8, 7, 8. Calls are counted per function, and a
    // malformed entry does not disturb the valid ones beside it. A status must be from 1 to
    // 4294967295.
    const struct {
        const char *value;
        const std::function<uint32_t()> &call;
        // Entry i is what call i + 1 after the setting change must return, with 0 for success.
        std::vector<uint32_t> statuses;
    } cases[] = {
        {"ADC_BulkPoll:5@3", poll, {0, 0, 5, 0}},
        {"ADC_SetCal:2", setCal, {2, 2, 2}},
        {"QueryDeviceInfo:4294967295@2", queryInfo, {0, 4294967295u, 0}},
        {"ADC_SetConfig:0x20@1", configure, {0x20, 0}},
        {"ADC_BulkAcquire:9@2", acquireOne, {0, 9, 0}},
        {"CTR_StartOutputFreq:7@2, ADC_QueryCal:4", startCounter, {0, 7, 0}},
        {"ADC_QueryCal:7@2,ADC_QueryCal:8", queryCal, {8, 7, 8}},
        {"nonsense,ADC_QueryCal:6@2", queryCal, {0, 6, 0}},
        // Malformed: no effect.
        {"ADC_QueryCal:0", queryCal, {0, 0}},
        {"ADC_QueryCal:4294967296", queryCal, {0, 0}},
        {"ADC_QueryCal:-5", queryCal, {0, 0}},
        {"ADC_QueryCal:5@0", queryCal, {0, 0}},
        {"ADC_QueryCal:5@x", queryCal, {0, 0}},
        {"ADC_QueryCal:5@", queryCal, {0, 0}},
        {"ADC_QueryCal", queryCal, {0, 0}},
        {"adc_querycal:5", queryCal, {0, 0}},
        {"GetDevices:5", queryCal, {0, 0}},
    };
    for (const auto &[value, call, statuses] : cases) {
        SCOPED_TRACE(value);
        // Counting restarts here for each row, so the many rows that use the same call do not
        // shift one another's numbers.
        setFail(value);
        for (size_t i = 0; i < statuses.size(); ++i)
            EXPECT_EQ(call(), statuses[i]) << "call " << i + 1;
    }
    // The last row's setting, "GetDevices:5", is still in force here.
    EXPECT_EQ(GetDevices(), 1u) << "GetDevices returns no status to fail with";
}

TEST_F(ZarnixTest, FailedCallDoesNothingElse)
{
    acquire(0, makeConfig(), 16);
    // Only the first call of each function fails. The failed call uses up its number, so the same
    // calls succeed when repeated below.
    setFail("QueryDeviceInfo:6@1,ADC_BulkPoll:7@1");
    uint32_t productId = 1;
    uint32_t size = 256;
    char name[256] = "kept";
    uint32_t left = 99;
    EXPECT_EQ(QueryDeviceInfo(0, &productId, &size, name, nullptr, nullptr), 6u);
    EXPECT_EQ(ADC_BulkPoll(0, &left), 7u);
    EXPECT_EQ(productId, 1u);
    EXPECT_EQ(size, 256u);
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(left, 99u);

    EXPECT_EQ(QueryDeviceInfo(0, &productId, &size, name, nullptr, nullptr), code(Status::Ok));
    EXPECT_EQ(productId, kDefaultId);
    EXPECT_EQ(ADC_BulkPoll(0, &left), code(Status::Ok));
    EXPECT_EQ(left, 0u);
}

TEST_F(ZarnixTest, PollBeforeAnyAcquisitionFails)
{
    // No other test acquires at slot 7.
    setenv("ZARNIX_SIM_SLOTS", "7:0x8142", 1);
    uint32_t left = 99;
    EXPECT_EQ(ADC_BulkPoll(7, &left), code(Status::NoAcquisition));
    EXPECT_EQ(left, 99u);
}

TEST_F(ZarnixTest, WholeRunIsTheSameEachTimeAndEveryChannelMoves)
{
    const std::vector<uint16_t> run = acquire(kSpecial, makeConfig(), kProgramSamples);
    // Polling a finished acquisition again must go on succeeding with nothing left, rather than
    // report that there is no acquisition.
    for (int i = 0; i < 3; ++i) {
        uint32_t left = 99;
        EXPECT_EQ(ADC_BulkPoll(kSpecial, &left), code(Status::Ok));
        EXPECT_EQ(left, 0u);
    }
    // Equal runs mean that the signals restart with each acquisition. If they carried on from
    // where the last run ended, the samples would differ.
    EXPECT_TRUE(run == acquire(kSpecial, makeConfig(), kProgramSamples));

    constexpr uint32_t scans = kProgramSamples / 16;
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        uint16_t low = 65535;
        uint16_t high = 0;
        for (uint32_t scan = 0; scan < scans; ++scan) {
            // Samples are interleaved by scan: channel c of scan s is at 16 * s + c.
            low = std::min(low, run[16 * scan + channel]);
            high = std::max(high, run[16 * scan + channel]);
        }
        // In code 3 a count is 10 V / 65536, so a swing of more than 2 V is more than 13,107
        // counts.
        EXPECT_GT(decode(high, 3) - decode(low, 3), 2.0);
        for (int other = channel + 1; other < 16; ++other) {
            uint32_t scan = 0;
            // The loop stops at the first scan where the two channels differ. Reaching the end
            // means they are the same throughout.
            while (scan < scans && run[16 * scan + channel] == run[16 * scan + other])
                ++scan;
            EXPECT_LT(scan, scans) << "channel " << other << " is the same";
        }
    }
    // Counts 0 and 65535 are the ends of the range, so finding both shows that some input is
    // clipped at the bottom and some at the top.
    EXPECT_GT(std::count(run.begin(), run.end(), 0), 0) << "nothing saturates at -5 V";
    EXPECT_GT(std::count(run.begin(), run.end(), 65535), 0) << "nothing saturates at +5 V";
}

TEST_F(ZarnixTest, ScanTakesItsChannelsInTurn)
{
    // This run of all 16 channels is the reference. It covers the same 125,000 scans as each
    // partial run, so equal scan numbers mean equal moments.
    const std::vector<uint16_t> all = acquire(0, makeConfig(3, 0xF0), kScans * 16);
    const struct {
        uint8_t scan;
        uint32_t first;
        uint32_t count;
    } cases[] = {{0xFC, 12, 4}, {0x55, 5, 1}, {0x73, 3, 5}, {0xF0, 0, 16}};
    for (const auto &[scan, first, count] : cases) {
        SCOPED_TRACE(int(scan));
        const std::vector<uint16_t> part = acquire(0, makeConfig(3, scan), kScans * count);
        for (uint32_t k = 0; k < part.size(); ++k) {
            // A partial run packs only its own channels. For 0xFC, sample 7 is in scan 7 / 4 = 1
            // at channel 12 + 7 % 4 = 15, which is sample 16 + 15 = 31 of the reference.
            if (part[k] != all[16 * (k / count) + first + k % count]) {
                ADD_FAILURE() << "sample " << k << " is not channel " << first + k % count;
                // One mismatch is enough for a case, as the ones after it would flood the output.
                // The next case still runs.
                break;
            }
        }
    }
}

// The same inputs read in a narrower range are the +-10 V readings clamped to it.
class RangeCodeTest : public ZarnixTest, public testing::WithParamInterface<int> { };

TEST_P(RangeCodeTest, ReadsTheWideRangeReadingClampedToItsOwnRange)
{
    constexpr uint8_t kWide = 1; // +-10 V, which the inputs never leave
    // This local hides the function code() for the rest of the test, so a status cannot be
    // converted with it here.
    const auto code = uint8_t(GetParam());
    const std::vector<uint16_t> wide = acquire(0, makeConfig(kWide, 0xFC), kScans * 4);
    const std::vector<uint16_t> narrow = acquire(0, makeConfig(code, 0xFC), kScans * 4);
    // These are the lowest and highest voltages the range can report: 0 and just under 5 V for
    // code 2, -1 V and just under 1 V for code 7.
    const double low = decode(0, code);
    const double high = decode(65535, code);
    // Each reading is within half a count of the input.
    const double tolerance =
        (decode(1, code) - low + decode(1, kWide) - decode(0, kWide)) / 2 + 1e-9;
    int clamped = 0;
    int inside = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        const double input = decode(wide[i], kWide);
        // The increment applies to whichever counter the condition picks, so each sample is
        // counted once.
        ++(input < low || input > high ? clamped : inside);
        const double expected = std::clamp(input, low, high);
        // Both readings are rounded, so they may differ by half a step of each range. For code 2
        // the steps are 5/65536 V and 20/65536 V, which allows about 0.19 mV. Clamping cannot make
        // a difference larger, so the same tolerance holds at the ends.
        if (std::abs(decode(narrow[i], code) - expected) > tolerance) {
            ADD_FAILURE() << "sample " << i << ": " << decode(narrow[i], code) << " V, not "
                          << expected;
            break;
        }
    }
    // Both kinds must occur. Without clamped samples the limits would go untested, and without
    // inside ones the scaling would.
    EXPECT_GT(clamped, 0);
    EXPECT_GT(inside, 0);
}

// Code 1 is left out because it is the wide range that the others are compared with.
INSTANTIATE_TEST_SUITE_P(EveryNarrowerCode, RangeCodeTest, testing::Values(0, 2, 3, 4, 5, 6, 7));

TEST_F(ZarnixTest, StoppedCounterHoldsDataBackUntilStarted)
{
    std::vector<uint16_t> buffer(kScans * 16);
    const auto byteCount = uint32_t(2 * buffer.size());
    EndAcquisitionOnExit end{0};
    Config config = makeConfig();
    uint32_t size = 21;
    double hz = 0;
    // The calls here are made by hand because start() would set the counter going before the
    // acquisition.
    ASSERT_EQ(CTR_StartOutputFreq(0, 0, &hz), code(Status::Ok));
    ASSERT_EQ(ADC_SetConfig(0, config.data(), &size), code(Status::Ok));
    ASSERT_EQ(ADC_BulkAcquire(0, byteCount, buffer.data()), code(Status::Ok));

    // At 1000 times real time these 200 ms stand for 200 s, far more than the 4 s run needs, so a
    // counter that ran would have delivered everything.
    std::this_thread::sleep_for(200ms); // nothing should happen meanwhile
    uint32_t left = 0;
    EXPECT_EQ(ADC_BulkPoll(0, &left), code(Status::Ok));
    EXPECT_EQ(left, byteCount);

    hz = kProgramHz;
    // Starting the counter is enough to set the waiting acquisition going. It is not requested
    // again.
    ASSERT_EQ(CTR_StartOutputFreq(0, 0, &hz), code(Status::Ok));
    ASSERT_TRUE(waitUntilDone(0));
    EXPECT_TRUE(buffer == acquire(0, config, kScans * 16)) << "the late start changed the samples";
}

TEST_F(ZarnixTest, NewAcquisitionStopsTheRunningOne)
{
    unsetenv("ZARNIX_SIM_SPEED"); // real time: the first is still running when replaced
    std::vector<uint16_t> first(kProgramSamples);
    std::vector<uint16_t> second(kScans * 16);
    EndAcquisitionOnExit end{0};
    start(0, makeConfig(), first);
    // The first run must have delivered something before it is replaced, or there would be nothing
    // to compare with the second.
    const uint32_t firstLeft = waitForData(0, 2 * kProgramSamples);
    ASSERT_LT(firstLeft, 2 * kProgramSamples);

    // The speed is raised before the second start so that the 4 s run finishes quickly.
    setenv("ZARNIX_SIM_SPEED", "1000", 1);
    start(0, makeConfig(), second);
    // The copy is taken once the second ADC_BulkAcquire has returned, so the first worker must
    // have stopped writing by then, not merely some time later.
    const std::vector<uint16_t> firstWhenReplaced = first;
    ASSERT_TRUE(waitUntilDone(0));
    std::this_thread::sleep_for(100ms); // time for the first to write, were it still running
    EXPECT_TRUE(first == firstWhenReplaced) << "the first acquisition went on writing";
    // Bytes left become samples delivered: with 28,700,000 of 28,800,000 bytes left, that is
    // 50,000 samples. More may have come in after that poll, so this is the least that the first
    // buffer holds.
    const uint32_t delivered = (2 * kProgramSamples - firstLeft) / 2;
    // The comparison below reads this many samples from second, which holds 2,000,000.
    ASSERT_LE(delivered, second.size());
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + delivered, second.begin()))
        << "the second acquisition did not start afresh";
}

// Decimal or 0x hexadecimal, as every number of the settings: each of these
// brings the program's run of 28.8 s in well under that.
TEST_F(ZarnixTest, SpeedIsDecimalOrHexadecimal)
{
    for (const char *speed : {"64", "0x40", "0X40", " 0x40 "}) {
        SCOPED_TRACE(speed);
        setenv("ZARNIX_SIM_SPEED", speed, 1);
        std::vector<uint16_t> buffer(kProgramSamples);
        // If a value were not understood and the run went at real time, its 28.8 s would exceed
        // the 10 s limit below.
        const auto started = std::chrono::steady_clock::now();
        EndAcquisitionOnExit end{0};
        start(0, makeConfig(), buffer);
        // 0.45 s at 64 times real time.
        uint32_t left = 0;
        while (ADC_BulkPoll(0, &left) == code(Status::Ok) && left > 0 &&
               std::chrono::steady_clock::now() - started < 10s)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(left, 0u) << "not done after 10 s";
    }
}

TEST_F(ZarnixTest, MalformedSpeedStillDeliversData)
{
    // The values are a word, zero, a negative number, not-a-number, one too large for a double,
    // nothing, and hexadecimal without digits, with a wrong digit or with a sign.
    for (const char *speed :
         {"abc", "0", "-2", "nan", "1e999", "", "0x", "0xg", "0x-40", "-0x40"}) {
        SCOPED_TRACE(speed);
        setenv("ZARNIX_SIM_SPEED", speed, 1);
        std::vector<uint16_t> buffer(kScans * 16);
        const auto byteCount = uint32_t(2 * buffer.size());
        EndAcquisitionOnExit end{0};
        start(0, makeConfig(), buffer);
        // Only the first bytes are awaited, so this holds whatever speed is used in place of the
        // bad value. The guard above then ends the rest of the run.
        EXPECT_LT(waitForData(0, byteCount), byteCount);
    }
}

TEST_F(ZarnixTest, ProcessEndsCleanlyWhileAnAcquisitionRuns)
{
    // This style starts the test program anew for the child instead of only forking, so threads
    // and locks left by earlier tests do not carry over into it. The child runs this test from its
    // beginning, including SetUp and the unsetenv below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // At real time the 28.8 s run is still writing when the child exits.
    unsetenv("ZARNIX_SIM_SPEED");
    // std::exit runs the static destructors while the worker is active. A crash there would end
    // the child by a signal instead of with code 0.
    EXPECT_EXIT(
        {
            // Like the program: the buffer stays reachable and is never freed.
            static auto *buffer = new std::vector<uint16_t>(kProgramSamples);
            start(kSpecial, makeConfig(), *buffer);
            const bool running = waitForData(kSpecial, 2 * kProgramSamples) > 0;
            std::exit(running ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---- Statuses ----

TEST(StatusesTest, TheTableHasEveryNumberInOrder)
{
    // A status's number is its row, so a row put in the wrong place or left out from the middle
    // fails here.
    for (std::size_t row = 0; row < std::size(kStatusTexts); ++row)
        EXPECT_EQ(code(kStatusTexts[row].status), row);
    // Together with the loop this fixes the end of the table: its rows run from 0 up to
    // LibraryError.
    EXPECT_EQ(code(std::end(kStatusTexts)[-1].status), code(Status::LibraryError));
}

// What the user reads of the statuses is the table's text.
TEST(StatusesTest, ReadmeAndManualListEachStatusWithItsMeaning)
{
    std::string readmeList;
    std::string manualList;
    for (const StatusText &row : kStatusTexts) {
        const std::string entry = std::to_string(code(row.status)) + " " + std::string(row.meaning);
        // The README separates entries with a middle dot, written as its two UTF-8 bytes, and the
        // manual with a comma and a line break.
        readmeList += (readmeList.empty() ? "Statuses: " : " \xC2\xB7 ") + entry;
        manualList += (manualList.empty() ? "" : ",\n") + entry;
    }
    // The README's lines are wrapped anywhere.
    const std::string readme =
        std::regex_replace(fileText(PELLUMAX_README), std::regex("\\s+"), " ");
    // The full stop makes the match end with the last status, so a list with further entries after
    // it does not pass.
    EXPECT_NE(readme.find(readmeList + "."), std::string::npos) << readmeList;
    // The manual's line breaks are compared as they are, one status to a line under the heading,
    // whereas the README's are folded into spaces first.
    EXPECT_NE(fileText(PELLUMAX_SIM_MANUAL)
                  .find(".SH STATUSES\nThe library's functions return\n" + manualList + ".\n"),
              std::string::npos)
        << manualList;
}

} // namespace
