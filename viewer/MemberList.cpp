/*
 * Lists an archive's further logs one per row and turns the activation of a row into memberChosen
 * with the index that addMember stored in it.
 */
#include "MemberList.h"

#include "EscapedText.h"
#include "LogReading.h"
#include "LogVerdict.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

MemberList::MemberList(const QString &archive, const QString &shownArchive, QWidget *parent)
    : QWidget(parent), m_archive(archive), m_list(new QListWidget(this))
{
    auto *caption = new QLabel(
        tr("More logs in %1. Open one with Return or a double click:").arg(shownArchive), this);
    // Keeps a name with markup characters, such as "<b>", from being rendered as rich text.
    caption->setTextFormat(Qt::PlainText);
    caption->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("MemberList"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { emit memberChosen(item->data(Qt::UserRole).toInt()); });
    // Focus given to this widget lands on the list, so its keys work at once.
    setFocusProxy(m_list);
}

void MemberList::addMember(int index, const OpenedLog &log)
{
    auto *item = new QListWidgetItem(
        QString::fromStdString(escapedText(log.entry.name) + ": " + verdictText(log.entry.scan)),
        m_list);
    // The row number won't do: a first row added with index 20 must emit 20, not 0.
    item->setData(Qt::UserRole, index);
    // Only the first member added becomes current; later ones leave the user's place alone.
    if (!m_list->currentItem())
        m_list->setCurrentItem(item);
}
