// The scan of the eight device slots against a scripted board: the entries as
// the dialog lists them, the compatibility flags, the count and the calls made.
#include "DeviceDiscovery.h"
#include "FakeBoard.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using Flags = std::array<bool, kDeviceSlots>;

// Journals are compared whole, so this tail has to match the fake's wording character for
// character. With the slot in front, slot 3 gives "QueryDeviceInfo(3, ptr, 256, ptr, null, null)".
const std::string kQueryArguments = ", ptr, 256, ptr, null, null)";

std::string query(int slot)
{
    return "QueryDeviceInfo(" + std::to_string(slot) + kQueryArguments;
}

// The full listing of a scan that finds no slot occupied, for comparing all eight entries at once.
std::vector<std::string> allAbsent()
{
    std::vector<std::string> lines;
    for (int slot = 0; slot < kDeviceSlots; ++slot)
        lines.push_back(std::to_string(slot) + ": <no device at this index>");
    return lines;
}

// Each test scripts the board, calls scan() and then checks lines, flags and journal. The board
// may be changed and scanned again within one test; lines and flags then describe the latest scan,
// while journal keeps growing until the test clears it.
class DeviceDiscoveryTest : public ::testing::Test {
protected:
    // Scans, and keeps each slot's entry as the dialog lists it and its flag;
    // returns whether any slot holds a compatible board.
    bool scan()
    {
        const DeviceSlots slots = readDeviceSlots(board);
        // Entries are appended below, so without this a second scan would leave the first one's
        // text at indices 0 to 7. The flags need no reset, because the loop overwrites all eight.
        lines.clear();
        for (int slot = 0; slot < kDeviceSlots; ++slot) {
            lines.push_back(std::to_string(slot) + ": " + deviceSlotText(slots[slot]));
            flags[slot] = slots[slot].compatible;
        }
        return compatibleSlotCount(slots) > 0;
    }

    // Must stay declared before board: members are initialised in declaration order, and board is
    // constructed from this journal.
    Journal journal;
    FakeBoard board{journal};
    std::vector<std::string> lines;
    Flags flags{};
};

// ---- Product IDs ----

// The ends of the two compatible ranges, and IDs that agree with one in their
// low bits only; each alone in the last slot, whose entry is the eighth.
TEST_F(DeviceDiscoveryTest, ProductIdDecidesFlagSuffixAndResult)
{
    // The wide IDs catch a check that looks at 16 bits only: 0x18142 and 0x10008040 end in the
    // compatible 0x8142 and 0x8040, and 0x8040u << 16 carries the pattern in its upper half.
    // 0x8045 and 0x813F lie just outside the two ranges.
    const struct {
        uint32_t productId;
        bool compatible;
    } cases[] = {
        {0x0000, false},     {0x803F, false},        {0x8040, true},      {0x8042, true},
        {0x8044, true},      {0x8045, false},        {0x813F, false},     {0x8140, true},
        {0x8143, true},      {0x8144, true},         {0x8145, false},     {0x18142, false},
        {0x10008040, false}, {0x8040u << 16, false}, {0xFFFFFFFF, false},
    };
    board.deviceMask = 1u << 7;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "product ID 0x" << c.productId);
        EXPECT_EQ(isCompatibleProductId(c.productId), c.compatible);
        // The fields are the query's status, the product ID, the name and the size reported for
        // the name. Status 0 is success; without an explicit size these tests expect the name in
        // full.
        board.devices[7] = {0, c.productId, "Unit", std::nullopt};
        // The fixture lives through all the cases, so calls from the previous one would otherwise
        // still be in the journal.
        journal.clear();

        EXPECT_EQ(scan(), c.compatible);

        EXPECT_EQ(journal, (Journal{"GetDevices()", query(7)}));
        // Stops the test here if the list is short, since lines[7] would then read past its end.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[7], c.compatible ? "7: Unit" : "7: Unit <not for this sample>");
        Flags expected{};
        expected[7] = c.compatible;
        EXPECT_EQ(flags, expected);
    }
}

TEST(CompatibleProductIdTest, TenIdsInTheLowRegion)
{
    // Collecting the accepted IDs and comparing the whole list shows a missing ID as well as an
    // extra one. The sweep passes 0xFFFF twice over, so an ID cut to 16 bits would turn up again
    // as 0x18040 and 0x28040.
    std::vector<uint32_t> compatible;
    for (uint32_t productId = 0; productId <= 0x2FFFF; ++productId)
        if (isCompatibleProductId(productId))
            compatible.push_back(productId);
    const std::vector<uint32_t> expected = {0x8040, 0x8041, 0x8042, 0x8043, 0x8044,
                                            0x8140, 0x8141, 0x8142, 0x8143, 0x8144};
    EXPECT_EQ(compatible, expected);
}

// ---- Masks ----

TEST_F(DeviceDiscoveryTest, MasksWithoutLowBitsShowEightEmptySlotsAndQueryNothing)
{
    // All of these have bits 0 to 7 clear, and those bits alone stand for the slots: 0xFF00 has
    // eight bits set, yet none belongs to a slot.
    const uint32_t masks[] = {0, 0x100, 0xFF00, 0x80000000, 0xFFFFFF00};
    for (const uint32_t mask : masks) {
        SCOPED_TRACE(::testing::Message() << std::hex << "mask 0x" << mask);
        journal.clear();
        board.deviceMask = mask;
        // A device the library would describe, were it asked.
        board.devices[0] = {0, 0x8040, "Unasked", std::nullopt};

        EXPECT_FALSE(scan());
        EXPECT_EQ(lines, allAbsent());
        EXPECT_EQ(flags, Flags{});
        EXPECT_EQ(journal, Journal{"GetDevices()"});
    }
}

TEST_F(DeviceDiscoveryTest, QueriesPresentSlotsOnlyInSlotOrderAfterGetDevices)
{
    board.deviceMask = 0xFFFF'FF00u | 0b1010'0101u; // slots 0, 2, 5, 7 and bits above 7
    board.devices[0] = {0, 0x8040, "Zero", std::nullopt};
    // Slot 1 has a device but its mask bit is clear, so it must be listed as absent and never
    // queried.
    board.devices[1] = {0, 0x8041, "Unplugged", std::nullopt};
    board.devices[2] = {0, 0x1234, "Two", std::nullopt};
    // A compatible ID does not help when the status is 7: the slot counts as incompatible. Its
    // name is empty, which leaves two spaces in the expected entry, one after the colon and one
    // before the suffix.
    board.devices[5] = {7, 0x8042, "", std::nullopt};
    board.devices[7] = {0, 0x8144, "Seven", std::nullopt};

    EXPECT_TRUE(scan());

    const Journal expectedCalls = {"GetDevices()", query(0), query(2), query(5), query(7)};
    EXPECT_EQ(journal, expectedCalls);
    const std::vector<std::string> expectedLines = {
        "0: Zero",
        "1: <no device at this index>",
        "2: Two <not for this sample>",
        "3: <no device at this index>",
        "4: <no device at this index>",
        "5:  <not for this sample>",
        "6: <no device at this index>",
        "7: Seven",
    };
    EXPECT_EQ(lines, expectedLines);
    EXPECT_EQ(flags, (Flags{true, false, false, false, false, false, false, true}));
}

// ---- One board in slot 3 ----

TEST_F(DeviceDiscoveryTest, NameIsCutToReportedSizeRoomAndFirstNul)
{
    // The letters repeat every 26 characters, so a wrong starting point shows as well as a wrong
    // length. Cut to 256, the name ends at index 255, which is 'V' (255 % 26 = 21).
    const std::string longName = [] {
        std::string name;
        for (int k = 0; k < 300; ++k)
            name += static_cast<char>('A' + k % 26);
        return name;
    }();
    // The shortest limit wins: the reported size, the 256 characters of room, or the first NUL.
    // "Bench unit" with size 5 gives "Bench", and 300 characters with size 1000 give 256. The name
    // holding a NUL is built with an explicit length of 10, as a plain literal would end at
    // "Left".
    const struct {
        const char *what;
        uint32_t productId;
        std::string name;
        std::optional<uint32_t> reportedSize;
        std::string entry;
    } cases[] = {
        {"compatible, size 0", 0x8040, "Hidden", 0u, "3: "},
        {"incompatible, size 0", 0x9000, "Hidden", 0u, "3:  <not for this sample>"},
        {"size equal to the length", 0x8041, "Bench unit", 10u, "3: Bench unit"},
        {"size shorter than the name", 0x8041, "Bench unit", 5u, "3: Bench"},
        {"size longer than the name", 0x8042, "Bench unit", 40u, "3: Bench unit"},
        {"size a whole room beyond the name", 0x8042, "Bench unit", 256u, "3: Bench unit"},
        {"NUL inside the reported size", 0x8043, std::string("Left\0Right", 10), 10u, "3: Left"},
        {"Latin-1 characters", 0x8140, "Caf\xE9 \xB5V", std::nullopt, "3: Caf\xE9 \xB5V"},
        {"300 characters, size 300", 0x8144, longName, 300u, "3: " + longName.substr(0, 256)},
        {"300 characters, size 1000", 0x8144, longName, 1000u, "3: " + longName.substr(0, 256)},
        {"300 characters, size 2^32-1", 0x9000, longName, 0xFFFFFFFFu,
         "3: " + longName.substr(0, 256) + " <not for this sample>"},
    };
    board.deviceMask = 1u << 3;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        board.devices[3] = {0, c.productId, c.name, c.reportedSize};

        // The result is ignored because the cases mix compatible and incompatible IDs; only the
        // entry text matters here.
        scan();

        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[3], c.entry);
    }
}

TEST_F(DeviceDiscoveryTest, FailedQueryIsAnIncompatibleBoardWithoutName)
{
    // The slot before a failing one leaves a compatible ID and a long name in
    // its buffer; neither may carry over.
    const std::string longName(200, 'x');
    const struct {
        const char *what;
        std::optional<FakeBoard::Device> device; // none: the library knows no device there
    } cases[] = {
        {"status 1 for a compatible board", FakeBoard::Device{1, 0x8042, "Ghost", std::nullopt}},
        {"status 0x51 for a compatible board", FakeBoard::Device{0x51, 0x8140, "Ghost", 5u}},
        {"unknown to the library", std::nullopt},
    };
    // Bits 2 and 3: the good board is read first, immediately before the failing one.
    board.deviceMask = 0b1100;
    board.devices[2] = {0, 0x8041, longName, std::nullopt};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's device. The last case adds none, so without this it would
        // find the board with status 0x51 again.
        board.devices.erase(3);
        if (c.device)
            board.devices[3] = *c.device;

        // True on account of slot 2 alone; the checks below show that slot 3 adds nothing to it.
        EXPECT_TRUE(scan());

        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[2], "2: " + longName);
        EXPECT_EQ(lines[3], "3:  <not for this sample>");
        EXPECT_TRUE(flags[2]);
        EXPECT_FALSE(flags[3]);
    }
}

TEST_F(DeviceDiscoveryTest, FailedQueryAloneFindsNothingCompatible)
{
    // With no good board beside it, the failing slot decides the result, so its compatible ID must
    // not make the scan succeed.
    board.deviceMask = 0b1;
    board.devices[0] = {2, 0x8040, "Ghost", std::nullopt};

    EXPECT_FALSE(scan());

    EXPECT_EQ(lines[0], "0:  <not for this sample>");
    EXPECT_EQ(flags, Flags{});
}

// ---- Several boards and several scans ----

TEST_F(DeviceDiscoveryTest, MarksEveryCompatibleBoard)
{
    board.deviceMask = 0xFF;
    // Slots 0, 2, 3, 5 and 7 are compatible. Slots 4 and 6 hold IDs one step outside a range,
    // 0x8045 and 0x813F.
    const uint32_t productIds[kDeviceSlots] = {0x8040, 0x7000, 0x8044, 0x8140,
                                               0x8045, 0x8144, 0x813F, 0x8041};
    for (int slot = 0; slot < kDeviceSlots; ++slot)
        board.devices[slot] = {0, productIds[slot], std::string("B").append(std::to_string(slot)),
                               std::nullopt};

    EXPECT_TRUE(scan());

    const std::vector<std::string> expected = {
        "0: B0", "1: B1 <not for this sample>", "2: B2", "3: B3", "4: B4 <not for this sample>",
        "5: B5", "6: B6 <not for this sample>", "7: B7",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(flags, (Flags{true, false, true, true, false, true, false, true}));
    // One GetDevices call and eight queries.
    EXPECT_EQ(journal.size(), 9u);
}

TEST_F(DeviceDiscoveryTest, SecondScanShowsARemovedBoardAsAbsent)
{
    board.deviceMask = 0b100100;
    board.devices[2] = {0, 0x8042, "Stays", std::nullopt};
    board.devices[5] = {0, 0x8143, "Leaves", std::nullopt};
    EXPECT_TRUE(scan());
    EXPECT_EQ(lines[5], "5: Leaves");
    EXPECT_TRUE(flags[5]);

    // Only the mask bit goes; the device stays scripted in slot 5. The slot must therefore read as
    // absent because of the mask, with nothing kept from the first scan.
    board.deviceMask = 0b000100;
    journal.clear();
    EXPECT_TRUE(scan());

    EXPECT_EQ(lines[2], "2: Stays");
    EXPECT_EQ(lines[5], "5: <no device at this index>");
    EXPECT_EQ(flags, (Flags{false, false, true, false, false, false, false, false}));
    EXPECT_EQ(journal, (Journal{"GetDevices()", query(2)}));

    board.deviceMask = 0;
    EXPECT_FALSE(scan());
    EXPECT_EQ(lines, allAbsent());
    EXPECT_EQ(flags, Flags{});
}

TEST_F(DeviceDiscoveryTest, CountsTheCompatibleSlots)
{
    // Even slots get a compatible ID below and odd ones do not. Mask 0b1011 has slots 0, 1 and 3
    // present, of which only slot 0 counts; 0xFF counts slots 0, 2, 4 and 6.
    const struct {
        uint32_t mask;
        int compatible;
    } cases[] = {{0, 0}, {0b1, 1}, {0b10, 0}, {0b1011, 1}, {0b0101, 2}, {0xFF, 4}};
    for (int slot = 0; slot < kDeviceSlots; ++slot)
        board.devices[slot] = {0, slot % 2 == 0 ? 0x8040u : 0x7000u, "Unit", std::nullopt};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        board.deviceMask = c.mask;
        EXPECT_EQ(compatibleSlotCount(readDeviceSlots(board)), c.compatible);
    }
}

TEST_F(DeviceDiscoveryTest, ABoardTakesACalibrationWhenItsQueryReportsSuccess)
{
    // Only zero is success. The last value has all 32 bits set, so a test for "not positive" on a
    // signed copy would wrongly accept it.
    for (const uint32_t status : {0u, 5u, 1u, 4294967295u}) {
        SCOPED_TRACE(status);
        board.statuses["ADC_QueryCal"] = {status};
        journal.clear();
        EXPECT_EQ(takesCalibration(board, 4), status == 0);
        // The slot is passed on unchanged, and the question costs exactly one call, with no
        // GetDevices or device query before it.
        EXPECT_EQ(journal, (Journal{"ADC_QueryCal(4)"}));
    }
}

} // namespace
