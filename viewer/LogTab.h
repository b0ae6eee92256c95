#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <string>

struct OpenedLog;
class LogView;
class QLabel;
class QPlainTextEdit;

// A tab's page: its header (the log's name and size, the verdict and first
// fault, as inspect gives them) above the log's view and its readout, or a
// message where there is nothing to view.
class LogTab final : public QWidget {
    Q_OBJECT

public:
    explicit LogTab(QWidget *parent = nullptr);

    void showReading(const QString &name);
    // decimalSymbol: the user's, for the numbers of the view.
    void showLog(const std::shared_ptr<const OpenedLog> &log, const std::string &decimalSymbol);
    void showMessage(const QString &message);

    QLabel *header() const { return m_header; }
    QLabel *message() const { return m_message; }
    // Nothing until a log with rows is shown.
    LogView *view() const { return m_view; }
    QPlainTextEdit *readout() const { return m_readout; }
    const std::shared_ptr<const OpenedLog> &log() const { return m_log; }

private:
    QLabel *m_header;
    QLabel *m_message;
    LogView *m_view = nullptr;
    QPlainTextEdit *m_readout = nullptr;
    std::shared_ptr<const OpenedLog> m_log;
};

// The header's text of a log: "NAME, 82,936,893 bytes, 900,000 rows" and the verdict.
QString logHeaderText(const OpenedLog &log);
