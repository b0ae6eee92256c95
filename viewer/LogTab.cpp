#include "LogTab.h"

#include "LogReading.h"
#include "LogVerdict.h"
#include "RunFigures.h"

#include <QLabel>
#include <QVBoxLayout>

QString logHeaderText(const OpenedLog &log)
{
    const LogScan &scan = log.entry.scan;
    const std::string size = groupedDecimal(log.entry.bytes) +
                             (scan.inputGoesOn ? " bytes read, and more" : " bytes");
    const std::string rows =
        groupedDecimal(scan.rows) + (scan.rows == 1 ? " row" : " rows");
    return QString::fromStdString(log.entry.name + ", " + size + ", " + rows + "\n" +
                                  verdictText(scan));
}

LogTab::LogTab(QWidget *parent)
    : QWidget(parent), m_header(new QLabel(this)), m_message(new QLabel(this))
{
    m_header->setObjectName(QStringLiteral("LogHeader"));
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

void LogTab::showLog(const std::shared_ptr<const OpenedLog> &log)
{
    m_log = log;
    m_header->setText(logHeaderText(*log));
    if (log->entry.scan.statisticsRows == 0)
        m_message->setText(tr("No row could be read: nothing to show."));
    else
        m_message->clear();
}

void LogTab::showMessage(const QString &message)
{
    m_message->setText(message);
}
