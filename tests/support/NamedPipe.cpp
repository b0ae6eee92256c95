#include "NamedPipe.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Made, and opened for reading without waiting for a writer.
int openNewPipe(const std::filesystem::path &path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error(std::string("mkfifo: ") + std::strerror(errno));
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
        throw std::runtime_error(std::string("open: ") + std::strerror(errno));
    return reader;
}

} // namespace

NeverReadPipe::NeverReadPipe(const std::filesystem::path &path) : m_reader(openNewPipe(path))
{
}

NeverReadPipe::~NeverReadPipe()
{
    ::close(m_reader);
}

PipeReader::PipeReader(const std::filesystem::path &path) : m_reader(openNewPipe(path))
{
    // Room for a megabyte, so that a moment without this thread on a core
    // does not leave the writer waiting.
    ::fcntl(m_reader, F_SETPIPE_SZ, 1 << 20);
    // Room for a whole report of five-digit values, so that the text is never
    // copied to a larger block while the writer waits.
    m_text.reserve(std::size_t(88) << 20);
    m_thread = std::thread([this] {
        // Until the first writer comes, a read finds no data and no end; a
        // minute without one ends the reading, with nothing read.
        pollfd readable{m_reader, POLLIN, 0};
        ::poll(&readable, 1, 60'000);
        ::fcntl(m_reader, F_SETFL, 0);
        char chunk[1 << 16];
        for (ssize_t got; (got = ::read(m_reader, chunk, sizeof chunk)) > 0;) {
            m_text.append(chunk, std::size_t(got));
            m_bytes += std::size_t(got);
        }
    });
}

PipeReader::~PipeReader()
{
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_reader);
}

std::string PipeReader::text()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_text;
}
