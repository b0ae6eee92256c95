#pragma once

#include "Acquisition.h"
#include "ChannelArea.h"
#include "WindowOperations.h"

#include <QMainWindow>

#include <array>

class Announcer;
class RunWatcher;
class BoardLibrary;
class RunFocus;
class SystemServices;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;

// The main window: the configuration panel with the log on the left, the 16
// channel rows on the right, the countdown in the status bar. Go starts the
// acquisition and the poll timer follows it; each of their steps says how the
// run stands, and the window locks and unlocks its run controls and sets its
// status text from it. Controls are found by their objectName.
class MainWindow final : public QMainWindow, private WindowOperations {
    Q_OBJECT

public:
    // watcher: told of every run, and asked to show the current one from a
    // channel row (Return, a double click) or with Ctrl+L; none: the rows
    // open nothing.
    MainWindow(BoardLibrary &board, const SystemServices &system, RunWatcher *watcher = nullptr);

    const Acquisition &acquisition() const { return m_acquisition; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Tests reach the run's state as no user can.
    friend class MainWindowProbe;

    // Builds the rows, then settles the board and the calibration choice.
    void chooseBoard();
    void buildChannelRows();
    // Go's handler.
    void startRun();
    // The poll timer's handler.
    void pollRun();
    // Differential's handler: it stays unticked, and says why.
    void announceDifferentialReason();
    // What a step that ends or cuts short a run asks of the window.
    void showFailure(const RunStep &step);

    // WindowOperations
    void appendLogLine(std::string_view text) override;
    void showChannelValue(int channel, std::string_view caption, int barPosition) override;

    // In the order in which they are locked and unlocked.
    std::array<QWidget *, 4> runControls() const;
    void lockRunControls();
    void unlockRunControls();
    void setRunControlsEnabled(bool enabled);

    // Tells the watcher what a step of the run delivered and how it ended.
    void tellWatcher(const RunStep &step);
    void showRun(int channel);

    BoardLibrary &m_board;
    Acquisition m_acquisition;
    RunWatcher *m_watcher;
    Announcer *m_announcer;
    // Keeps the keyboard focus where the user is across a run.
    RunFocus *m_runFocus;

    // The panel on the left and the rows on the right, on either side of the splitter.
    QSplitter *m_splitter;
    QFrame *m_configPanel;
    ChannelArea *m_channelArea;
    // The run controls, each below its caption, and the log under them.
    QLabel *m_calibrationLabel;
    QComboBox *m_calibrationCombo;
    QLabel *m_rangeLabel;
    QComboBox *m_rangeCombo;
    QCheckBox *m_differentialCheck;
    QPushButton *m_goButton;
    QPlainTextEdit *m_log;
    // A row's caption and bar, by channel.
    std::array<QLabel *, kChannels> m_channelLabels{};
    std::array<QProgressBar *, kChannels> m_channelBars{};
    QStatusBar *m_statusBar;
    QTimer *m_pollTimer;
};
