/*
 * Computes every child's geometry afresh from its design bounds and the parent's growth since the
 * design size, not from its current geometry, so repeated resizes add up no error.
 */
#include "Anchors.h"

#include <QEvent>
#include <QWidget>

AnchorLayout::AnchorLayout(QWidget *parent, QSize designSize)
    : QObject(parent), m_parent(parent), m_designSize(designSize)
{
    parent->installEventFilter(this);
}

void AnchorLayout::place(QWidget *child, QRect bounds, Anchors anchors)
{
    m_placements.push_back({child, bounds, anchors});
    // Applied at once, since the parent may already differ from its design size.
    apply(m_placements.back());
}

bool AnchorLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_parent && event->type() == QEvent::Resize) {
        for (const Placement &placement : m_placements)
            apply(placement);
    }
    // False lets the parent still handle its own resize.
    return false;
}

namespace {
// One axis: the start and length of a child whose parent grew by `growth`.
std::pair<int, int> follow(int start, int length, int growth, bool nearEdge, bool farEdge)
{
    // With growth 30, start 10 and length 50 become 10 and 80 here, but 40 and 50 with the far
    // edge alone.
    if (nearEdge && farEdge)
        return {start, length + growth};
    if (farEdge)
        return {start + growth, length};
    return {start, length};
}
} // namespace

void AnchorLayout::apply(const Placement &p) const
{
    // Negative while the parent is smaller than designed, which narrows stretched children.
    const QSize growth = m_parent->size() - m_designSize;
    const auto [x, width] = follow(p.bounds.x(), p.bounds.width(), growth.width(),
                                   p.anchors & Anchor::Left, p.anchors & Anchor::Right);
    const auto [y, height] = follow(p.bounds.y(), p.bounds.height(), growth.height(),
                                    p.anchors & Anchor::Top, p.anchors & Anchor::Bottom);
    p.child->setGeometry(x, y, width, height);
}
