/*
 * Lists what the board library finds at the special index and in the device slots, as a table or,
 * with --json, as one JSON document. listCommand parses its options first, then fills a Boards
 * from the probe and the scan and hands it to one of the two printers, so both forms rest on the
 * same kind of readings. The board a run would take without --device is worked out from the same
 * compatible flags that the list shows.
 */
#include "ListCommand.h"

#include "BoardChoice.h"
#include "CommandOptions.h"
#include "DeviceDiscovery.h"
#include "Latin1.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

struct Boards {
    DeviceSlot special;
    DeviceSlots inSlots;
};

// What a run does without --device, given what the list shows.
std::string runChoiceText(const Boards &boards)
{
    // The special board wins even when slots are usable too. The slots are counted only to tell a
    // run that needs --device from one with nothing to use.
    if (boards.special.compatible)
        return "Without --device, run uses the board at index -3.";
    if (compatibleSlotCount(boards.inSlots) == 0)
        return "No usable board.";
    return "No usable board at index -3: run needs --device with a usable slot: " +
           usableSlotsText(boards.inSlots) + ".";
}

void printTable(const Boards &boards, std::ostream &out)
{
    const auto row = [&out](int index, const DeviceSlot &slot) {
        // At their set widths the columns take 5+2+10+2+6+2 = 27 characters, inside the 48. The
        // board's text has no set width, so it is joined on as a string instead.
        char start[48];
        std::snprintf(start, sizeof start, "%5d  %-10s  %-6s  ", index, productIdText(slot).c_str(),
                      slot.compatible ? "yes" : "no");
        std::string line = start + textFromLatin1(deviceSlotText(slot)).toStdString();
        // An empty board text would leave the column padding at the line's end. The index is in
        // the line, so a last non-space is always found.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    out << "index  product ID  usable  board\n";
    row(kSpecialBoardIndex, boards.special);
    for (int index = 0; index < kDeviceSlots; ++index)
        row(index, boards.inSlots[index]);
    out << runChoiceText(boards) << '\n';
}

QJsonObject jsonEntry(int index, const DeviceSlot &slot, bool withName)
{
    QJsonObject entry{
        {QStringLiteral("index"), index},
        {QStringLiteral("present"), slot.present},
        {QStringLiteral("usable"), slot.compatible},
        {QStringLiteral("text"), textFromLatin1(deviceSlotText(slot))},
    };
    // An empty slot keeps the key with null as its value, whereas without withName the name key is
    // left out altogether.
    entry.insert(QStringLiteral("productId"),
                 slot.present ? QJsonValue(QString::fromStdString(productIdText(slot)))
                              : QJsonValue());
    if (withName)
        entry.insert(QStringLiteral("name"),
                     slot.present ? QJsonValue(textFromLatin1(slot.name)) : QJsonValue());
    return entry;
}

void printJson(const Boards &boards, std::ostream &out)
{
    QJsonArray slotList;
    QJsonArray usableSlots;
    for (int index = 0; index < kDeviceSlots; ++index) {
        slotList.append(jsonEntry(index, boards.inSlots[index], true));
        // With only slots 0 and 2 compatible the array ends as [0, 2]; with none it is empty, not
        // null.
        if (boards.inSlots[index].compatible)
            usableSlots.append(index);
    }
    const QJsonObject document{
        // Start-up's probe asks for no name.
        {QStringLiteral("special"), jsonEntry(kSpecialBoardIndex, boards.special, false)},
        {QStringLiteral("slots"), slotList},
        {QStringLiteral("usableSlots"), usableSlots},
        {QStringLiteral("runIndex"),
         boards.special.compatible ? QJsonValue(kSpecialBoardIndex) : QJsonValue()},
    };
    out << QJsonDocument(document).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace

int listCommand(BoardLibrary &board, const Arguments &args, std::ostream &out, std::ostream &err)
{
    try {
        // Parsed before the board is touched, so help or a usage error here ends the command
        // without a probe or scan.
        const CommandOptions options({QCommandLineOption(QStringLiteral("json"))}, args);
        if (options.helpAsked()) {
            out << kHelpText;
            return kExitCompleted;
        }
        // In start-up's order: the probe, then the dialog's scan.
        Boards boards;
        boards.special = probeSpecialBoard(board);
        boards.inSlots = readDeviceSlots(board);
        if (options.isSet("json"))
            printJson(boards, out);
        else
            printTable(boards, out);
        return kExitCompleted;
    } catch (const UsageError &error) {
        return reportUsageError(err, error.what());
    }
}
