#pragma once

#include <QCheckBox>

// A check box that stays as it is shown: no click, key or screen reader's
// action ticks it. Qt lets no one tick a check box that is not checkable, but
// presents one to assistive technology as a push button; the accessible
// interface of this class keeps it a check box. Its access key, which would
// click it without moving the focus, takes the focus to it instead: a click
// changes nothing to see.
class UntickableCheckBox final : public QCheckBox {
    Q_OBJECT

public:
    // Without a text: Qt asks for the accessible interface as the text is
    // set, which during construction would find the base class's.
    explicit UntickableCheckBox(QWidget *parent);

protected:
    bool event(QEvent *event) override;
};
