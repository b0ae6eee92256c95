/*
 * Converts by explicit length both ways, so embedded zero bytes survive.
 */
#include "Latin1.h"

QString textFromLatin1(std::string_view latin1)
{
    return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
}

std::string latin1FromText(const QString &text)
{
    return text.toLatin1().toStdString();
}
