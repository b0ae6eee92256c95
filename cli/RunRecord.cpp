/*
 * Turns the record of a run into the JSON that --json prints and the results targets store, and
 * supplies the words, times and channel statistics it is made of. runRecordJson() assembles the
 * object from the small helpers, which give null for a part the run did not reach. outcomeWord()
 * and utcTimeText() also fill database columns, so a change to their text shows in both places.
 */
#include "RunRecord.h"

#include "ChannelOutput.h"
#include "Latin1.h"
#include "Readout.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>

#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

QJsonValue textOrNull(const std::optional<std::string> &text)
{
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue();
}

QJsonValue boardJson(const std::optional<ChosenBoard> &board)
{
    if (!board)
        return {};
    return QJsonObject{
        {u"index"_s, board->index},
        {u"productId"_s, QString::fromStdString(productIdText(board->device))},
        {u"name"_s, board->named ? QJsonValue(textFromLatin1(board->device.name)) : QJsonValue()},
    };
}

QJsonValue readoutsJson(const std::optional<std::array<double, kChannels>> &readouts)
{
    if (!readouts)
        return {};
    QJsonArray list;
    // The volts pass through readoutMillivolts() first, so the JSON has the same steps as that
    // readout: 1234 mV becomes 1.234.
    for (const double volts : *readouts)
        list.append(double(readoutMillivolts(volts)) / 1000.0);
    return list;
}

} // namespace

// The words are part of the stored data, so changing one splits old records from new. Each view
// must be of a NUL-terminated literal, because runRecordJson() passes on only its data() pointer.
std::string_view outcomeWord(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::LibraryError: return "library error";
    case RunOutcome::ReportError: return "report error";
    case RunOutcome::NoUsableBoard: return "no usable board";
    case RunOutcome::Interrupted: return "interrupted";
    case RunOutcome::OutOfMemory: return "out of memory";
    case RunOutcome::Usage: return "usage error";
    case RunOutcome::Other: return "other";
    }
    return {};
}

std::array<ChannelSummary, kChannels> runStatistics(const AcquisitionState &state)
{
    RunTotals totals{};
    addRows(totals, state.sampleBuffer.samples());
    // The buffer counts single samples, kChannels to a row, so the division gives the number of
    // rows.
    return summarizeChannels(totals, state.sampleBuffer.size() / kChannels);
}

// Gives UTC in ISO 8601 form with three decimals, cut and not rounded: 1.9996 seconds after the
// epoch is "1970-01-01T00:00:01.999Z". Cutting keeps the milliseconds in step with the seconds,
// which are floored separately.
std::string utcTimeText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(time));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  int(milliseconds.time_since_epoch().count() % 1000));
    return text;
}

// Every top-level key is present however early the run ended, with null where there is no value,
// so readers can rely on one shape. It can be called before the run as well as after it.
QJsonObject runRecordJson(const RunRecord &record)
{
    QJsonValue library;
    if (record.library)
        library = QJsonObject{
            {u"status"_s, qint64(record.library->status)},
            {u"operation"_s, QString::fromLatin1(functionName(record.library->operation))},
        };
    QJsonValue report;
    if (record.reportPath) {
        const std::string &path = *record.reportPath;
        // Bytes that are not UTF-8 are shown as U+FFFD; the path's own bytes
        // still find the file.
        QJsonObject object{
            {u"path"_s, QString::fromStdString(path)},
            {u"bytes"_s, qint64(record.reportBytes)},
        };
        // The extra key appears only when the conversion above lost bytes; base64 keeps them
        // exactly.
        if (!QByteArrayView(path).isValidUtf8())
            object.insert(
                u"pathBytes"_s,
                QString::fromLatin1(QByteArray(path.data(), qsizetype(path.size())).toBase64()));
        report = object;
    }
    // Taken from the exit status because failed limits change that status and leave the outcome
    // "completed".
    const bool passed = record.exitStatus == 0;
    return QJsonObject{
        {u"attempt"_s, QString::fromStdString(record.attempt)},
        {u"station"_s, QString::fromStdString(record.station)},
        {u"outcome"_s, QString::fromUtf8(outcomeWord(record.outcome).data())},
        {u"exitStatus"_s, record.exitStatus},
        {u"passed"_s, passed},
        {u"message"_s, record.message.empty() ? QJsonValue()
                                              : QJsonValue(QString::fromStdString(record.message))},
        {u"library"_s, library},
        {u"board"_s, boardJson(record.board)},
        {u"calibration"_s, QString::fromStdString(record.calibration)},
        {u"serial"_s, textOrNull(record.serial)},
        {u"started"_s, QString::fromStdString(utcTimeText(record.start))},
        {u"ended"_s, QString::fromStdString(utcTimeText(record.end))},
        {u"report"_s, report},
        {u"readouts"_s, readoutsJson(record.readouts)},
        {u"channels"_s,
         record.channels ? QJsonValue(channelsJson(*record.channels)) : QJsonValue()},
        {u"limits"_s, record.limitsFile
                          ? QJsonValue(judgementJson(*record.limitsFile, record.limitFailures))
                          : QJsonValue()},
    };
}
