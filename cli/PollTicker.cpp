/*
 * Paces a polling loop while turning SIGINT, SIGTERM and SIGHUP into values the loop can return.
 * The constructor installs a handler that writes to a pipe, start sets the first deadline, and
 * waitForTick sleeps on that pipe until a tick is due or a signal's byte arrives. The pipe and the
 * saved signal actions are shared by the whole process, hence one ticker at a time. The two
 * functions at the end map an exit status back to its signal and end the process by it.
 */
#include "PollTicker.h"

#include "RunFigures.h"
#include "Usage.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler's only way out: one byte, the signal's number, into a pipe
// that the waiting thread polls.
int s_signalPipe[2] = {-1, -1};
struct sigaction s_previous[std::size(kSignals)];

void onSignal(int signal)
{
    // write may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalTicker::SignalTicker()
{
    if (s_signalPipe[0] >= 0)
        throw std::logic_error("one SignalTicker at a time");
    // Non-blocking, so that a full pipe cannot hang the handler.
    if (::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so that the report's calls and the library's see no EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &s_previous[i]);
        // A signal ignored from the start, as SIGHUP is under nohup, stays ignored.
        if (s_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

SignalTicker::~SignalTicker()
{
    // The old actions come back before the pipe closes, so that the handler cannot write to a
    // closed descriptor.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    ::close(s_signalPipe[0]);
    ::close(s_signalPipe[1]);
    s_signalPipe[0] = s_signalPipe[1] = -1;
}

void SignalTicker::start()
{
    m_next = std::chrono::steady_clock::now() + kPollPeriod;
}

int SignalTicker::endRequest() const
{
    return s_signalPipe[0];
}

int SignalTicker::waitForTick()
{
    using namespace std::chrono;
    for (;;) {
        const auto now = steady_clock::now();
        if (now >= m_next) {
            m_next += kPollPeriod;
            // With a period of 100 ms and a deadline at 200, waking at 250 sets the next one to
            // 350, not 300.
            if (m_next <= now)
                m_next = now + kPollPeriod; // ticks missed are not made up
            return 0;
        }
        pollfd signalReady{s_signalPipe[0], POLLIN, 0};
        // Rounded up: 0.4 ms left cut to 0 would make poll return at once and the loop spin.
        const auto left = ceil<milliseconds>(m_next - now);
        // SA_RESTART does not restart poll. Interrupted, it returns -1, and the next turn finds
        // the byte in the pipe.
        if (::poll(&signalReady, 1, static_cast<int>(left.count())) > 0) {
            unsigned char signal = 0;
            if (::read(s_signalPipe[0], &signal, 1) == 1)
                return signal;
        }
    }
}

int endingSignalOf(int exitStatus)
{
    for (const int signal : kSignals) {
        if (exitStatus == kExitSignalBase + signal)
            return signal;
    }
    return 0;
}

void endBySignal(int signal)
{
    // With the default action back and the signal unblocked, raise ends the process so that its
    // parent sees a death by signal, not an ordinary exit.
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal);
}
