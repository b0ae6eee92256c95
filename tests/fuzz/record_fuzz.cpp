// libFuzzer target for trend's reader of results lines, with an oracle: only
// BadRecord escapes; and a line it takes as a completed run is JSON that Qt
// reads too, with the same outcome, serial, start, attempt and every figure
// of every channel, to the last bit (where no key is given twice, which the
// two readers settle differently).
#include "TrendSources.h"

#include <simdjson.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // One line, padded as the file reader pads it.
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
        return 0;
    }
    if (!run)
        return 0;

    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), qsizetype(size)), &error);
    check(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject record = document.object();
    check(record.value(QStringLiteral("outcome")).toString() == QStringLiteral("completed"));
    const QJsonArray channels = record.value(QStringLiteral("channels")).toArray();
    check(channels.size() == kChannels);
    // A key given twice: Qt keeps one of them in its object, which is then
    // smaller than the line's list of keys, and the readers may differ.
    simdjson::dom::parser keys;
    const simdjson::dom::object fields = keys.parse(line.data(), size, false).get_object().value();
    if (fields.size() != std::size_t(record.size()))
        return 0;
    std::size_t k = 0;
    for (const simdjson::dom::element channel : fields["channels"].get_array().value())
        if (channel.get_object().value().size() != std::size_t(channels[qsizetype(k++)].toObject().size()))
            return 0;
    check(sameText(record.value(QStringLiteral("serial")), run->serial));
    check(sameText(record.value(QStringLiteral("attempt")), run->attempt));
    check(sameText(record.value(QStringLiteral("started")), run->started));
    static const char *const kKeys[] = {"mean", "rmsDeviation", "minimum", "maximum"};
    for (int c = 0; c < kChannels; ++c) {
        const QJsonObject channel = channels[c].toObject();
        check(channel.value(QStringLiteral("channel")).toInteger(-1) == c);
        for (std::size_t figure = 0; figure < kTrendFigures; ++figure)
            check(channel.value(QString::fromLatin1(kKeys[figure])).toDouble() ==
                  run->figures[std::size_t(c)][figure]);
    }
    return 0;
}
