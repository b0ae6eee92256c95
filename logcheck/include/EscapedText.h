#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside (a file's or an archive member's name, a limits file's
// key) as a terminal may show it: every character that could move the
// cursor, start an escape sequence or turn the text's direction is written
// out, so that what is printed is one line that reads as the bytes were.
//   - the control characters C0, DEL and C1: "\n", "\t", "\r", other C0 and
//     DEL as "\x1b", C1 (U+0080 to U+009F) as "\u{85}";
//   - the bidirectional controls U+202A to U+202E and U+2066 to U+2069 as "\u{202e}";
//   - a byte that is not part of valid UTF-8 as "\xff";
//   - the backslash as "\\".
// Everything else is kept as it is. When the result would take more than
// mostBytes, it is cut between two characters and ends in "…", within mostBytes.
std::string escapedText(std::string_view text, std::size_t mostBytes = std::string::npos);

// The length of the valid UTF-8 sequence that text begins with; 0 when its
// first byte begins none (overlong forms and surrogates are not valid).
std::size_t utf8SequenceLength(std::string_view text);
