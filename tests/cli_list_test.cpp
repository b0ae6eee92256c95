// pellumax-cli's list on the simulated board library, for the boards of the
// README's start-up examples: the text and the JSON document.
#include "ListCommand.h"
#include "ZarnixBoard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

using namespace Qt::StringLiterals;

namespace {

// The simulated board's settings for one case; unset again at the end.
class SimulatedBoards {
public:
    // Takes the special index's product ID and the slot list. Without a value a variable is unset,
    // so the library's own default applies; an empty string is set as such, which is how the case
    // "no compatible board" differs from the default one.
    SimulatedBoards(std::optional<std::string> special, std::optional<std::string> slotSetting)
    {
        set("ZARNIX_SIM_SPECIAL", special);
        set("ZARNIX_SIM_SLOTS", slotSetting);
    }
    // Runs at the end of each pass of a test's loop, so one case's settings can't reach the next,
    // nor a later test in this process.
    ~SimulatedBoards()
    {
        ::unsetenv("ZARNIX_SIM_SPECIAL");
        ::unsetenv("ZARNIX_SIM_SLOTS");
    }

private:
    static void set(const char *name, const std::optional<std::string> &value)
    {
        // The 1 makes setenv replace a value that is already there. The unsetenv branch matters
        // just as much: a setting inherited from the caller's shell would otherwise change the
        // default case.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
};

// The table: its head, the rows given, "<no device at this index>" for the
// other slots, and the last line.
std::string table(const std::string &special, const std::map<int, std::string> &rows,
                  const std::string &last)
{
    // The special row is given whole, with its index and columns, as it has no board name and so
    // doesn't follow the pattern of the slot rows.
    std::string text = "index  product ID  usable  board\n" + special + "\n";
    // Slots 0 to 7 each get a line, whether or not they are in rows. With rows for 2 and 4, the
    // slots 0, 1, 3, 5, 6 and 7 get the placeholder.
    for (int slot = 0; slot < 8; ++slot) {
        const auto row = rows.find(slot);
        text += row != rows.end() ? row->second
                                  : "    " + std::to_string(slot) +
                                        "  -           no      <no device at this index>";
        text += '\n';
    }
    return text + last + "\n";
}

// What the JSON must say of a slot that holds a board. The text is UTF-8 and has the remark "<not
// for this sample>" after the name when the board isn't usable.
struct JsonSlot {
    int index;
    QJsonValue productId;
    QJsonValue name;
    bool usable;
    const char *text;
};

// The entry of the special index -3; absent when it has no product ID.
QJsonObject specialEntry(const QJsonValue &productId, bool usable, const QString &text)
{
    // A null product ID stays in the object as a JSON null, and "present" follows from it. The
    // text for an incompatible board begins with a space, since no name stands before the remark;
    // the text table has that same extra space.
    return {{u"index"_s, -3},
            {u"present"_s, !productId.isNull()},
            {u"productId"_s, productId},
            {u"usable"_s, usable},
            {u"text"_s, text}};
}

// One setting of the simulated library with both forms of output expected for it. runIndex is -3
// only when the board there is usable, else null. In the Latin-1 case the setting's single byte E9
// must come out as the two UTF-8 bytes C3 A9, and slot 7, given without a name, shows the
// simulated board's usual one.
const struct ListCase {
    const char *name;
    std::optional<std::string> special;
    std::optional<std::string> slotSetting;
    std::string text;
    QJsonObject specialEntry;
    std::vector<JsonSlot> presentSlots;
    QJsonArray usableSlots;
    QJsonValue runIndex;
} kCases[] = {
    {"the default board at -3 and in slot 0",
     std::nullopt,
     std::nullopt,
     table("   -3  0x8142      yes", {{0, "    0  0x8142      yes     Simulated AI16 board"}},
           "Without --device, run uses the board at index -3."),
     specialEntry(u"0x8142"_s, true, u""_s),
     {{0, u"0x8142"_s, u"Simulated AI16 board"_s, true, "Simulated AI16 board"}},
     {0},
     -3},
    {"an incompatible board at -3",
     "0x8045",
     std::nullopt,
     table("   -3  0x8045      no       <not for this sample>",
           {{0, "    0  0x8142      yes     Simulated AI16 board"}},
           "No usable board at index -3: run needs --device with a usable slot: 0."),
     specialEntry(u"0x8045"_s, false, u" <not for this sample>"_s),
     {{0, u"0x8142"_s, u"Simulated AI16 board"_s, true, "Simulated AI16 board"}},
     {0},
     QJsonValue()},
    {"only slot 4 can be chosen",
     "none",
     "2:0x8045:Old board;4:0x8142:Bench board",
     table("   -3  -           no      <no device at this index>",
           {{2, "    2  0x8045      no      Old board <not for this sample>"},
            {4, "    4  0x8142      yes     Bench board"}},
           "No usable board at index -3: run needs --device with a usable slot: 4."),
     specialEntry(QJsonValue(), false, u"<no device at this index>"_s),
     {{2, u"0x8045"_s, u"Old board"_s, false, "Old board <not for this sample>"},
      {4, u"0x8142"_s, u"Bench board"_s, true, "Bench board"}},
     {4},
     QJsonValue()},
    {"no compatible board",
     "none",
     "",
     table("   -3  -           no      <no device at this index>", {}, "No usable board."),
     specialEntry(QJsonValue(), false, u"<no device at this index>"_s),
     {},
     {},
     QJsonValue()},
    {"a Latin-1 name, two usable slots",
     "none",
     "1:0x8041:Caf\xE9 board;7:0x8144",
     table("   -3  -           no      <no device at this index>",
           {{1, "    1  0x8041      yes     Caf\xC3\xA9 board"},
            {7, "    7  0x8144      yes     Simulated AI16 board"}},
           "No usable board at index -3: run needs --device with a usable slot: 1, 7."),
     specialEntry(QJsonValue(), false, u"<no device at this index>"_s),
     {{1, u"0x8041"_s, QString::fromUtf8("Caf\xC3\xA9 board"), true, "Caf\xC3\xA9 board"},
      {7, u"0x8144"_s, u"Simulated AI16 board"_s, true, "Simulated AI16 board"}},
     {1, 7},
     QJsonValue()},
};

// Runs the command in this process, on a board made for this call alone. The environment must
// therefore be set before the call, as the tests do with SimulatedBoards.
int list(const Arguments &args, std::string &out, std::string &err)
{
    ZarnixBoard board;
    std::ostringstream outStream;
    std::ostringstream errStream;
    const int status = listCommand(board, args, outStream, errStream);
    out = outStream.str();
    err = errStream.str();
    return status;
}

TEST(CliListTest, TextShowsEachIndexAsStartUpAndTheDialogSeeIt)
{
    for (const ListCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // The object needs a name: a temporary would be destroyed at the end of this line and
        // unset the variables before the command runs.
        const SimulatedBoards boards(c.special, c.slotSetting);
        std::string out, err;
        EXPECT_EQ(list({}, out, err), 0);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(err, "");
    }
}

TEST(CliListTest, JsonParsesAndNamesTheUsableSlots)
{
    for (const ListCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const SimulatedBoards boards(c.special, c.slotSetting);
        std::string out, err;
        // An assertion that ends the test, because parsing the output of a failed command would
        // only add misleading failures.
        ASSERT_EQ(list({"--json"}, out, err), 0);
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QJsonObject root = document.object();

        EXPECT_EQ(root.value(u"usableSlots"_s).toArray(), c.usableSlots);
        // A missing key would give an undefined value, which isn't equal to null. The cases that
        // expect null thus also check that the key is there.
        EXPECT_EQ(root.value(u"runIndex"_s), c.runIndex);
        EXPECT_EQ(root.value(u"special"_s).toObject(), c.specialEntry);

        const QJsonArray slotEntries = root.value(u"slots"_s).toArray();
        // The loop below indexes the array from 0 to 7, so a wrong size has to end the test here.
        ASSERT_EQ(slotEntries.size(), 8);
        std::map<int, JsonSlot> present;
        for (const JsonSlot &slot : c.presentSlots)
            present.emplace(slot.index, slot);
        for (int index = 0; index < 8; ++index) {
            SCOPED_TRACE(index);
            const auto expected = present.find(index);
            // Whole objects are compared, so a missing or an additional key fails as well as a
            // wrong value. An empty slot must still carry productId and name, both as null.
            const QJsonObject entry =
                expected == present.end()
                    ? QJsonObject{{u"index"_s, index},
                                  {u"present"_s, false},
                                  {u"productId"_s, QJsonValue()},
                                  {u"name"_s, QJsonValue()},
                                  {u"usable"_s, false},
                                  {u"text"_s, u"<no device at this index>"_s}}
                    : QJsonObject{{u"index"_s, index},
                                  {u"present"_s, true},
                                  {u"productId"_s, expected->second.productId},
                                  {u"name"_s, expected->second.name},
                                  {u"usable"_s, expected->second.usable},
                                  {u"text"_s, QString::fromUtf8(expected->second.text)}};
            EXPECT_EQ(slotEntries[index].toObject(), entry);
        }
    }
}

TEST(CliListTest, TakesOnlyJson)
{
    // Each row has a single mistake reported even where several are made: with "--json -x
    // --outptu" the message names only "-x".
    const struct {
        Arguments args;
        const char *message;
    } cases[] = {
        {{"--device", "4"}, "Unknown option '--device'."},
        // An unknown option as typed, without its value; of several, the first.
        {{"--outptu=list.txt"}, "Unknown option '--outptu'."},
        {{"-json"}, "Unknown option '-json'."},
        {{"--json", "-x", "--outptu"}, "Unknown option '-x'."},
        {{"--json", "extra"}, "Unexpected argument 'extra'."},
        {{"--json=yes"}, "Unexpected value after '--json'."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::string out, err;
        EXPECT_EQ(list(c.args, out, err), 64);
        // The whole error text is compared: the program's name, the message and the hint at
        // --help, each line with its newline.
        EXPECT_EQ(err,
                  std::string("pellumax-cli: ") + c.message + "\nTry 'pellumax-cli --help'.\n");
        // Standard output stays empty on a usage error, so a script that reads the list from it
        // gets no half of one.
        EXPECT_EQ(out, "");
    }
}

} // namespace
