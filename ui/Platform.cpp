#include "Platform.h"

#include "WindowHelpers.h"

#include <QApplication>
#include <QMessageBox>

#include <iterator>

#include <sys/uio.h>
#include <unistd.h>

QString errorBoxText(std::string_view message)
{
    return fromUtf8(withFullStop(message));
}

namespace {

// "Pellumax: message." and a line end, in one write that needs no memory.
void writeToStandardError(std::string_view message) noexcept
{
    constexpr std::string_view prefix = "Pellumax: ";
    const std::string_view end = needsFullStop(message) ? ".\n" : "\n";
    iovec parts[] = {{const_cast<char *>(prefix.data()), prefix.size()},
                     {const_cast<char *>(message.data()), message.size()},
                     {const_cast<char *>(end.data()), end.size()}};
    [[maybe_unused]] const ssize_t written = ::writev(STDERR_FILENO, parts, std::size(parts));
}

} // namespace

void showErrorBox(QWidget *parent, std::string_view message, void (*alert)()) noexcept
{
    try {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Pellumax"), errorBoxText(message),
                        QMessageBox::Ok, parent);
        box.exec();
        return;
    } catch (...) {
        // No box to be had: the message still reaches the user.
    }
    writeToStandardError(message);
    try {
        alert();
    } catch (...) {
    }
}

void beep()
{
    QApplication::beep();
}
