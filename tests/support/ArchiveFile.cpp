/*
 * Writes regular files with mode 0644 into a new archive through libarchive, a header and then the
 * data for each member. The writing steps are checked, and a failed check returns from the
 * function at once.
 */
#include "ArchiveFile.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

void writeArchive(const char *name, int (*setFormat)(archive *),
                  const std::vector<std::pair<std::string, const std::string *>> &members)
{
    archive *writer = archive_write_new();
    ASSERT_EQ(setFormat(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(writer, name), ARCHIVE_OK);
    for (const auto &[member, content] : members) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.c_str());
        // Set before the header is written, since formats such as tar store the size there, ahead
        // of the data.
        archive_entry_set_size(entry, la_int64_t(content->size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(writer, content->data(), content->size()),
                  la_ssize_t(content->size()));
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
}
