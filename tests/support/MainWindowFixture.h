#pragma once

#include "FakeBoard.h"
#include "FakeSystemServices.h"
#include "MainWindow.h"
#include "WindowControls.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures for Qt values.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QRect &r, std::ostream *out)
{
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QSize &s, std::ostream *out)
{
    *out << "QSize(" << s.width() << ", " << s.height() << ")";
}
QT_END_NAMESPACE

inline constexpr int kWaitMs = 10'000; // generous: waits end as soon as the event happened

// A compatible board that takes a calibration at the special index, so that
// the window's creation goes straight to the window.
inline FakeBoard &withBoardAtSpecialIndex(FakeBoard &board)
{
    board.devices[-3] = {0, 0x8142, "Test board", std::nullopt};
    return board;
}

// The main window on a scripted board at the special index, not yet shown.
// Until a test scripts otherwise, its ticks see nothing new arrive.
class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture() { board.polls = {{0, kRunBytes}}; }

    // Lets the window's own timer poll once more with this script; the poll ends the run.
    void endRunWithPollError(uint32_t status)
    {
        board.polls = {{status, 0}};
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !widgetsOf(form).PollTime()->isActive(); }, kWaitMs));
        board.polls = {{0, kRunBytes}};
    }

    Journal journal;
    FakeBoard board{journal};
    FakeSystemServices platform;
    MainWindow form{withBoardAtSpecialIndex(board), platform};
};
