/*
 * Turns channel summaries and limit failures into JSON objects or lines of text. Both forms of a
 * judgement branch on isRangeFigure: a range figure shows its value and two bounds, any other its
 * state and the opposite state as the limit. An empty failure list is what counts as passed.
 */
#include "ChannelOutput.h"

#include <charconv>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

std::string fixedDecimals(double value, int decimals)
{
    char text[32];
    // Holds 31 characters: with 4 decimals, up to 26 digits before the point, or 25 and a sign.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Tests the rounded text, not the value: -0.00004 at 4 decimals prints as "-0.0000" and loses
    // its sign, while -0.00006 prints as "-0.0001" and keeps it.
    const bool zero = std::strspn(text, "-0.") == std::strlen(text);
    return zero && text[0] == '-' ? text + 1 : text;
}

std::string shortestNumber(double value)
{
    char text[32];
    // to_chars writes no closing NUL, so the string is built from the start and end pointers. The
    // longest double needs 24 characters.
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

namespace {

std::string figureName(LimitFigure figure)
{
    return std::string(limitFigureName(figure));
}

} // namespace

std::string channelName(int channel)
{
    return "Ch " + std::to_string(channel);
}

QJsonArray channelsJson(std::span<const ChannelSummary> channels)
{
    QJsonArray list;
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        const ChannelSummary &c = channels[channel];
        // The cast is needed: QJsonValue has no std::size_t constructor, and the call would be
        // ambiguous.
        list.append(QJsonObject{
            {u"channel"_s, qint64(channel)},
            {u"name"_s, QString::fromStdString(channelName(int(channel)))},
            {u"minimum"_s, c.minimum},
            {u"maximum"_s, c.maximum},
            {u"mean"_s, c.mean},
            {u"rmsDeviation"_s, c.rmsDeviation},
            {u"saturated"_s, c.saturatedShare},
            {u"atLowEnd"_s, qint64(c.atLowEnd)},
            {u"atHighEnd"_s, qint64(c.atHighEnd)},
            {u"flat"_s, c.flat},
        });
    }
    return list;
}

QJsonObject judgementJson(const std::string &limitsFile, const std::vector<LimitFailure> &failures)
{
    QJsonArray list;
    for (const LimitFailure &failure : failures) {
        const bool range = isRangeFigure(failure.figure);
        list.append(QJsonObject{
            {u"channel"_s, failure.channel},
            {u"name"_s, QString::fromStdString(channelName(failure.channel))},
            {u"figure"_s, QString::fromStdString(figureName(failure.figure))},
            {u"value"_s, range ? QJsonValue(failure.value) : QJsonValue(failure.state)},
            {u"limit"_s, range ? QJsonValue(QJsonArray{failure.range.low, failure.range.high})
                               : QJsonValue(!failure.state)},
        });
    }
    // A file name may hold any bytes: those that are not UTF-8 become U+FFFD.
    return QJsonObject{
        {u"file"_s, QString::fromStdString(limitsFile)},
        {u"passed"_s, failures.empty()},
        {u"failures"_s, list},
    };
}

void writeJudgement(std::ostream &out, const std::string &limitsFile,
                    const std::vector<LimitFailure> &failures)
{
    // The file name goes out byte for byte here, unlike in the JSON.
    out << "Limits of " << limitsFile << ": " << (failures.empty() ? "passed" : "failed") << '\n';
    for (const LimitFailure &failure : failures) {
        out << channelName(failure.channel) << ": " << figureName(failure.figure) << ' ';
        // The value is rounded but the bounds are not, so -1.29996 against an upper bound of -1.3
        // reads "-1.3000 V".
        if (isRangeFigure(failure.figure))
            out << fixedDecimals(failure.value, 4) << " V, limit ["
                << shortestNumber(failure.range.low) << ", " << shortestNumber(failure.range.high)
                << "]\n";
        else
            out << (failure.state ? "true" : "false") << ", limit "
                << (failure.state ? "false" : "true") << '\n';
    }
}
