#pragma once

#include <QString>

#include <string>
#include <string_view>

// The board library's 8-bit texts are Latin-1: each byte one character.
QString textFromLatin1(std::string_view latin1);
// As the library takes a text: a character beyond Latin-1 becomes "?".
std::string latin1FromText(const QString &text);
