#pragma once

#include <QFlags>
#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

enum class Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

// Places children of one parent at their design bounds and, as the parent
// resizes, keeps each child's distance to the edges it is anchored to: anchored
// to both opposite edges it stretches, to neither it keeps its place.
class AnchorLayout final : public QObject {
public:
    // designSize: the parent's client size that the bounds were designed for.
    AnchorLayout(QWidget *parent, QSize designSize);

    void place(QWidget *child, QRect bounds, Anchors anchors);

private:
    struct Placement {
        QWidget *child;
        QRect bounds;
        Anchors anchors;
    };

    bool eventFilter(QObject *watched, QEvent *event) override;
    void apply(const Placement &placement) const;

    QWidget *m_parent;
    QSize m_designSize;
    std::vector<Placement> m_placements;
};
