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
        while (owner != &window &&
               !(owner->isWidgetType() && static_cast<const QWidget *>(owner)->isWindow()))
            owner = owner->parent();
        if (owner == &window)
            return control;
    }
    throw std::logic_error("no control " + name.toStdString());
}

// A window's controls, looked up by their objectName when asked for.
class ControlsOf {
public:
    explicit ControlsOf(const QWidget &window) : m_window(window) { }

protected:
    template <typename Control>
    Control *find(const char *name) const
    {
        return findControl<Control>(m_window, QString::fromLatin1(name));
    }
    template <typename Control>
    std::array<Control *, kChannels> rows(const char *name) const
    {
        std::array<Control *, kChannels> controls{};
        for (int n = 0; n < kChannels; ++n)
            controls[n] = find<Control>((name + std::to_string(n)).c_str());
        return controls;
    }

private:
    const QWidget &m_window;
};

// The main window's controls, by the names of its design.
class MainWindowControls : public ControlsOf {
public:
    using ControlsOf::ControlsOf;

    QFrame *ConfigPanel() const { return find<QFrame>("ConfigPanel"); }
    QLabel *CalLabel() const { return find<QLabel>("CalLabel"); }
    QLabel *RangeLabel() const { return find<QLabel>("RangeLabel"); }
    QComboBox *CalCombo() const { return find<QComboBox>("CalCombo"); }
    QComboBox *RangeCombo() const { return find<QComboBox>("RangeCombo"); }
    QCheckBox *DiffCheck() const { return find<QCheckBox>("DiffCheck"); }
    QPushButton *GoButton() const { return find<QPushButton>("GoButton"); }
    QTimer *PollTime() const { return find<QTimer>("PollTime"); }
    ChannelArea *MainScroll() const { return find<ChannelArea>("MainScroll"); }
    QPlainTextEdit *LogMemo() const { return find<QPlainTextEdit>("LogMemo"); }
    QSplitter *Splitter1() const { return find<QSplitter>("Splitter1"); }
    QStatusBar *StatusBar1() const { return find<QStatusBar>("StatusBar1"); }
    std::array<QFrame *, kChannels> ChannelPanels() const { return rows<QFrame>("ChannelPanel"); }
    std::array<QLabel *, kChannels> ChannelLabels() const { return rows<QLabel>("ChannelLabel"); }
    std::array<QProgressBar *, kChannels> ChannelBars() const
    {
        return rows<QProgressBar>("ChannelBar");
    }
};

// The device selection dialog's controls, by the names of its design.
class DeviceDialogControls : public ControlsOf {
public:
    using ControlsOf::ControlsOf;

    QFrame *Panel1() const { return find<QFrame>("Panel1"); }
    QListWidget *DeviceList() const { return find<QListWidget>("DeviceList"); }
    QPushButton *GoButton() const { return find<QPushButton>("GoButton"); }
    QPushButton *DetectButton() const { return find<QPushButton>("DetectButton"); }
    QPlainTextEdit *StatusMemo() const { return find<QPlainTextEdit>("StatusMemo"); }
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
