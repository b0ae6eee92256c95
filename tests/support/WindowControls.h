#pragma once

#include "ChannelArea.h"
#include "DeviceDialog.h"
#include "MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include <array>
#include <stdexcept>
#include <string>

// The control of window named name, as tools find it by its objectName: in
// window itself, not in a dialog it owns. Throws when there is none.
template <typename Control>
Control *findControl(const QWidget &window, const QString &name)
{
    for (Control *control : window.findChildren<Control *>(name)) {
        const QObject *owner = control->parent();
        while (owner != &window && !(owner->isWidgetType() &&
                                     static_cast<const QWidget *>(owner)->isWindow()))
            owner = owner->parent();
        if (owner == &window)
            return control;
    }
    throw std::logic_error("no control " + name.toStdString());
}

// The main window's controls, by the names of its design.
struct MainWindowControls {
    explicit MainWindowControls(const MainWindow &window)
        : ConfigPanel(findControl<QFrame>(window, QStringLiteral("ConfigPanel"))),
          CalLabel(findControl<QLabel>(window, QStringLiteral("CalLabel"))),
          RangeLabel(findControl<QLabel>(window, QStringLiteral("RangeLabel"))),
          CalCombo(findControl<QComboBox>(window, QStringLiteral("CalCombo"))),
          RangeCombo(findControl<QComboBox>(window, QStringLiteral("RangeCombo"))),
          DiffCheck(findControl<QCheckBox>(window, QStringLiteral("DiffCheck"))),
          GoButton(findControl<QPushButton>(window, QStringLiteral("GoButton"))),
          PollTime(findControl<QTimer>(window, QStringLiteral("PollTime"))),
          MainScroll(findControl<ChannelArea>(window, QStringLiteral("MainScroll"))),
          LogMemo(findControl<QPlainTextEdit>(window, QStringLiteral("LogMemo"))),
          Splitter1(findControl<QSplitter>(window, QStringLiteral("Splitter1"))),
          StatusBar1(findControl<QStatusBar>(window, QStringLiteral("StatusBar1")))
    {
        for (int n = 0; n < kChannels; ++n) {
            const QString number = QString::number(n);
            ChannelPanels[n] = findControl<QFrame>(window, QStringLiteral("ChannelPanel") + number);
            ChannelLabels[n] = findControl<QLabel>(window, QStringLiteral("ChannelLabel") + number);
            ChannelBars[n] =
                findControl<QProgressBar>(window, QStringLiteral("ChannelBar") + number);
        }
    }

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
};

// The device selection dialog's controls, by the names of its design.
struct DeviceDialogControls {
    explicit DeviceDialogControls(const DeviceDialog &dialog)
        : Panel1(findControl<QFrame>(dialog, QStringLiteral("Panel1"))),
          DeviceList(findControl<QListWidget>(dialog, QStringLiteral("DeviceList"))),
          GoButton(findControl<QPushButton>(dialog, QStringLiteral("GoButton"))),
          DetectButton(findControl<QPushButton>(dialog, QStringLiteral("DetectButton"))),
          StatusMemo(findControl<QPlainTextEdit>(dialog, QStringLiteral("StatusMemo")))
    {
    }

    QFrame *Panel1;
    QListWidget *DeviceList;
    QPushButton *GoButton;
    QPushButton *DetectButton;
    QPlainTextEdit *StatusMemo;
};

inline MainWindowControls widgetsOf(const MainWindow &window)
{
    return MainWindowControls(window);
}
inline DeviceDialogControls widgetsOf(const DeviceDialog &dialog)
{
    return DeviceDialogControls(dialog);
}

// What tests reach of the main window as no user can.
class MainWindowProbe {
public:
    static Acquisition &acquisition(MainWindow &window) { return window.m_acquisition; }
    // What the poll timer's tick does.
    static void pollRun(MainWindow &window) { window.pollRun(); }
};

// What tests reach of the dialog as no user can.
class DeviceDialogProbe {
public:
    static void rescan(DeviceDialog &dialog) { dialog.rescan(); }
    static const DeviceSlots &scan(const DeviceDialog &dialog) { return dialog.m_slots; }
};
