// The error box when memory has run out: the handler guard lets no exception
// out, the message reaches standard error with the alert, and the program goes on.
#include "ModalWatcher.h"
#include "Platform.h"

#include <QMessageBox>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {
// While set, operator new refuses every allocation, as it does when the
// address space is used up; the rest of the time it is malloc's.
std::atomic<bool> g_refuseNew{false};
} // namespace

void *operator new(std::size_t size)
{
    if (!g_refuseNew) {
        if (void *block = std::malloc(size ? size : 1))
            return block;
    }
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return g_refuseNew ? nullptr : std::malloc(size ? size : 1);
}

void operator delete(void *block) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept
{
    std::free(block);
}

namespace {

// While it lives, operator new refuses.
class MemoryRefused {
public:
    MemoryRefused() { g_refuseNew = true; }
    ~MemoryRefused() { g_refuseNew = false; }
    MemoryRefused(const MemoryRefused &) = delete;
    MemoryRefused &operator=(const MemoryRefused &) = delete;
};

// Standard error goes into a pipe while it lives.
class StandardErrorCaught {
public:
    StandardErrorCaught()
    {
        EXPECT_EQ(::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK), 0);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_pipe[1], STDERR_FILENO);
    }
    ~StandardErrorCaught()
    {
        restore();
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    StandardErrorCaught(const StandardErrorCaught &) = delete;
    StandardErrorCaught &operator=(const StandardErrorCaught &) = delete;

    // Gives standard error back and returns what was written to it.
    std::string text()
    {
        restore();
        std::string text;
        char chunk[256];
        for (ssize_t got; (got = ::read(m_pipe[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, std::size_t(got));
        return text;
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
};

int g_alerts = 0;

void countAlert()
{
    ++g_alerts;
}

TEST(ErrorBoxTest, GuardWhoseBoxIsRefusedMemoryGivesTheMessageOnStandardError)
{
    const struct {
        const char *name;
        std::function<void()> handler;
        const char *err;
    } cases[] = {
        {"lack of memory", [] { throw std::bad_alloc(); }, "Pellumax: Out of memory.\n"},
        // Made before memory is refused; its message is longer than a short string holds.
        {"report's write", [error = std::runtime_error("Stream write error")] { throw error; },
         "Pellumax: Stream write error.\n"},
        {"message with its stop", [error = std::runtime_error("Done.")] { throw error; },
         "Pellumax: Done.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StandardErrorCaught err;
        bool escaped = false;
        {
            const MemoryRefused refused;
            try {
                runGuarded(nullptr, c.handler);
            } catch (...) {
                escaped = true;
            }
        }
        EXPECT_FALSE(escaped);
        EXPECT_EQ(err.text(), c.err);
    }

    // The program goes on: with memory back, the next error has its box.
    QString shown;
    ModalWatcher<QMessageBox> watcher([&](QMessageBox &box) {
        shown = box.text();
        box.accept();
    });
    runGuarded(nullptr, [] { throw std::bad_alloc(); });
    EXPECT_TRUE(watcher.acted());
    EXPECT_EQ(shown, QStringLiteral("Out of memory."));
}

TEST(ErrorBoxTest, BoxRefusedMemoryAlerts)
{
    g_alerts = 0;
    StandardErrorCaught err;
    {
        const MemoryRefused refused;
        showErrorBox(nullptr, "Cannot create file Log.csv", countAlert);
    }
    EXPECT_EQ(g_alerts, 1);
    EXPECT_EQ(err.text(), "Pellumax: Cannot create file Log.csv.\n");
}

} // namespace
