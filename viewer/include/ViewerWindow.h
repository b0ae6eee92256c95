#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Announcer;
class LogReading;
class LogTab;
class LogView;
class MemberList;
struct OpenedLog;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QKeySequence;
class QMenu;
class QTabWidget;

// The viewer's window: a tab for each log opened (files named on the command
// line, chosen with Open or dropped on the window; an archive's first
// kArchiveTabs members, and a list of the others to open one by one), read
// in the background with the file check that inspect uses.
class ViewerWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kArchiveTabs = 16;

    ViewerWindow();
    ~ViewerWindow() override;

    // Opens each in a tab of its own; "-" is standard input.
    void openFiles(const QStringList &paths);
    void openFile(const QString &path);
    // Begins to read a file to open, before there is a window or even a Qt
    // application to show it in; openReading then opens it in a tab of its own.
    static std::unique_ptr<LogReading> beginReading(const QString &path);
    void openReading(std::unique_ptr<LogReading> reading);

    // A tab of a log that the window does not read itself (a run's), made
    // the current one; showLogIn then shows its log, with the view's keys,
    // the view named for title.
    void addLogTab(LogTab *tab, const QString &title);
    void showLogIn(LogTab *tab, const std::shared_ptr<const OpenedLog> &log, const QString &title);

    QTabWidget *tabs() const { return m_tabs; }
    // The current tab's view, if it shows one.
    LogView *currentView() const;
    // The actions of the menus, by their objectName ("ZoomIn", "NextFault", ...).
    QAction *action(const QString &name) const;
    Announcer *announcer() const { return m_announcer; }
    // A line for the screen reader and the status bar.
    void say(const QString &text);

    // What the File menu's Save entries do once a file is chosen, on the
    // current tab's view: the view as a still (see LogView::stillImage), and
    // the rows between its cursors. What became of it is said.
    void saveViewPicture(const QString &file);
    void saveRowsBetweenCursors(const QString &file);
    // Whether any file is still being read.
    bool isReading() const;

signals:
    // Every file asked for so far is read, and its tabs show it.
    void readingsFinished();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildMenus();
    // An action of a menu, with its keys; a view's action works while a view
    // has the focus, and on the current tab's view from the menu.
    QAction *addAction(QMenu *menu, const QString &name, const QString &text,
                       const QList<QKeySequence> &keys, std::function<void()> handler, bool ofView);
    QAction *addViewAction(QMenu *menu, const QString &name, const QString &text,
                           const QList<QKeySequence> &keys, void (*handler)(LogView &));
    void updateActions();
    // Ask for the file, then save to it.
    void chooseViewPicture();
    void chooseRowsFile();
    void copyReadout();
    void chooseFiles();
    void closeTab(int index);
    // Shows in the tab given, and in those that follow it, what reading reads.
    void watchReading(LogTab *tab, LogReading *reading);
    void showLog(LogTab *placeholder, const QString &path, int index,
                 const std::shared_ptr<const OpenedLog> &log, int first, int count);
    void readingEnded(LogReading *reading);

    QTabWidget *m_tabs;
    Announcer *m_announcer;
    QList<LogReading *> m_readings;
    // Added to every view: their keys work while a view has the focus.
    QList<QAction *> m_viewActions;
    QMenu *m_channelsMenu = nullptr;
};
