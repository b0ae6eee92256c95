/*
 * A tab starts as a header above a centred message and, once a log with rows arrives, hides the
 * message and puts a splitter with the signal view and its text readout in its place. The view
 * announces each change through readoutChanged, and the tab then fetches the whole text again. The
 * log is shared with the view, so it lives as long as either needs it.
 */
#include "LogTab.h"

#include "EscapedText.h"
#include "LogReading.h"
#include "LogVerdict.h"
#include "RunFigures.h"

#include "LogView.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Lines of the readout in view below the signals; it scrolls for the rest.
constexpr int kReadoutLines = 8;

} // namespace

QString logHeaderText(const OpenedLog &log)
{
    const LogScan &scan = log.entry.scan;
    const std::string size =
        groupedDecimal(log.entry.bytes) + (scan.inputGoesOn ? " bytes read, and the input goes on" : " bytes");
    const std::string rows = groupedDecimal(scan.rows) + (scan.rows == 1 ? " row" : " rows");
    return QString::fromStdString(escapedText(log.entry.name) + ", " + size + ", " + rows + "\n" +
                                  verdictText(scan));
}

LogTab::LogTab(QWidget *parent)
    : QWidget(parent), m_header(new QLabel(this)), m_message(new QLabel(this))
{
    m_header->setObjectName(QStringLiteral("LogHeader"));
    // Plain text, as a label would otherwise take markup in a log's name for formatting.
    m_header->setTextFormat(Qt::PlainText);
    m_header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setObjectName(QStringLiteral("LogMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_message, 1);
}

void LogTab::showReading(const QString &name)
{
    m_header->setText(name);
    m_message->setText(tr("Reading %1 …").arg(name));
}

void LogTab::showLog(const std::shared_ptr<const OpenedLog> &log, const std::string &decimalSymbol)
{
    m_log = log;
    m_header->setText(logHeaderText(*log));
    // The view needs at least one row to put its cursor on, so a log without rows keeps the
    // message and view() stays null.
    if (!log->summary || log->summary->rows() == 0) {
        m_message->setText(tr("No row could be read: nothing to show."));
        return;
    }
    m_message->hide();
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    m_view = new LogView(log, decimalSymbol, split);
    m_readout = new QPlainTextEdit(split);
    m_readout->setObjectName(QStringLiteral("Readout"));
    m_readout->setAccessibleName(tr("Readout"));
    m_readout->setReadOnly(true);
    m_readout->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_readout->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_readout->setMinimumHeight(m_readout->fontMetrics().lineSpacing() * 3);
    split->addWidget(m_view);
    split->addWidget(m_readout);
    split->setStretchFactor(0, 1);
    // The view asks for far more than it needs and the readout for eight lines and 12 pixels, 140
    // with a line spacing of 16; the stretch factor gives later growth to the view.
    split->setSizes({10000, m_readout->fontMetrics().lineSpacing() * kReadoutLines + 12});
    static_cast<QVBoxLayout *>(layout())->addWidget(split, 1);
    const auto showReadout = [this] {
        // setPlainText scrolls back to the top, which would lose the reader's place at every
        // cursor step.
        const int scrolled = m_readout->verticalScrollBar()->value();
        m_readout->setPlainText(m_view->readoutText());
        m_readout->verticalScrollBar()->setValue(scrolled);
    };
    connect(m_view, &LogView::readoutChanged, this, showReadout);
    // The view's constructor emitted its first change before the connection existed, so the first
    // text is fetched by hand.
    showReadout();
    setFocusProxy(m_view);
}

void LogTab::showMessage(const QString &message)
{
    m_message->setText(message);
}
