#pragma once

#include "BoardLibrary.h"
#include "DeviceDiscovery.h"
#include "Platform.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class Announcer;
class QFrame;
class QKeyEvent;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

// Which slots held a compatible board at the latest scan; rewritten by every
// scan and read when Go is clicked.
extern std::array<bool, kDeviceSlots> SlotCompatible;

// The "USB Device Selection" dialog: lists the eight device slots and ends with
// Accepted only when Go is clicked on a compatible one, whose index is then in
// SelectedIndex. Return in the list is Go. Closing the window in any way gives
// Rejected; Esc does nothing.
class TDetectForm : public QDialog {
    Q_OBJECT

public:
    // alert sounds for a Go without a compatible entry selected.
    TDetectForm(BoardLibrary &board, QWidget *owner, std::function<void()> alert = beep);

    QFrame *const Panel1;
    QListWidget *const DeviceList;
    QPushButton *const GoButton;
    QPushButton *const DetectButton;
    QPlainTextEdit *const StatusMemo;

    // Empties the list, scans the slots into it and tells the outcome in the
    // memo, which is also the dialog's accessible description; once the dialog
    // is shown, it has a screen reader say how many usable devices it found.
    void DetectButtonClick();
    // Accepts the selected entry if its slot is compatible, else beeps and has
    // a screen reader say why.
    void GoButtonClick();
    // The start: a scan, then entry 0 selected. Run once by the constructor.
    void FormCreate();

    // The slot chosen; written only when Go accepts.
    int32_t SelectedIndex = -1;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    BoardLibrary &m_board;
    std::function<void()> m_beep;
    // Tells a screen reader what the beep and a rescan do not.
    Announcer *m_announcer;
};
