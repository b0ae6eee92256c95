// The built pellumax-cli inspect as a script or a cron job meets it: the
// drawing library is loaded only for a picture, nothing reaches standard
// error without XDG_RUNTIME_DIR, the picture goes to a pipe, an archive of
// many members is read in the same memory whatever its name.
#include "ChildProcess.h"
#include "FileText.h"
#include "ScratchDirectory.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kProgram = PELLUMAX_CLI;

class InspectProgramTest : public ::testing::Test {
protected:
    InspectProgramTest()
    {
        std::ofstream(m_scratch.path() / "Log.csv", std::ios::binary)
            << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n";
    }

    // pellumax-cli with args, in the scratch folder, XDG_RUNTIME_DIR unset as
    // under cron, su or ssh, and the libraries it loads noted in ld.PID.
    ChildProcess::Result inspect(std::vector<std::string> args)
    {
        std::vector<std::string> command{"-u", "XDG_RUNTIME_DIR", kProgram.string(), "inspect"};
        command.insert(command.end(), args.begin(), args.end());
        ChildProcess child(
            "/usr/bin/env",
            {command, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=ld"}, m_scratch.path(), std::nullopt});
        return child.wait();
    }

    // Whether the last inspect loaded a library whose name holds name.
    bool loaded(const std::string &name) const
    {
        std::string log;
        for (const fs::directory_entry &entry : fs::directory_iterator(m_scratch.path()))
            if (entry.path().filename().string().starts_with("ld."))
                log += fileText(entry.path());
        EXPECT_NE(log.find("file=libQt6Core.so"), std::string::npos) << "no loader's log";
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.find("file=") != std::string::npos && line.find(name) != std::string::npos)
                return true;
        return false;
    }

    void forgetLoads() const
    {
        for (const fs::directory_entry &entry : fs::directory_iterator(m_scratch.path()))
            if (entry.path().filename().string().starts_with("ld."))
                fs::remove(entry.path());
    }

    const fs::path &scratch() const { return m_scratch.path(); }

private:
    ScratchDirectory m_scratch;
};

TEST_F(InspectProgramTest, LoadsTheDrawingLibraryOnlyForAPicture)
{
    const ChildProcess::Result plain = inspect({"Log.csv", "--json"});
    EXPECT_EQ(plain.exitStatus, 65);
    EXPECT_EQ(plain.err, "");
    EXPECT_FALSE(loaded("libQt6Gui.so"));
    forgetLoads();

    const ChildProcess::Result picture = inspect({"Log.csv", "--png", "channels.png"});
    EXPECT_EQ(picture.exitStatus, 65);
    EXPECT_TRUE(loaded("libpellumax-logpicture.so"));
    EXPECT_TRUE(loaded("libQt6Gui.so"));
    // Not a word on standard error, although the runtime folder is unset.
    EXPECT_EQ(picture.err, "");
    EXPECT_TRUE(fs::exists(scratch() / "channels.png"));
}

TEST_F(InspectProgramTest, WritesThePictureToStandardOutput)
{
    const ChildProcess::Result result = inspect({"Log.csv", "--png", "-"});
    EXPECT_EQ(result.exitStatus, 65);
    ASSERT_GT(result.out.size(), 1000u);
    EXPECT_EQ(result.out.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_NE(result.err.find("Layout:  invalid: the file ends after row 1"), std::string::npos)
        << result.err;
}

// A zip of members m00000.csv, m00001.csv, … each holding the row "1,2".
void writeZipOfShortMembers(const fs::path &path, int members)
{
    archive *writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    constexpr char kContent[] = "1,2\r\n";
    archive_entry *entry = archive_entry_new();
    for (int k = 0; k < members; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "m%05d.csv", k);
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, name);
        archive_entry_set_size(entry, la_int64_t(sizeof kContent - 1));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(writer, kContent, sizeof kContent - 1),
                  la_ssize_t(sizeof kContent - 1));
    }
    archive_entry_free(entry);
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
}

// What is kept of each member until the end is its line of the closing
// summary; everything else is read as a stream. So the peak resident memory
// is the same for any archive's name, but for the longer names in those lines.
TEST_F(InspectProgramTest, ReadsAnArchiveOfManyMembersInTheSameMemoryWhateverItsName)
{
    constexpr int kMembers = 40000;
    writeZipOfShortMembers(scratch() / "members.zip", kMembers);
    struct Run {
        std::string name;
        uint64_t peakKib;
    };
    std::vector<Run> runs;
    for (const std::string name : {"x1.zip", "x123.zip", "x1234567.zip", "q23456789012.zip",
                                   "q2345678901234567890123456789012345.zip"}) {
        SCOPED_TRACE(name);
        fs::create_hard_link(scratch() / "members.zip", scratch() / name);
        ChildProcess child(kProgram, {{"inspect", name}, {}, scratch(), std::nullopt});
        const ChildProcess::Result result = child.wait();
        EXPECT_EQ(result.exitStatus, 65);
        EXPECT_EQ(result.err, "");
        // Every member is given, and the summary ends with the last of them.
        const std::string last = "invalid            1 rows  " + name +
                                 ":m39999.csv  (1 damaged row, short of a whole run)\n";
        EXPECT_TRUE(result.out.ends_with(last)) << result.out.substr(result.out.size() - 200);
        EXPECT_NE(result.out.find("\nSummary of 40000 files:\n"), std::string::npos);
        runs.push_back({name, result.peakResidentKib});
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back: resident memory is not compared";
#endif
    // The longer names' lines, with what the heap adds to each, and a little
    // that varies from run to run.
    const auto allowedKib = [&](const Run &run) {
        const uint64_t longer = run.name.size() - runs.front().name.size();
        return kMembers * (longer + 32) / 1024 + 4096;
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.name);
        EXPECT_LE(run.peakKib, runs.front().peakKib + allowedKib(run));
        EXPECT_GE(run.peakKib + 4096, runs.front().peakKib);
    }
    std::cout << "Peak resident memory, KiB:";
    for (const Run &run : runs)
        std::cout << ' ' << run.name.size() << " characters " << run.peakKib << ';';
    std::cout << '\n';
}

} // namespace
