#pragma once

#include "Beep.h"
#include "DeviceDiscovery.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class Announcer;
class QFrame;
class QKeyEvent;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

// The "USB Device Selection" dialog: lists the eight device slots and ends
// with Accepted only when Go is clicked on a compatible one. Return in the
// list is Go. Closing the window in any way gives Rejected; Esc does nothing.
// Controls are found by their objectName.
class DeviceDialog : public QDialog {
    Q_OBJECT

public:
    // alert sounds for a Go without a compatible entry selected.
    DeviceDialog(BoardLibrary &board, QWidget *owner, std::function<void()> alert = beep);

    // Shows the dialog until it ends, and returns acceptedSlot().
    std::optional<int32_t> chooseSlot();
    // The slot that Go accepted; nothing until it has.
    std::optional<int32_t> acceptedSlot() const { return m_chosen; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Tests rescan and read the scan as no user can.
    friend class DeviceDialogProbe;

    // Empties the list, scans the slots into it and tells the outcome in the
    // memo, which is also the dialog's accessible description; once the dialog
    // is shown, it has a screen reader say how many usable devices it found.
    void rescan();
    // Accepts the selected entry if its slot is compatible, else beeps and has
    // a screen reader say why.
    void acceptSelection();

    BoardLibrary &m_board;
    std::function<void()> m_beep;
    // Tells a screen reader what the beep and a rescan do not.
    Announcer *m_announcer;
    QFrame *const m_panel;
    QListWidget *const m_deviceList;
    QPushButton *const m_goButton;
    QPushButton *const m_detectButton;
    QPlainTextEdit *const m_statusMemo;
    // What the latest scan found.
    DeviceSlots m_slots{};
    std::optional<int32_t> m_chosen;
};
