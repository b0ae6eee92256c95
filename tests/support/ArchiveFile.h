#pragma once

#include <string>
#include <utility>
#include <vector>

struct archive;

// An archive of the members (name, content) in the format that setFormat
// chooses (archive_write_set_format_zip, ...), written as a customer's
// archive tool would. Fails the running test when it cannot.
void writeArchive(const char *name, int (*setFormat)(archive *),
                  const std::vector<std::pair<std::string, const std::string *>> &members);
