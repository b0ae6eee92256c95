#include "ViewerWindow.h"

#include "Accessibility.h"
#include "LogReading.h"
#include "LogTab.h"
#include "MemberList.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>

namespace {

constexpr QSize kWindowSize{1474, 1080};

// A log's tab title: the file's own name, and the member's for an archive
// ("customer.zip:Log.csv" for "/home/user/customer.zip:Log.csv").
QString tabTitle(const QString &path, const QString &logName)
{
    const QString file = path == QLatin1String("-") ? path : QFileInfo(path).fileName();
    return logName.startsWith(path) ? file + logName.mid(path.size()) : file;
}

} // namespace

ViewerWindow::ViewerWindow() : m_tabs(new QTabWidget(this))
{
    installAccessibleInterfaces();
    setWindowTitle(tr("Pellumax Viewer"));
    setObjectName(QStringLiteral("ViewerWindow"));
    setAcceptDrops(true);
    m_tabs->setObjectName(QStringLiteral("LogTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &ViewerWindow::closeTab);
    setCentralWidget(m_tabs);
    buildMenus();
    statusBar()->setObjectName(QStringLiteral("ViewerStatus"));
    resize(kWindowSize);
}

ViewerWindow::~ViewerWindow()
{
    // A reading may still wait for its input; it ends on its own.
    for (LogReading *reading : std::as_const(m_readings))
        if (!reading->isFinished())
            reading->abandon();
}

void ViewerWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    QAction *open = file->addAction(tr("&Open…"), this, &ViewerWindow::chooseFiles);
    open->setShortcut(QKeySequence::Open);
    QAction *close = file->addAction(tr("&Close Tab"), this,
                                     [this] { closeTab(m_tabs->currentIndex()); });
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    file->addSeparator();
    QAction *quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void ViewerWindow::chooseFiles()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, tr("Open logs"), QString(),
        tr("Logs and archives (*.csv *.zip *.tar *.tar.gz *.tgz *.7z *.gz *.xz *.bz2);;All files (*)"));
    openFiles(paths);
}

void ViewerWindow::openFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        openFile(path);
}

void ViewerWindow::openFile(const QString &path)
{
    auto *tab = new LogTab;
    tab->showReading(path);
    m_tabs->setCurrentIndex(m_tabs->addTab(tab, tabTitle(path, path)));
    startReading(tab, path, 0, kArchiveTabs);
}

bool ViewerWindow::isReading() const
{
    return !m_readings.isEmpty();
}

// Reads path in the background into the tab given, and what follows it.
void ViewerWindow::startReading(LogTab *tab, const QString &path, int first, int count)
{
    auto *reading = new LogReading(path, {first, count}, this);
    m_readings.append(reading);
    const QPointer<LogTab> placeholder(tab);
    connect(reading, &LogReading::logRead, this,
            [this, placeholder, path, first, count](int index,
                                                    const std::shared_ptr<const OpenedLog> &log) {
                showLog(placeholder, path, index, log, first, count);
            });
    connect(reading, &LogReading::failed, this, [this, placeholder, path](const QString &message) {
        statusBar()->showMessage(message);
        if (placeholder && !placeholder->log()) {
            placeholder->showMessage(message);
            return;
        }
        // Logs came before: the message in a tab of its own after them.
        auto *tab = new LogTab;
        tab->showReading(path);
        tab->showMessage(message);
        m_tabs->addTab(tab, tabTitle(path, path));
    });
    connect(reading, &LogReading::finished, this, [this, reading] { readingEnded(reading); });
}

void ViewerWindow::showLog(LogTab *placeholder, const QString &path, int index,
                           const std::shared_ptr<const OpenedLog> &log, int first, int count)
{
    const QString name = QString::fromStdString(log->entry.name);
    if (index < first + count && index >= first) {
        LogTab *tab = placeholder;
        if (!tab || tab->log()) {
            tab = new LogTab;
            const int at = placeholder ? m_tabs->indexOf(placeholder) + (index - first) : -1;
            m_tabs->insertTab(at, tab, QString());
        }
        tab->showLog(log);
        const int at = m_tabs->indexOf(tab);
        m_tabs->setTabText(at, tabTitle(path, name));
        m_tabs->setTabToolTip(at, name);
        return;
    }
    // An archive's member beyond the first kArchiveTabs: listed in the
    // archive's list of further members.
    MemberList *members = nullptr;
    for (int i = 0; i < m_tabs->count() && !members; ++i)
        if (auto *list = qobject_cast<MemberList *>(m_tabs->widget(i));
            list && list->archive() == path)
            members = list;
    if (!members) {
        members = new MemberList(path);
        connect(members, &MemberList::memberChosen, this, [this, path](int member) {
            auto *tab = new LogTab;
            tab->showReading(path);
            m_tabs->setCurrentIndex(m_tabs->addTab(tab, tabTitle(path, path)));
            startReading(tab, path, member, 1);
        });
        const int at = m_tabs->addTab(members, tr("More in %1").arg(tabTitle(path, path)));
        m_tabs->setTabToolTip(at, tr("Further logs in %1").arg(path));
    }
    members->addMember(index, *log);
}

void ViewerWindow::readingEnded(LogReading *reading)
{
    m_readings.removeOne(reading);
    reading->deleteLater();
    if (m_readings.isEmpty())
        emit readingsFinished();
}

void ViewerWindow::closeTab(int index)
{
    if (QWidget *page = m_tabs->widget(index)) {
        m_tabs->removeTab(index);
        page->deleteLater();
    }
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    openFiles(paths);
}
