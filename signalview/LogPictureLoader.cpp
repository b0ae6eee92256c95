#include "LogPicture.h"

#include "PrivateModule.h"

#include <QThread>

#include <thread>

int drawLogPicturesBeside(const std::function<int(const DrawLogPicture &)> &work)
{
    // Qt takes the first thread that asks for its own for the main one: this
    // one, where Qt Gui starts, not the working one.
    QThread::currentThread();
    LogPictureQueue queue;
    int result = 0;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            result = work([&](const LogPictureRequest &request) { return queue.draw(request); });
        } catch (...) {
            failure = std::current_exception();
        }
        queue.close();
    });
    try {
        // Loaded once; a failure is tried again the next time.
        static const auto serve = reinterpret_cast<ServeLogPicturesFunction>(
            privateModuleEntry(kLogPictureModule, kLogPictureEntry));
        serve(queue);
    } catch (...) {
        queue.fail(std::current_exception());
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
