#pragma once

#include <QString>
#include <QWidget>

class QListWidget;
struct OpenedLog;

// The members of an archive beyond those opened at once, each with its
// verdict; activating one (Return, a double click) asks for it in a tab.
class MemberList final : public QWidget {
    Q_OBJECT

public:
    // archive: as the input was named; shownArchive: as the window shows it.
    MemberList(const QString &archive, const QString &shownArchive, QWidget *parent = nullptr);

    // index: the member's place among the archive's logs.
    void addMember(int index, const OpenedLog &log);

    const QString &archive() const { return m_archive; }
    QListWidget *list() const { return m_list; }

signals:
    void memberChosen(int index);

private:
    const QString m_archive;
    QListWidget *m_list;
};
