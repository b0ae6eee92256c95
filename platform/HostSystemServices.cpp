/*
 * Reads the monotonic clock and the system locale afresh at each call, keeping no state.
 */
#include "HostSystemServices.h"

#include <QLocale>
#include <QString>

#include <chrono>

uint32_t HostSystemServices::tickCount() const
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits: 4294967301 ms reads as 5.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string HostSystemServices::decimalSymbol() const
{
    const QString symbol = QLocale::system().decimalPoint();
    return symbol.isEmpty() ? std::string(".") : symbol.toStdString();
}
