#pragma once

#include "Acquisition.h"
#include "ChannelArea.h"
#include "WindowOperations.h"

#include <QMainWindow>

#include <array>

class Announcer;
class RunFocus;
class BoardLibrary;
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
// channel rows on the right, the countdown in the status bar. Its handlers hand
// over to the acquisition, which reaches the window through WindowOperations.
class TMainForm final : public QMainWindow, private WindowOperations {
    Q_OBJECT

public:
    TMainForm(BoardLibrary &board, const SystemServices &system);

    Acquisition &acquisition() { return m_acquisition; }

    QFrame *ConfigPanel;
    QLabel *CalLabel;
    QLabel *RangeLabel;
    QComboBox *CalCombo;
    QComboBox *RangeCombo;
    QCheckBox *DiffCheck;
    QPushButton *GoButton;
    QTimer *PollTime;
    ChannelArea *MainScroll;
    QPlainTextEdit *LogMemo;
    QSplitter *Splitter1;
    QStatusBar *StatusBar1;

    std::array<QFrame *, kChannels> ChannelPanels{};
    std::array<QLabel *, kChannels> ChannelLabels{};
    std::array<QProgressBar *, kChannels> ChannelBars{};

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void GoButtonClick();
    void DiffCheckClick();
    void PollTimeTimer();
    void BuildChannelRows();

    // WindowOperations
    void clearLog() override;
    void appendLogLine(std::string_view text) override;
    std::string calibrationText() const override;
    void showChannelPanels() override;
    void disableRunControls() override;
    void enableRunControls() override;
    void setPollTimerEnabled(bool enabled) override;
    bool pollTimerEnabled() const override;
    void setStatusText(std::string_view text) override;
    void setChannelCaption(int channel, std::string_view caption) override;
    void setChannelBar(int channel, int position) override;

    // In the order in which they are locked and unlocked.
    std::array<QWidget *, 4> runControls() const;
    void setRunControlsEnabled(bool enabled);

    BoardLibrary &m_board;
    Acquisition m_acquisition;
    Announcer *m_announcer;
    RunFocus *m_runFocus;
};
