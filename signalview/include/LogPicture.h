#pragma once

#include "ChannelStatistics.h"
#include "LogScan.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class SignalSummary;

// What the picture's title says of the file besides the findings.
struct PictureTitle {
    std::string name; // any bytes; shown as UTF-8
    uint64_t bytes = 0;
};

// A picture asked for: the whole run's view of a file (drawSignalView at
// kStillSize), every channel over the run's 28.8 s, from summary, the
// samples of the file that scan describes; channels is empty when no row
// was read.
struct LogPictureRequest {
    const LogScan &scan;
    const SignalSummary &summary;
    std::span<const ChannelSummary> channels;
    const PictureTitle &title;
};

// The PNG of a request. Throws std::runtime_error when the drawing module
// cannot be loaded or the image cannot be encoded.
using DrawLogPicture = std::function<std::vector<char>(const LogPictureRequest &)>;

// Runs work on a thread of its own while this thread readies the drawing
// (loads its module, starts Qt Gui, loads the fonts), then draws on this
// thread each picture that work asks for through the function it is given.
// Returns what work returns, or throws what it throws.
//
// The drawing needs Qt Gui, which is a module of its own, so that a command
// that draws nothing does not load it; readying it takes about as long as
// reading a whole run, so the two overlap.
int drawLogPicturesBeside(const std::function<int(const DrawLogPicture &)> &work);

// The requests from the working thread to the drawing one: one at a time,
// as the working thread waits for each picture.
class LogPictureQueue {
public:
    // From the working thread: the PNG once drawn; throws what drawing threw.
    std::vector<char> draw(const LogPictureRequest &request)
    {
        std::promise<std::vector<char>> png;
        std::future<std::vector<char>> drawn = png.get_future();
        {
            const std::lock_guard lock(m_mutex);
            if (m_failure)
                std::rethrow_exception(m_failure);
            m_pending.emplace(Pending{&request, &png});
        }
        m_changed.notify_all();
        return drawn.get();
    }

    // From the working thread: it asks for no more.
    void close()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }

    // From the drawing thread: draws each request until the queue is closed.
    template <typename Draw>
    void serve(const Draw &draw)
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_pending || m_closed; });
            if (!m_pending)
                return;
            const Pending pending = *m_pending;
            m_pending.reset();
            lock.unlock();
            try {
                pending.png->set_value(draw(*pending.request));
            } catch (...) {
                pending.png->set_exception(std::current_exception());
            }
        }
    }

    // From the drawing thread, when it cannot draw: every request, asked or
    // to come, fails with failure.
    void fail(std::exception_ptr failure)
    {
        const std::lock_guard lock(m_mutex);
        m_failure = failure;
        if (m_pending)
            m_pending->png->set_exception(failure);
        m_pending.reset();
    }

private:
    struct Pending {
        const LogPictureRequest *request;
        std::promise<std::vector<char>> *png;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Pending> m_pending;
    bool m_closed = false;
    std::exception_ptr m_failure;
};

// The module's entry point, as drawLogPicturesBeside finds it: readies the
// drawing, then serves the queue until it is closed.
using ServeLogPicturesFunction = void (*)(LogPictureQueue &);
inline constexpr char kLogPictureModule[] = "libpellumax-logpicture.so";
inline constexpr char kLogPictureEntry[] = "pellumaxServeLogPictures";
