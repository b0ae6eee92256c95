// A log's view in pellumax-view, headless: the keyboard's moves with the
// cursor's accessible text and what is said, the mouse, the readout between
// two cursors, the rows between them saved as a Log.csv, and the whole run's
// picture beside inspect's.
#include "Accessibility.h"
#include "FileText.h"
#include "InspectCommand.h"
#include "LogReading.h"
#include "LogTab.h"
#include "LogView.h"
#include "ModalWatcher.h"
#include "ScratchDirectory.h"
#include "UsableCpus.h"
#include "ViewPosition.h"
#include "ViewerWindow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <bitset>
#include <sstream>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

constexpr int kRows = 2000;
// Channel 3's extremes: a spike of one sample to full scale at rows 1234
// and 1700 (from 0), a dip to 0 at row 1500; row 1000 is damaged.
constexpr uint32_t kSpike = 1234;
constexpr uint32_t kSecondSpike = 1700;
constexpr uint32_t kDip = 1500;
constexpr uint32_t kDamaged = 1000;

int sampleOf(int channel, int row)
{
    if (channel == 3 && (row == int(kSpike) || row == int(kSecondSpike)))
        return 65535;
    if (channel == 3 && row == int(kDip))
        return 0;
    return 32768 + 1000 * channel + row % 100;
}

// The fixture's rows as lines without their line ends.
std::vector<std::string> fixtureLines()
{
    std::vector<std::string> lines;
    for (int row = 0; row < kRows; ++row) {
        std::string line;
        for (int channel = 0; channel < 16; ++channel) {
            if (channel > 0)
                line += ',';
            line += std::to_string(sampleOf(channel, row));
        }
        if (row == int(kDamaged))
            line[line.find(',')] = 'x';
        lines.push_back(line);
    }
    return lines;
}

std::string fixtureText()
{
    std::string text;
    for (const std::string &line : fixtureLines())
        text += line + "\r\n";
    return text;
}

class ViewerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile("spikes.csv", fixtureText());
        QSignalSpy read(&window, &ViewerWindow::readingsFinished);
        window.openFile(u"spikes.csv"_s);
        ASSERT_TRUE(read.wait(20000));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view = window.currentView();
        ASSERT_NE(view, nullptr);
        view->setFocus();
        showFixture();
    }
    // The fixture's rows across the view; it opens on a whole run's 28.8 s.
    void showFixture()
    {
        view->showRows(0, kRows);
        QCoreApplication::processEvents();
    }
    void moveTo(uint32_t row)
    {
        view->setCursorRow(row);
        QCoreApplication::processEvents();
    }

    void press(const QString &keys)
    {
        // Each key on its own, as a user presses them: what it says is said
        // before the next.
        for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
            QTest::keySequence(view, QKeySequence(key));
            QCoreApplication::processEvents();
        }
    }
    // What was said last, once the event loop has passed it on.
    QString said() const
    {
        QCoreApplication::processEvents();
        return window.announcer()->message();
    }
    QString readout() const
    {
        return qobject_cast<LogTab *>(window.tabs()->currentWidget())->readout()->toPlainText();
    }
    QString accessibleDescription() const
    {
        return QAccessible::queryAccessibleInterface(view)->text(QAccessible::Description);
    }

    ScratchDirectory scratch;
    ViewerWindow window;
    LogView *view = nullptr;
};

} // namespace

// Keys pressed from the start of the whole log, and where the cursor ends;
// each move is said as the cursor's text, which is the view's description.
TEST_F(ViewerViewTest, KeysMoveTheCursorAndSayWhereItIs)
{
    const struct {
        const char *name;
        QString keys;
        uint32_t row;
        int channel;
        QString text;
    } cases[] = {
        {"End", u"End"_s, kRows - 1, 0, u"Ch 0, 0.064 s, row 2,000: 0.015 V"_s},
        {"Home after End", u"End Home"_s, 0, 0, u"Ch 0, 0.000 s, row 1: 0.000 V"_s},
        {"Down to Ch 3", u"Down Down Down"_s, 0, 3, u"Ch 3, 0.000 s, row 1: 0.458 V"_s},
        {"Up stops at Ch 0", u"Down Up Up"_s, 0, 0, u"Ch 0, 0.000 s, row 1: 0.000 V"_s},
        {"next maximum", u"Down Down Down X"_s, kSpike, 3, u"Ch 3, 0.039 s, row 1,235: 5.000 V"_s},
        {"the maximum after it", u"Down Down Down X X"_s, kSecondSpike, 3,
         u"Ch 3, 0.054 s, row 1,701: 5.000 V"_s},
        {"previous maximum", u"Down Down Down X X Shift+X"_s, kSpike, 3,
         u"Ch 3, 0.039 s, row 1,235: 5.000 V"_s},
        {"next minimum", u"Down Down Down M"_s, kDip, 3, u"Ch 3, 0.048 s, row 1,501: -5.000 V"_s},
        {"saturated samples in turn", u"Down Down Down S S"_s, kDip, 3,
         u"Ch 3, 0.048 s, row 1,501: -5.000 V"_s},
        {"previous saturated from the end", u"Down Down Down End Shift+S"_s, kSecondSpike, 3,
         u"Ch 3, 0.054 s, row 1,701: 5.000 V"_s},
        {"next fault: the damaged row", u"N"_s, kDamaged, 0,
         u"Ch 0, 0.032 s, row 1,001: damaged row"_s},
        {"previous fault from the end", u"End Shift+N"_s, kDamaged, 0,
         u"Ch 0, 0.032 s, row 1,001: damaged row"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        showFixture();
        press(u"Home"_s);
        while (view->position().channel() > 0)
            press(u"Up"_s);
        press(c.keys);
        EXPECT_EQ(view->position().cursor(), c.row);
        EXPECT_EQ(view->position().channel(), c.channel);
        EXPECT_EQ(view->cursorText(), c.text);
        EXPECT_EQ(accessibleDescription(), c.text);
        EXPECT_EQ(said(), c.text);
        EXPECT_TRUE(readout().startsWith(c.text + u'\n')) << readout().toStdString();
    }
}

// Left and Right step a pixel column of the whole log, and a sample once
// single samples are drawn; Shift with them pans a tenth of the view, + and -
// zoom about the cursor, 0 shows the whole log again.
TEST_F(ViewerViewTest, StepsByAColumnOrASampleAndZoomsAboutTheCursor)
{
    press(u"Home"_s);
    const ViewPosition &at = view->position();
    ASSERT_FALSE(at.singleSamples());
    press(u"Right"_s);
    EXPECT_EQ(at.columnOf(at.cursor()), 1);
    EXPECT_EQ(at.columnOf(at.cursor() - 1), 0);
    press(u"Right Right Left"_s);
    EXPECT_EQ(at.columnOf(at.cursor()), 2);

    // Closer and closer about the first row: the cursor stays on it.
    press(u"Home + + + + + + + + + +"_s);
    EXPECT_EQ(at.cursor(), 0u);
    EXPECT_EQ(at.span(), ViewPosition::kFewestRows);
    showFixture();

    // Closer about the cursor: the cursor keeps its place on screen.
    press(u"End"_s);
    for (int k = 0; k < 3; ++k)
        press(u"Left"_s);
    const uint32_t cursor = at.cursor();
    const double x = (cursor + 0.5 - at.first()) / at.rowsPerColumn();
    press(u"+ +"_s);
    EXPECT_DOUBLE_EQ(at.span(), kRows / 4.0);
    EXPECT_EQ(at.cursor(), cursor);
    EXPECT_NEAR((cursor + 0.5 - at.first()) / at.rowsPerColumn(), x, 1e-6);
    press(u"+ + +"_s);
    ASSERT_TRUE(at.singleSamples());
    press(u"Left"_s);
    EXPECT_EQ(at.cursor(), cursor - 1);
    press(u"Right Right"_s);
    EXPECT_EQ(at.cursor(), cursor + 1);

    // Shift+Left pans a tenth of the view; the cursor stays on screen.
    const double first = at.first();
    press(u"Shift+Left"_s);
    EXPECT_NEAR(at.first(), first - at.span() / 10, 1e-6);
    EXPECT_GE(at.cursor(), at.first());
    EXPECT_LT(at.cursor(), at.first() + at.span());
    press(u"- -"_s);
    EXPECT_DOUBLE_EQ(at.span(), kRows / 8.0);
    // The whole run: its 28.8 s, of which the fixture fills the start.
    press(u"0"_s);
    EXPECT_TRUE(at.wholeRun());
    EXPECT_DOUBLE_EQ(at.span(), 900000);
}

// + and - one by one from a view, the cursor on the damaged row: after each
// the cursor's line stays in its column of pixels, the closest zoom included.
// Each case stays clear of zooming out past the run's start, where the view
// cannot keep the cursor's place.
TEST_F(ViewerViewTest, PlusAndMinusKeepTheCursorsColumn)
{
    struct Case {
        const char *name;
        bool wholeRun; // the whole run's 28.8 s, else the fixture's rows
        QString keys;
        bool closest; // reaches the closest zoom on the way
    };
    const QString closer = u"+ "_s.repeated(17);
    const QString farther = u"- "_s.repeated(17);
    const Case cases[] = {
        {"whole run, closer", true, u"+ + +"_s, false},
        {"whole run, to the closest and back", true, closer + farther, true},
        {"fixture, closer and farther", false, u"+ + - + - -"_s, false},
        {"fixture, to the closest and back", false, u"+ + + + + + + + + - - - - - -"_s, true},
    };
    const ViewPosition &at = view->position();
    const auto column = [&] { return ViewLayout(view->view()).xOfRow(at.cursor() + 0.5); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wholeRun)
            press(u"0"_s);
        else
            showFixture();
        press(u"Home n"_s);
        ASSERT_EQ(at.cursor(), kDamaged);
        const double x = column();
        bool closest = false;
        for (const QString &key : c.keys.split(u' ', Qt::SkipEmptyParts)) {
            press(key);
            SCOPED_TRACE(key.toStdString() + " to a span of " + std::to_string(at.span()));
            closest = closest || at.span() == ViewPosition::kFewestRows;
            EXPECT_EQ(at.cursor(), kDamaged);
            EXPECT_NEAR(column(), x, 1.0);
        }
        EXPECT_EQ(closest, c.closest);
    }
}

// The wheel zooms about the pointer, a drag pans by the pixels dragged, a
// drag with Shift shows the rows it spanned, a click puts the cursor on the
// row and channel under it.
TEST_F(ViewerViewTest, TheMouseZoomsPansAndSetsTheCursor)
{
    const ViewPosition &at = view->position();
    const ViewLayout layout(view->view());
    const QRect plot = layout.plot();
    const QPointF middle(plot.left() + plot.width() / 3.0, plot.center().y());
    const double rowUnder = layout.rowAt(middle.x());
    QWheelEvent wheel(middle, view->mapToGlobal(middle), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(at.span(), kRows * 0.64, 1e-6);
    EXPECT_NEAR(ViewLayout(view->view()).rowAt(middle.x()), rowUnder, 1e-6);

    const auto mouse = [&](QEvent::Type type, QPointF point, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, point, view->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          modifiers);
        QCoreApplication::sendEvent(view, &event);
    };
    const double first = at.first();
    // Dragged to the left: later rows come into view.
    mouse(QEvent::MouseButtonPress, middle);
    mouse(QEvent::MouseMove, middle - QPointF(40, 0));
    mouse(QEvent::MouseMove, middle - QPointF(100, 0));
    mouse(QEvent::MouseButtonRelease, middle - QPointF(100, 0));
    EXPECT_NEAR(at.first(), first + 100 * at.rowsPerColumn(), 1e-6);

    const ViewLayout before(view->view());
    const double from = before.rowAt(plot.left() + 200);
    const double to = before.rowAt(plot.left() + 500);
    mouse(QEvent::MouseButtonPress, QPointF(plot.left() + 200, middle.y()), Qt::ShiftModifier);
    mouse(QEvent::MouseMove, QPointF(plot.left() + 350, middle.y()), Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, QPointF(plot.left() + 500, middle.y()), Qt::ShiftModifier);
    EXPECT_NEAR(at.first(), from, 1e-6);
    EXPECT_NEAR(at.span(), to - from, 1e-6);

    const QRect strip = *ViewLayout(view->view()).strip(5);
    const QPointF click(plot.left() + 10.5, strip.center().y());
    const double row = ViewLayout(view->view()).rowAt(click.x());
    mouse(QEvent::MouseButtonPress, click);
    mouse(QEvent::MouseButtonRelease, click);
    EXPECT_EQ(view->position().channel(), 5);
    EXPECT_EQ(view->position().cursor(), uint32_t(std::floor(row + 0.5 * at.rowsPerColumn())));
}

// Space sets the second cursor; the readout then gives the span between the
// cursors and each channel's figures over it, as inspect gives them for a
// file of those rows; Ctrl+C copies the readout; the rows between the
// cursors are saved as a Log.csv of them, without the damaged one.
TEST_F(ViewerViewTest, MeasuresAndSavesTheRowsBetweenTheCursors)
{
    moveTo(990);
    press(u"Space"_s);
    EXPECT_EQ(said(), u"Second cursor at 0.032 s, row 991"_s);
    moveTo(1010);
    const QStringList lines = readout().split(u'\n');
    ASSERT_GE(lines.size(), 19);
    EXPECT_EQ(lines[0], view->cursorText());
    EXPECT_EQ(lines[1], u"Second cursor: 0.032 s, row 991; Δt 640 µs, 1/Δt 1.562 kHz; 20 rows with "
                        u"samples between them"_s);
    press(u"Ctrl+C"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), readout());

    // The same rows as a file of their own, for inspect.
    const std::vector<std::string> all = fixtureLines();
    std::string between;
    for (int row = 990; row <= 1010; ++row)
        if (row != int(kDamaged))
            between += all[std::size_t(row)] + "\r\n";
    writeFile("between.csv", between);
    std::ostringstream out;
    std::ostringstream err;
    inspectCommand({"between.csv"}, out, err);
    const std::string text = out.str();
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        // inspect's line: "Ch 3      -2.0100    1.0100   -0.4914    1.0593     0.00 %"
        const std::string name = "Ch " + std::to_string(channel) + " ";
        const auto at = text.find("\n" + name);
        ASSERT_NE(at, std::string::npos) << text;
        std::istringstream figures(text.substr(at + 1 + name.size()));
        std::string minimum, maximum, mean, rms;
        figures >> minimum >> maximum >> mean >> rms;
        const QStringList shown = lines[3 + channel].simplified().split(u' ');
        ASSERT_EQ(shown.size(), 8) << lines[3 + channel].toStdString();
        EXPECT_EQ(shown[4].toStdString(), minimum);
        EXPECT_EQ(shown[5].toStdString(), maximum);
        EXPECT_EQ(shown[6].toStdString(), mean);
        EXPECT_EQ(shown[7].toStdString(), rms);
    }

    // Saved as the File menu's entry saves them once the file is chosen.
    const std::string saved = (scratch.path() / "saved.csv").string();
    window.saveRowsBetweenCursors(QString::fromStdString(saved));
    EXPECT_EQ(fileText(saved), between);
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
              "20 rows saved to " + saved + "; 1 damaged row left out.");
}

// Without a second cursor nothing is saved, and the message says why.
TEST_F(ViewerViewTest, RowsAreSavedOnlyBetweenTwoCursors)
{
    ModalWatcher<QFileDialog> dialog([](QFileDialog &box) { box.reject(); });
    window.action(u"SaveRows"_s)->trigger();
    EXPECT_FALSE(dialog.acted());
    EXPECT_EQ(said(), u"Set the second cursor first (Space): the rows between the two cursors are "
                      u"saved."_s);
}

// The view of the whole log saved as a PNG is inspect's picture of the file.
TEST_F(ViewerViewTest, TheWholeRunsPictureIsInspects)
{
    press(u"+ + Right H"_s); // cursors, a hidden channel: none of it in the whole run's picture
    press(u"0 Shift+H"_s);
    const std::string saved = (scratch.path() / "view.png").string();
    window.saveViewPicture(QString::fromStdString(saved));
    EXPECT_EQ(said().toStdString(), "The view is saved as " + saved + ".");
    std::ostringstream out;
    std::ostringstream err;
    inspectCommand({"spikes.csv", "--png", "inspect.png"}, out, err);
    ASSERT_EQ(err.str(), "");
    const std::string picture = fileText("inspect.png");
    ASSERT_GT(picture.size(), 1000u);
    EXPECT_TRUE(fileText(saved) == picture) << "the saved view differs from inspect's picture";
    EXPECT_EQ(QImage(QString::fromStdString(saved)).size(), kStillSize);
}

// Hidden channels are skipped by Up and Down, the last one shown stays, I
// says the cursor's channel over the span in view.
TEST_F(ViewerViewTest, HiddenChannelsAndTheSummaryOfTheView)
{
    press(u"Down H"_s);
    EXPECT_FALSE(view->isShown(1));
    EXPECT_EQ(view->position().channel(), 2);
    press(u"Up"_s);
    EXPECT_EQ(view->position().channel(), 0);
    press(u"Down"_s);
    EXPECT_EQ(view->position().channel(), 2);
    for (int k = 0; k < 16; ++k)
        press(u"H"_s);
    EXPECT_EQ(view->view().shown.count(), 1u);
    press(u"Shift+H"_s);
    EXPECT_EQ(view->view().shown.count(), 16u);

    // A fits the cursor's strip to what is in view and back, Shift+A all of them.
    const int channel = view->position().channel();
    press(u"A"_s);
    EXPECT_EQ(view->view().fitted, std::bitset<16>().set(std::size_t(channel)));
    press(u"A"_s);
    EXPECT_TRUE(view->view().fitted.none());
    press(u"A Shift+A"_s);
    EXPECT_TRUE(view->view().fitted.all());
    press(u"Shift+A"_s);
    EXPECT_TRUE(view->view().fitted.none());

    showFixture();
    press(u"Home"_s);
    while (view->position().channel() != 3)
        press(view->position().channel() < 3 ? u"Down"_s : u"Up"_s);
    press(u"I"_s);
    EXPECT_EQ(said(),
              u"Ch 3, 0.000 s to 0.064 s: minimum -5.000 V, maximum 5.000 V, mean 0.467 V"_s);
}

// A file's first drawing is begun on another thread as the window is shown:
// the first paint shows the view as it is then, whether it changed after
// that drawing began or not, as a drawing made anew shows it.
TEST(ViewerFirstPaintTest, ShowsTheViewAsItIsWhenPainted)
{
    ScratchDirectory scratch;
    writeFile("spikes.csv", fixtureText());
    const struct {
        const char *name;
        bool zoomedMeanwhile;
    } cases[] = {{"as the window is shown", false}, {"zoomed before the first paint", true}};
    for (const auto &c : cases) {
        ViewerWindow window;
        QSignalSpy read(&window, &ViewerWindow::readingsFinished);
        window.openFile(u"spikes.csv"_s);
        ASSERT_TRUE(read.wait(20000)) << c.name;
        window.show(); // lays the view out, which asks for its first drawing
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // and begins it
        LogView *view = window.currentView();
        ASSERT_NE(view, nullptr) << c.name;
        if (c.zoomedMeanwhile)
            view->showRows(0, kRows);
        const QImage first = view->grab().toImage();
        view->setShown(0, true); // changes nothing but draws anew
        const QImage again = view->grab().toImage();
        EXPECT_EQ(view->drawings(), 2) << c.name;
        // Drawn on another thread where there is a CPU for it, unless zoomed meanwhile.
        EXPECT_EQ(view->drawingsAhead(), !c.zoomedMeanwhile && usableCpus() > 1 ? 1 : 0) << c.name;
        EXPECT_TRUE(first == again) << c.name;
    }
}

// The user's decimal symbol in every number of the cursor's text and readout.
// The whole run at any width, though a column's rows times the columns may
// round short of the run; a row less is not the whole run.
TEST(ViewPositionTest, TheWholeRunAtAnyWidth)
{
    for (const int columns : {1, 105, 155, 1000, 1198, 1226, 1999}) {
        ViewPosition position(kRowsPerRun, 100);
        position.setColumns(columns);
        position.showWhole();
        EXPECT_TRUE(position.wholeRun()) << columns << " columns";
        position.showSpan(0, kRowsPerRun - 1);
        EXPECT_FALSE(position.wholeRun()) << columns << " columns, a row short";
    }
}

TEST(ViewerDecimalSymbol, NumbersWithTheUsersDecimalSymbol)
{
    auto log = std::make_shared<OpenedLog>();
    log->summary.emplace();
    const std::vector<uint16_t> row(16, 40000);
    for (int k = 0; k < 500; ++k)
        log->summary->appendRows(row);
    log->entry.scan.rows = 500;
    LogView view(log, ",");
    view.resize(1000, 600);
    view.setCursorRow(400);
    EXPECT_EQ(view.cursorText(), u"Ch 0, 0,013 s, row 401: 1,104 V"_s);
}
