// The built pellumax-cli inspect as a script or a cron job meets it: the
// drawing library is loaded only for a picture, nothing reaches standard
// error without XDG_RUNTIME_DIR, the picture goes to a pipe.
#include "ChildProcess.h"
#include "FileText.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

} // namespace
