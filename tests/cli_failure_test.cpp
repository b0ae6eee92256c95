// How pellumax-cli ends on an error that escapes a command: the message, with
// the program's name and a full stop, and the exit status; also when memory has run out.
#include "FileWriter.h"
#include "RefusedMemory.h"
#include "Usage.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

// A stream into a fixed block, so that writing to it takes no memory.
class FixedStream : public std::streambuf {
public:
    FixedStream() { setp(m_block, m_block + sizeof m_block); }
    std::string_view text() const { return {pbase(), std::size_t(pptr() - pbase())}; }

private:
    char m_block[256];
};

struct FailureCase {
    const char *name;
    std::function<void()> fail;
    Failure failure;
    int exitStatus;
    const char *printed;
};

const FailureCase kFailureCases[] = {
    {"FileNotWritten", [] { throw FileWriteError("Cannot create file Log.csv"); },
     Failure::FileNotWritten, kExitReportFileError, "pellumax-cli: Cannot create file Log.csv.\n"},
    {"OutOfMemory", [] { throw std::bad_alloc(); }, Failure::OutOfMemory, kExitOtherFailure,
     "pellumax-cli: Out of memory.\n"},
    {"OtherWithItsFullStop", [] { throw std::runtime_error("Disk on fire."); }, Failure::Other,
     kExitOtherFailure, "pellumax-cli: Disk on fire.\n"},
    {"WithoutAMessage", [] { throw 42; }, Failure::Other, kExitOtherFailure, ""},
};

class ReportFailureTest : public ::testing::TestWithParam<FailureCase> { };

// Each error as it reaches the user, with memory to spare and with none at all.
TEST_P(ReportFailureTest, PrintsTheMessageAndTellsTheExitStatus)
{
    const FailureCase &c = GetParam();
    for (const bool memoryLeft : {true, false}) {
        SCOPED_TRACE(memoryLeft ? "memory left" : "no memory left");
        FixedStream block;
        std::ostream err(&block);
        Failure failure = Failure::Other;
        try {
            c.fail();
        } catch (...) {
            if (memoryLeft) {
                failure = reportFailure(err);
            } else {
                const MemoryRefused refused;
                failure = reportFailure(err);
            }
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(exitStatusOf(failure), c.exitStatus);
        EXPECT_EQ(block.text(), c.printed);
    }
}

INSTANTIATE_TEST_SUITE_P(, ReportFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
