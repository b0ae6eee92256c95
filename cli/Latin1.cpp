/*
 * Converts between Latin-1 and UTF-8 through QString, with explicit lengths, so the views need no
 * terminating null.
 */
#include "Latin1.h"

#include <QString>

std::string utf8FromLatin1(std::string_view latin1)
{
    return QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size())).toStdString();
}

std::string latin1FromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
        .toLatin1()
        .toStdString();
}
