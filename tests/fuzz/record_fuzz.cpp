// libFuzzer target for trend's reader of results lines, with Qt's JSON as the
// oracle: only BadRecord escapes; a line it takes as a completed run is JSON
// that Qt reads too, with the same serial, start, attempt and every figure of
// every channel (where no key is given twice, which the two settle
// differently); and a line that Qt reads as a completed run, written out
// again by Qt, it takes with the same figures.
#include "TrendSources.h"

#include <simdjson.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameText(const QJsonValue &value, const std::optional<std::string> &text)
{
    if (!text)
        return value.isNull() || value.isUndefined();
    return value.isString() && value.toString().toStdString() == *text;
}

const char *const kFigureKeys[] = {"mean", "rmsDeviation", "minimum", "maximum"};

// Whether run holds what Qt reads of the record.
void checkSame(const UnitRun &run, const QJsonObject &record)
{
    check(sameText(record.value(QStringLiteral("serial")), run.serial));
    check(sameText(record.value(QStringLiteral("attempt")), run.attempt));
    check(sameText(record.value(QStringLiteral("started")), run.started));
    const QJsonArray channels = record.value(QStringLiteral("channels")).toArray();
    for (int c = 0; c < kChannels; ++c) {
        const QJsonObject channel = channels[c].toObject();
        check(channel.value(QStringLiteral("channel")).toInteger(-1) == c);
        for (std::size_t figure = 0; figure < kTrendFigures; ++figure)
            check(channel.value(QString::fromLatin1(kFigureKeys[figure])).toDouble() ==
                  run.figures[std::size_t(c)][figure]);
    }
}

// A text key that is absent, null or text that UTF-8 can hold.
bool optionalText(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull() ||
           (value.isString() && value.toString().isValidUtf16());
}

// Whether Qt reads the record as that of a completed run that trend takes.
bool completedRun(const QJsonObject &record)
{
    const QJsonValue started = record.value(QStringLiteral("started"));
    const QJsonArray channels = record.value(QStringLiteral("channels")).toArray();
    if (record.value(QStringLiteral("outcome")).toString() != QStringLiteral("completed") ||
        !started.isString() || !optionalText(started) ||
        !optionalText(record.value(QStringLiteral("serial"))) ||
        !optionalText(record.value(QStringLiteral("attempt"))) || channels.size() != kChannels)
        return false;
    for (int c = 0; c < kChannels; ++c) {
        const QJsonObject channel = channels[c].toObject();
        const QJsonValue index = channel.value(QStringLiteral("channel"));
        if (!index.isDouble() || index.toDouble() != c)
            return false;
        for (const char *key : kFigureKeys) {
            const QJsonValue figure = channel.value(QString::fromLatin1(key));
            if (!figure.isDouble() || !std::isfinite(figure.toDouble()))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // One line, padded as the file reader pads it, without its end.
    if (size > 0 && data[size - 1] == '\n')
        --size;
    std::vector<char> line(size + kRecordPadding, '\0');
    std::memcpy(line.data(), data, size);
    const std::string_view text(line.data(), size);
    if (text.find('\n') != std::string_view::npos)
        return 0;
    static RecordReader reader;
    std::optional<UnitRun> run;
    try {
        run = reader.read(text);
    } catch (const BadRecord &) {
    }
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), qsizetype(size)), &error);
    const QJsonObject record = document.object();

    // What the reader takes, Qt reads alike (where no key is given twice:
    // Qt keeps one of them, and its object is then smaller than the line's).
    if (run) {
        check(error.error == QJsonParseError::NoError && document.isObject());
        const QJsonArray channels = record.value(QStringLiteral("channels")).toArray();
        simdjson::dom::parser keys;
        simdjson::dom::element parsed;
        if (keys.parse(line.data(), size, false).get(parsed) != simdjson::SUCCESS)
            parsed = keys.parse(withLongIntegersAsFractions(std::string_view(line.data(), size)))
                         .value();
        const simdjson::dom::object fields = parsed.get_object().value();
        bool repeated = fields.size() != std::size_t(record.size());
        std::size_t k = 0;
        const simdjson::dom::array listed = fields["channels"].get_array().value();
        for (const simdjson::dom::element channel : listed)
            repeated = repeated || channel.get_object().value().size() !=
                                       std::size_t(channels[qsizetype(k++)].toObject().size());
        if (!repeated) {
            check(channels.size() == kChannels);
            checkSame(*run, record);
        }
    }

    // What Qt reads as a completed run, written out again by Qt, the reader
    // takes, with the same figures.
    if (error.error == QJsonParseError::NoError && document.isObject() && completedRun(record)) {
        const QByteArray again = QJsonDocument(record).toJson(QJsonDocument::Compact);
        std::vector<char> padded(std::size_t(again.size()) + kRecordPadding, '\0');
        std::memcpy(padded.data(), again.data(), std::size_t(again.size()));
        std::optional<UnitRun> reread;
        try {
            reread = reader.read(std::string_view(padded.data(), std::size_t(again.size())));
        } catch (const BadRecord &) {
            check(false);
        }
        check(reread.has_value());
        checkSame(*reread, record);
    }
    return 0;
}
