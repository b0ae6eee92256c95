/*
 * Runs the viewer's main window: tabs that hold logs, menus that act on the current tab's LogView,
 * and the readings that fill the tabs. An opened path gets a placeholder tab and a LogReading,
 * whose signals watchReading connects: showLog puts each log in the placeholder, in a tab near it
 * or in a MemberList, and readingEnded drops the reading. The view actions are made once by
 * buildMenus and shared by the views, to which showLogIn adds them. updateActions has to follow a
 * change of the current tab or of its view.
 */
#include "ViewerWindow.h"

#include "Accessibility.h"
#include "EscapedText.h"
#include "FileWriter.h"
#include "HandlerGuard.h"
#include "HostSystemServices.h"
#include "LogReading.h"
#include "LogTab.h"
#include "LogView.h"
#include "MemberList.h"
#include "ViewerAccessibility.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize kWindowSize{1474, 1080};

const QString kNoSecondCursor =
    QStringLiteral("Set the second cursor first (Space): the rows between the two cursors are saved.");

// A name from outside as the window shows it: escaped, as inspect prints it.
QString shownName(const QString &name)
{
    return QString::fromStdString(escapedText(QFile::encodeName(name).toStdString()));
}

// A log's tab title: the file's own name, and the member's for an archive
// ("customer.zip:Log.csv" for "/home/user/customer.zip:Log.csv"), escaped.
QString tabTitle(const QString &path, const std::string &logName = {})
{
    const std::string given = QFile::encodeName(path).toStdString();
    const std::string file = path == QLatin1String("-")
                                 ? given
                                 : QFile::encodeName(QFileInfo(path).fileName()).toStdString();
    // The member is what the log's name has after the path, here ":Log.csv"; it is empty if the
    // name equals the path or does not begin with it.
    const std::string member = logName.starts_with(given) ? logName.substr(given.size()) : "";
    return QString::fromStdString(escapedText(file + member));
}

} // namespace

ViewerWindow::ViewerWindow() : m_tabs(new QTabWidget(this)), m_announcer(new Announcer(this))
{
    installAccessibleInterfaces();
    installViewerAccessibleInterfaces();
    setWindowTitle(tr("Pellumax Viewer"));
    setObjectName(QStringLiteral("ViewerWindow"));
    setAcceptDrops(true);
    m_tabs->setObjectName(QStringLiteral("LogTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &ViewerWindow::closeTab);
    // Also emitted when the last tab goes, with no current widget then. No tab is added before
    // buildMenus has run, so updateActions finds the actions it looks up.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        updateActions();
        if (QWidget *page = m_tabs->currentWidget())
            page->setFocus();
    });
    setCentralWidget(m_tabs);
    buildMenus();
    statusBar()->setObjectName(QStringLiteral("ViewerStatus"));
    // On a screen smaller than the preferred size the window takes the space available.
    resize(kWindowSize.boundedTo(screen()->availableSize()));
}

ViewerWindow::~ViewerWindow()
{
    // A reading may still wait for its input; it ends on its own.
    for (LogReading *reading : std::as_const(m_readings))
        if (!reading->isFinished())
            reading->abandon();
}

// Makes an action as a direct child of the window, where action() finds it again by name, so names
// must be unique. The handler runs through runGuarded each time the action is triggered. With
// ofView the action is also enabled and disabled along with the current view.
QAction *ViewerWindow::addAction(QMenu *menu, const QString &name, const QString &text,
                                 const QList<QKeySequence> &keys, std::function<void()> handler,
                                 bool ofView)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    connect(action, &QAction::triggered, this,
            [this, handler = std::move(handler)] { runGuarded(this, handler); });
    menu->addAction(action);
    if (ofView) {
        // Only where a view has the focus: elsewhere the keys are the
        // controls' own (the arrows of a list, Space of a button).
        action->setShortcutContext(Qt::WidgetShortcut);
        // Kept for updateActions and for showLogIn. A widget shortcut works only in a widget that
        // has the action, so each view must be given this list.
        m_viewActions << action;
    }
    return action;
}

// Looks up the current view when the action is triggered, not when the menu is built, so one
// action serves all tabs; without a view it does nothing. The handler is a plain function pointer,
// so a lambda given here cannot capture anything.
QAction *ViewerWindow::addViewAction(QMenu *menu, const QString &name, const QString &text,
                                     const QList<QKeySequence> &keys, void (*handler)(LogView &))
{
    return addAction(
        menu, name, text, keys,
        [this, handler] {
            if (LogView *view = currentView())
                handler(*view);
        },
        true);
}

// Needs m_tabs to exist, since updateActions at the end asks for the current tab. It is to run
// once: a second run would make further actions with the same names.
void ViewerWindow::buildMenus()
{
    using Keys = QList<QKeySequence>;
    QMenu *file = menuBar()->addMenu(tr("&File"));
    addAction(
        file, u"Open"_s, tr("&Open…"), {QKeySequence::Open}, [this] { chooseFiles(); }, false);
    addAction(
        file, u"SaveView"_s, tr("Save View as &PNG…"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
        [this] { chooseViewPicture(); }, false);
    addAction(
        file, u"SaveRows"_s, tr("Save &Rows Between Cursors as CSV…"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, [this] { chooseRowsFile(); },
        false);
    addAction(
        file, u"CloseTab"_s, tr("&Close Tab"), {QKeySequence(Qt::CTRL | Qt::Key_W)},
        [this] { closeTab(m_tabs->currentIndex()); }, false);
    file->addSeparator();
    addAction(
        file, u"Quit"_s, tr("&Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { close(); },
        false);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    // Bound to the view so that the copy keys keep their usual meaning where another control, such
    // as a text field, has the focus.
    addAction(
        edit, u"CopyReadout"_s, tr("&Copy Readout"), {QKeySequence::Copy},
        [this] { copyReadout(); }, true);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    addViewAction(view, u"WholeRun"_s, tr("&Whole Run"), {QKeySequence(Qt::Key_0)},
                  [](LogView &v) { v.showWholeRun(); });
    // On many keyboards plus is the shifted equals key, so taking both spares the user Shift. Keys
    // of the number pad carry a modifier of their own in Qt and are listed separately.
    addViewAction(view, u"ZoomIn"_s, tr("Zoom &In"),
                  Keys{QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
                       QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
                  [](LogView &v) { v.zoomAboutCursor(0.5); });
    addViewAction(
        view, u"ZoomOut"_s, tr("Zoom &Out"),
        Keys{QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)},
        [](LogView &v) { v.zoomAboutCursor(2); });
    addViewAction(view, u"PanLeft"_s, tr("Pan &Left"), {QKeySequence(Qt::SHIFT | Qt::Key_Left)},
                  [](LogView &v) { v.panTenth(-1); });
    addViewAction(view, u"PanRight"_s, tr("Pan &Right"), {QKeySequence(Qt::SHIFT | Qt::Key_Right)},
                  [](LogView &v) { v.panTenth(1); });
    addViewAction(view, u"Follow"_s, tr("Follow the R&un"), {QKeySequence(Qt::Key_F)},
                  [](LogView &v) { v.follow(); });
    view->addSeparator();
    addViewAction(view, u"HideChannel"_s, tr("&Hide the Cursor's Channel"),
                  {QKeySequence(Qt::Key_H)},
                  [](LogView &v) { v.setShown(v.position().channel(), false); });
    addViewAction(view, u"ShowAllChannels"_s, tr("&Show All Channels"),
                  {QKeySequence(Qt::SHIFT | Qt::Key_H)}, [](LogView &v) { v.showAllChannels(); });
    // A toggle: the same key fits the channel and, pressed again, undoes it.
    addViewAction(view, u"FitChannel"_s, tr("&Fit the Cursor's Channel to the View"),
                  {QKeySequence(Qt::Key_A)}, [](LogView &v) {
                      const int channel = v.position().channel();
                      v.setFitted(channel, !v.isFitted(channel));
                  });
    addViewAction(view, u"FitAllChannels"_s, tr("Fit &All Channels to the View"),
                  {QKeySequence(Qt::SHIFT | Qt::Key_A)}, [](LogView &v) {
                      // Undoes the fitting only if every channel is fitted. With a single one not
                      // fitted, all is false and setAllFitted(true) fits the rest, so from a mixed
                      // state the first press fits and the second undoes.
                      bool all = true;
                      for (int channel = 0; channel < kChannels; ++channel)
                          all = all && v.isFitted(channel);
                      v.setAllFitted(!all);
                  });
    m_channelsMenu = view->addMenu(tr("&Channels"));
    for (int channel = 0; channel < kChannels; ++channel) {
        // Only channels 0 to 9 get a mnemonic, their one digit; with two digits the marked one
        // would clash with that of another channel.
        const QString label = channel < 10 ? u"Ch &%1"_s.arg(channel) : u"Ch %1"_s.arg(channel);
        // Not counted among the view actions, as it has no keys to confine to a view;
        // updateActions enables these entries in a loop of its own.
        QAction *shown = addAction(
            m_channelsMenu, u"ShowChannel%1"_s.arg(channel), label, {},
            [this, channel] {
                if (LogView *view = currentView())
                    view->setShown(channel, !view->isShown(channel));
                // Qt flips the check mark of a checkable action by itself when it is triggered.
                // Setting the marks again from the view keeps them at what is really shown.
                updateActions();
            },
            false);
        shown->setCheckable(true);
    }
    // Channels can also be hidden or shown by the view actions above, which do not call
    // updateActions, so the marks are brought up to date just before the menu opens.
    connect(m_channelsMenu, &QMenu::aboutToShow, this, &ViewerWindow::updateActions);

    QMenu *cursor = menuBar()->addMenu(tr("&Cursor"));
    addViewAction(cursor, u"CursorLeft"_s, tr("&Left a Column or Sample"),
                  {QKeySequence(Qt::Key_Left)}, [](LogView &v) { v.stepCursor(-1); });
    addViewAction(cursor, u"CursorRight"_s, tr("&Right a Column or Sample"),
                  {QKeySequence(Qt::Key_Right)}, [](LogView &v) { v.stepCursor(1); });
    addViewAction(cursor, u"ChannelUp"_s, tr("&Previous Channel"), {QKeySequence(Qt::Key_Up)},
                  [](LogView &v) { v.changeChannel(-1); });
    addViewAction(cursor, u"ChannelDown"_s, tr("&Next Channel"), {QKeySequence(Qt::Key_Down)},
                  [](LogView &v) { v.changeChannel(1); });
    addViewAction(cursor, u"GoToStart"_s, tr("To the &Start"), {QKeySequence(Qt::Key_Home)},
                  [](LogView &v) { v.goToStart(); });
    addViewAction(cursor, u"GoToEnd"_s, tr("To the &End"), {QKeySequence(Qt::Key_End)},
                  [](LogView &v) { v.goToEnd(); });
    cursor->addSeparator();
    addViewAction(cursor, u"NextFault"_s, tr("Next &Fault"), {QKeySequence(Qt::Key_N)},
                  [](LogView &v) { v.goToFault(1); });
    addViewAction(cursor, u"PreviousFault"_s, tr("Previous Fa&ult"),
                  {QKeySequence(Qt::SHIFT | Qt::Key_N)}, [](LogView &v) { v.goToFault(-1); });
    addViewAction(cursor, u"NextMaximum"_s, tr("Next Ma&ximum"), {QKeySequence(Qt::Key_X)},
                  [](LogView &v) { v.goToExtreme(Extreme::Maximum, 1); });
    addViewAction(cursor, u"PreviousMaximum"_s, tr("Previous Maximum"),
                  {QKeySequence(Qt::SHIFT | Qt::Key_X)},
                  [](LogView &v) { v.goToExtreme(Extreme::Maximum, -1); });
    addViewAction(cursor, u"NextMinimum"_s, tr("Next &Minimum"), {QKeySequence(Qt::Key_M)},
                  [](LogView &v) { v.goToExtreme(Extreme::Minimum, 1); });
    addViewAction(cursor, u"PreviousMinimum"_s, tr("Previous Minimum"),
                  {QKeySequence(Qt::SHIFT | Qt::Key_M)},
                  [](LogView &v) { v.goToExtreme(Extreme::Minimum, -1); });
    addViewAction(cursor, u"NextSaturated"_s, tr("Next Sa&turated Sample"),
                  {QKeySequence(Qt::Key_S)},
                  [](LogView &v) { v.goToExtreme(Extreme::Saturated, 1); });
    addViewAction(cursor, u"PreviousSaturated"_s, tr("Previous Saturated Sample"),
                  {QKeySequence(Qt::SHIFT | Qt::Key_S)},
                  [](LogView &v) { v.goToExtreme(Extreme::Saturated, -1); });
    cursor->addSeparator();
    addViewAction(cursor, u"SetSecondCursor"_s, tr("Set the Second &Cursor Here"),
                  {QKeySequence(Qt::Key_Space)}, [](LogView &v) { v.setMarkAtCursor(); });
    // Uses addAction rather than addViewAction because the handler needs the window for say(),
    // which a function pointer could not capture.
    addAction(
        cursor, u"SpeakSummary"_s, tr("Say a Summary of the &View"), {QKeySequence(Qt::Key_I)},
        [this] {
            if (LogView *view = currentView())
                say(view->viewSummaryText());
        },
        true);
    // Must come after the last action is made, because updateActions uses the actions it finds by
    // name without testing for null. No tab exists yet, so what depends on a view starts disabled.
    updateActions();
}

// Null when there is no tab or the current one is not a LogTab, such as a MemberList, and also
// while a LogTab has no view to give. Callers have to test for it.
LogView *ViewerWindow::currentView() const
{
    const auto *tab = qobject_cast<const LogTab *>(m_tabs->currentWidget());
    return tab ? tab->view() : nullptr;
}

// Finds an action by the name given to addAction; null if there is none. The search stays with the
// window's direct children, so actions owned by widgets deeper inside are not found.
QAction *ViewerWindow::action(const QString &name) const
{
    return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

void ViewerWindow::updateActions()
{
    LogView *view = currentView();
    for (QAction *action : std::as_const(m_viewActions))
        action->setEnabled(view);
    for (const QString &name : {u"SaveView"_s, u"SaveRows"_s})
        action(name)->setEnabled(view);
    for (int channel = 0; channel < kChannels; ++channel) {
        QAction *shown = action(u"ShowChannel%1"_s.arg(channel));
        shown->setEnabled(view);
        // Without a view the marks are cleared. setChecked does not emit triggered, so this does
        // not run the handler that would flip the channel in the view.
        shown->setChecked(view && view->isShown(channel));
    }
}

// Sends a message both to the announcer and to the status bar, where it stays until another
// replaces it, as no timeout is given. What the views report through their said signal arrives
// here too.
void ViewerWindow::say(const QString &text)
{
    m_announcer->addLine(text);
    statusBar()->showMessage(text);
}

void ViewerWindow::copyReadout()
{
    if (LogView *view = currentView()) {
        QGuiApplication::clipboard()->setText(view->readoutText());
        statusBar()->showMessage(tr("The readout is copied."));
    }
}

void ViewerWindow::chooseViewPicture()
{
    // Tested before the dialog, so that no name is asked for in vain. saveViewPicture looks the
    // view up again, since events go on while the dialog is open and the current tab may be
    // another by then.
    if (!currentView())
        return;
    const QString name = QFileDialog::getSaveFileName(this, tr("Save the view as PNG"), QString(),
                                                      tr("PNG pictures (*.png)"));
    if (!name.isEmpty())
        saveViewPicture(name);
}

void ViewerWindow::saveViewPicture(const QString &name)
{
    LogView *view = currentView();
    if (!view)
        return;
    try {
        // The whole picture is encoded in memory before saveFile is called, so a failure to encode
        // touches no file. An exception from either step ends as a message to the user.
        const std::vector<char> png = encodeViewPng(view->stillImage());
        saveFile(QFile::encodeName(name).constData(), png);
        say(tr("The view is saved as %1.").arg(shownName(name)));
    } catch (const std::exception &error) {
        say(tr("The view is not saved: %1").arg(QString::fromStdString(error.what())));
    }
}

void ViewerWindow::chooseRowsFile()
{
    LogView *view = currentView();
    if (!view)
        return;
    // The rows are fetched here only to learn whether there are any; saveRowsBetweenCursors
    // fetches them anew once the name is chosen, so what it saves is the state at that time.
    if (!view->rowsBetweenCursors())
        return say(kNoSecondCursor);
    const QString name = QFileDialog::getSaveFileName(this, tr("Save the rows between the cursors"),
                                                      QString(), tr("Logs (*.csv)"));
    if (!name.isEmpty())
        saveRowsBetweenCursors(name);
}

void ViewerWindow::saveRowsBetweenCursors(const QString &name)
{
    LogView *view = currentView();
    if (!view)
        return;
    const std::optional<RowsBetweenCursors> rows = view->rowsBetweenCursors();
    if (!rows)
        return say(kNoSecondCursor);
    try {
        saveFile(QFile::encodeName(name).constData(), rows->text);
        // Both values go into one arg call, which replaces the places in a single pass: a file
        // name that itself contains "%1" or "%2" is left as it is. For 1 row and 2 damaged ones
        // saved to out.csv the message becomes "1 row saved to out.csv; 2 damaged rows left out."
        QString text = tr("%1 saved to %2")
                           .arg(QString::fromStdString(groupedDecimal(rows->rows)) +
                                    (rows->rows == 1 ? tr(" row") : tr(" rows")),
                                shownName(name));
        if (rows->damaged > 0)
            text += tr("; %1 left out")
                        .arg(QString::fromStdString(groupedDecimal(rows->damaged)) +
                             (rows->damaged == 1 ? tr(" damaged row") : tr(" damaged rows")));
        say(text + u'.');
    } catch (const std::exception &error) {
        say(tr("The rows are not saved: %1").arg(QString::fromStdString(error.what())));
    }
}

void ViewerWindow::chooseFiles()
{
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, tr("Open logs"), QString(),
                                      tr("Logs and archives (*.csv *.zip *.tar *.tar.gz *.tgz *.7z "
                                         "*.gz *.xz *.bz2);;All files (*)"));
    // A cancelled dialog gives an empty list, which opens nothing.
    openFiles(paths);
}

void ViewerWindow::openFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        openFile(path);
}

void ViewerWindow::openFile(const QString &path)
{
    openReading(beginReading(path));
}

// Asks for the first kArchiveTabs logs of the path, counted from 0. The reading has no parent yet:
// the caller owns it through the pointer until openReading hands it to the window.
std::unique_ptr<LogReading> ViewerWindow::beginReading(const QString &path)
{
    return std::make_unique<LogReading>(path, LogChoice{0, kArchiveTabs}, nullptr);
}

// Shows a placeholder tab at once and makes it current, so that the user sees the path while its
// logs are still being read.
void ViewerWindow::openReading(std::unique_ptr<LogReading> reading)
{
    const QString path = reading->path();
    auto *tab = new LogTab;
    tab->showReading(shownName(path));
    m_tabs->setCurrentIndex(m_tabs->addTab(tab, tabTitle(path)));
    // The window becomes the parent before the pointer lets go, so the reading has an owner
    // throughout. From then on readingEnded is what deletes it in the normal course.
    reading->setParent(this);
    watchReading(tab, reading.release());
}

void ViewerWindow::addLogTab(LogTab *tab, const QString &title)
{
    m_tabs->setCurrentIndex(m_tabs->addTab(tab, title));
}

// Turns a tab into the view of a log and ties that view to the window: its accessible name, the
// shared actions and its messages. Without the added actions the view's keys would do nothing.
void ViewerWindow::showLogIn(LogTab *tab, const std::shared_ptr<const OpenedLog> &log,
                             const QString &title)
{
    tab->showLog(log, HostSystemServices().decimalSymbol());
    if (LogView *view = tab->view()) {
        view->setAccessibleName(tr("Signals of %1").arg(title));
        view->addActions(m_viewActions);
        connect(view, &LogView::said, this, &ViewerWindow::say);
    }
    // The current tab has gained a view without a currentChanged signal, so the actions and the
    // focus are seen to here. A tab in the background gets both when it is chosen.
    if (tab == m_tabs->currentWidget()) {
        updateActions();
        tab->setFocus();
    }
}

bool ViewerWindow::isReading() const
{
    return !m_readings.isEmpty();
}

// Connects a reading to the tab that waits for it and lists it as running until its finished
// signal. The path and the chosen range are copied into the handlers, which need not ask the
// reading for them later.
void ViewerWindow::watchReading(LogTab *tab, LogReading *reading)
{
    const QString path = reading->path();
    const int first = reading->choice().first;
    const int count = reading->choice().count;
    m_readings.append(reading);
    // The user may close the tab while the reading goes on. The QPointer turns null once the tab
    // is deleted, where a plain pointer would dangle in the handlers.
    const QPointer<LogTab> placeholder(tab);
    connect(reading, &LogReading::logRead, this,
            [this, placeholder, path, first, count](int index,
                                                    const std::shared_ptr<const OpenedLog> &log) {
                showLog(placeholder, path, index, log, first, count);
            });
    connect(reading, &LogReading::failed, this, [this, placeholder, path](const QString &message) {
        statusBar()->showMessage(message);
        // Also false for a placeholder that has been deleted, so the message of a reading whose
        // tab was closed gets a new tab as well.
        if (placeholder && !placeholder->log()) {
            placeholder->showMessage(message);
            return;
        }
        // Logs came before: the message in a tab of its own after them.
        auto *tab = new LogTab;
        tab->showReading(shownName(path));
        tab->showMessage(message);
        m_tabs->addTab(tab, tabTitle(path));
    });
    connect(reading, &LogReading::finished, this, [this, reading] { readingEnded(reading); });
}

void ViewerWindow::showLog(LogTab *placeholder, const QString &path, int index,
                           const std::shared_ptr<const OpenedLog> &log, int first, int count)
{
    const QString name = QString::fromStdString(escapedText(log->entry.name));
    // The range is first up to, but not including, first + count. For a member chosen from a list,
    // say {12, 1}, only index 12 passes and gets a tab.
    if (index < first + count && index >= first) {
        LogTab *tab = placeholder;
        // The first log to arrive takes the placeholder. Later ones, or any whose placeholder is
        // gone, need a tab of their own.
        if (!tab || tab->log()) {
            tab = new LogTab;
            // Places the log by its index, counted from the placeholder's present position, as
            // tabs can be moved: with the placeholder at 3 and first 0, index 2 goes to 5. Without
            // a placeholder, -1 makes insertTab append the tab.
            const int at = placeholder ? m_tabs->indexOf(placeholder) + (index - first) : -1;
            m_tabs->insertTab(at, tab, QString());
        }
        showLogIn(tab, log, tabTitle(path, log->entry.name));
        // Asked anew, since tab may be the placeholder or a new one. Title and tooltip are set
        // here for both, which is why the new tab is inserted without a title.
        const int at = m_tabs->indexOf(tab);
        m_tabs->setTabText(at, tabTitle(path, log->entry.name));
        m_tabs->setTabToolTip(at, name);
        return;
    }
    // An archive's member beyond the first kArchiveTabs: listed in the
    // archive's list of further members.
    MemberList *members = nullptr;
    // The search goes by path, so readings of the same archive share one list. A list the user has
    // closed is no longer among the tabs, and the next further member makes a new one.
    for (int i = 0; i < m_tabs->count() && !members; ++i)
        if (auto *list = qobject_cast<MemberList *>(m_tabs->widget(i));
            list && list->archive() == path)
            members = list;
    if (!members) {
        members = new MemberList(path, shownName(path));
        // A chosen member is read by a reading of its own, with a range of just that one index and
        // a fresh placeholder, so showLog puts it in a tab instead of listing it again.
        connect(members, &MemberList::memberChosen, this, [this, path](int member) {
            auto *tab = new LogTab;
            tab->showReading(shownName(path));
            m_tabs->setCurrentIndex(m_tabs->addTab(tab, tabTitle(path)));
            watchReading(tab, new LogReading(path, {member, 1}, this));
        });
        // Added without being made current, so the tab the user is looking at stays in front.
        const int at = m_tabs->addTab(members, tr("More in %1").arg(tabTitle(path)));
        m_tabs->setTabToolTip(at, tr("Further logs in %1").arg(shownName(path)));
    }
    members->addMember(index, *log);
}

void ViewerWindow::readingEnded(LogReading *reading)
{
    m_readings.removeOne(reading);
    // This runs from the reading's own finished signal, so the object must outlive the call;
    // deleteLater leaves the deletion to the event loop.
    reading->deleteLater();
    // The reading is already off the list, so isReading() is false for whoever receives the
    // signal.
    if (m_readings.isEmpty())
        emit readingsFinished();
}

// Takes a tab away without stopping its reading: logs that arrive later get new tabs. An index
// with no page, such as the -1 that Close Tab passes when no tab is open, does nothing.
void ViewerWindow::closeTab(int index)
{
    if (QWidget *page = m_tabs->widget(index)) {
        m_tabs->removeTab(index);
        // removeTab only takes the page out of the tab widget and does not delete it. The deletion
        // is put off because the call may come from an event the page is still handling.
        page->deleteLater();
    }
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any address is accepted at this stage; dropEvent sorts out which of them are local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // A drop without a single local file is not accepted. In a mixed drop, say two files and a web
    // address, the two files are opened and the address is passed over.
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    openFiles(paths);
}
