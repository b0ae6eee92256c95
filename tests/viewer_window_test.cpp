// pellumax-view's window, headless: what each tab shows of the files opened
// (a whole run, a damaged file, one with LF line ends, an empty one, one that
// cannot be read, an archive with more logs than tabs), beside what inspect
// says of the same files.
#include "ArchiveFile.h"
#include "FileText.h"
#include "InspectCommand.h"
#include "LogReading.h"
#include "LogTab.h"
#include "MemberList.h"
#include "ScratchDirectory.h"
#include "ViewerWindow.h"

#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <archive.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// rows rows of a run, channel c of row r at 1000 * c + r; line ends as given.
std::string logText(int rows, const char *lineEnd = "\r\n")
{
    std::string text;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 16; ++c) {
            if (c > 0)
                text += ',';
            text += std::to_string(1000 * c + r);
        }
        text += lineEnd;
    }
    return text;
}

struct Inspected {
    std::string layout; // the verdict, after "Layout:  "
    std::string error; // what it says of a file it cannot read, after "pellumax-cli: "
};

Inspected inspect(const std::string &file)
{
    std::ostringstream out;
    std::ostringstream err;
    inspectCommand({file}, out, err);
    Inspected said;
    const std::string text = out.str();
    if (const auto at = text.find("Layout:  "); at != std::string::npos)
        said.layout = text.substr(at + 9, text.find('\n', at) - at - 9);
    const std::string prefix = "pellumax-cli: ";
    if (err.str().rfind(prefix, 0) == 0)
        said.error = err.str().substr(prefix.size(), err.str().size() - prefix.size() - 1);
    return said;
}

class ViewerWindowTest : public ::testing::Test {
protected:
    // Opens the files and waits until every one is read.
    void open(const QStringList &files)
    {
        QSignalSpy read(&window, &ViewerWindow::readingsFinished);
        window.openFiles(files);
        ASSERT_TRUE(read.wait(20000)) << "the files were not read";
    }
    LogTab *tab(int index) const { return qobject_cast<LogTab *>(window.tabs()->widget(index)); }
    QString title(int index) const { return window.tabs()->tabText(index); }
    // The header's second line: the verdict.
    static std::string verdict(const LogTab *tab)
    {
        return tab->header()->text().section(u'\n', 1).toStdString();
    }

    ScratchDirectory scratch;
    ViewerWindow window;
};

} // namespace

TEST_F(ViewerWindowTest, EachFileInATabWithInspectsVerdict)
{
    // Row 1000's first comma made an "x".
    std::string damaged = logText(3000);
    std::size_t rowStart = 0;
    for (int row = 1; row < 1000; ++row)
        rowStart = damaged.find('\n', rowStart) + 1;
    damaged[damaged.find(',', rowStart)] = 'x';
    const struct {
        const char *file;
        std::string text;
    } files[] = {
        {"short.csv", logText(3000)},
        {"damaged.csv", damaged},
        {"lf.csv", logText(3000, "\n")},
        {"empty.csv", ""},
    };
    QStringList paths;
    for (const auto &file : files) {
        writeFile(file.file, file.text);
        paths << QString::fromLatin1(file.file);
    }
    open(paths);
    ASSERT_EQ(window.tabs()->count(), int(std::size(files)));
    for (int i = 0; i < int(std::size(files)); ++i) {
        SCOPED_TRACE(files[i].file);
        EXPECT_EQ(title(i), QString::fromLatin1(files[i].file));
        const std::string said = inspect(files[i].file).layout;
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(verdict(tab(i)), said);
        EXPECT_TRUE(
            tab(i)->header()->text().startsWith(QString::fromLatin1(files[i].file) + u", "_s));
    }
    EXPECT_EQ(tab(3)->message()->text(), u"No row could be read: nothing to show."_s);
    EXPECT_EQ(tab(3)->view(), nullptr);

    // Every row of each file in its view, the damaged one a gap in its place,
    // the LF file's values read.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i].file);
        ASSERT_NE(tab(i)->view(), nullptr);
        const SignalSummary &summary = *tab(i)->log()->summary;
        ASSERT_EQ(summary.rows(), 3000u);
        EXPECT_EQ(summary.sample(15, 2999), std::optional<uint16_t>(15000 + 2999));
        EXPECT_EQ(summary.isGap(999), i == 1);
        EXPECT_EQ(summary.gapRows().size(), i == 1 ? 1u : 0u);
    }
}

TEST_F(ViewerWindowTest, AnUnreadableFileGivesInspectsMessageAndTheWindowGoesOn)
{
    writeFile("short.csv", logText(10));
    std::filesystem::create_directory("folder.csv");
    // A name that would turn a terminal's text red is shown as inspect prints it.
    open({u"missing.csv"_s, u"folder.csv"_s, u"red\x1b[31m.csv"_s, u"short.csv"_s});
    ASSERT_EQ(window.tabs()->count(), 4);
    const char *unreadable[] = {"missing.csv", "folder.csv", "red\x1b[31m.csv"};
    EXPECT_EQ(title(2), u"red\\x1b[31m.csv"_s);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(unreadable[i]);
        const std::string said = inspect(unreadable[i]).error;
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(tab(i)->message()->text().toStdString(), said);
        EXPECT_EQ(tab(i)->log(), nullptr);
    }
    EXPECT_NE(tab(3)->log(), nullptr);
    // And a file opened after them is read as well.
    open({u"short.csv"_s});
    ASSERT_EQ(window.tabs()->count(), 5);
    EXPECT_NE(tab(4)->log(), nullptr);
}

// 18 logs and a text file in a zip: the first 16 logs in tabs, in the
// archive's order, the other two listed; choosing one opens it in a tab.
TEST_F(ViewerWindowTest, AnArchivesFirstLogsInTabsAndTheRestListed)
{
    std::vector<std::string> texts;
    for (int k = 0; k < 18; ++k)
        texts.push_back(logText(10 + k));
    const std::string readme = "not a log";
    std::vector<std::pair<std::string, const std::string *>> members{{"README.txt", &readme}};
    for (int k = 0; k < 18; ++k)
        members.emplace_back("run-" + std::to_string(k) + ".csv", &texts[k]);
    writeArchive("runs.zip", archive_write_set_format_zip, members);
    open({u"runs.zip"_s});
    ASSERT_EQ(window.tabs()->count(), 17);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(tab(k), nullptr);
        EXPECT_EQ(title(k), u"runs.zip:run-%1.csv"_s.arg(k));
        ASSERT_NE(tab(k)->log(), nullptr);
        EXPECT_EQ(tab(k)->log()->entry.scan.rows, uint64_t(10 + k));
    }
    auto *more = qobject_cast<MemberList *>(window.tabs()->widget(16));
    ASSERT_NE(more, nullptr);
    ASSERT_EQ(more->list()->count(), 2);
    EXPECT_TRUE(more->list()->item(0)->text().startsWith(u"runs.zip:run-16.csv: invalid: "_s));
    EXPECT_TRUE(more->list()->item(1)->text().startsWith(u"runs.zip:run-17.csv: invalid: "_s));

    QSignalSpy read(&window, &ViewerWindow::readingsFinished);
    more->list()->setCurrentRow(1);
    emit more->list()->itemActivated(more->list()->item(1));
    ASSERT_TRUE(read.wait(20000));
    ASSERT_EQ(window.tabs()->count(), 18);
    EXPECT_EQ(window.tabs()->currentIndex(), 17);
    EXPECT_EQ(title(17), u"runs.zip:run-17.csv"_s);
    ASSERT_NE(tab(17)->log(), nullptr);
    EXPECT_EQ(tab(17)->log()->entry.scan.rows, 27u);
}

// Files dropped on the window open as the command line's do; what is not a
// local file is let go.
TEST_F(ViewerWindowTest, FilesDroppedOnTheWindowOpen)
{
    writeFile("dropped.csv", logText(20));
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString((scratch.path() / "dropped.csv").string())),
         QUrl(u"https://example.com/Log.csv"_s)});
    QSignalSpy read(&window, &ViewerWindow::readingsFinished);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    ASSERT_TRUE(read.wait(20000));
    ASSERT_EQ(window.tabs()->count(), 1);
    EXPECT_EQ(title(0), u"dropped.csv"_s);
    ASSERT_NE(tab(0)->log(), nullptr);
    EXPECT_EQ(tab(0)->log()->entry.scan.rows, 20u);
}
