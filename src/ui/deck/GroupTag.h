#pragma once

#include "ui/kit/ElidedLabel.h"

class QMouseEvent;

// "⛓ Deck 1" beside a follower's name: the deck it follows, in the group's colour. Struck
// through and dimmed while the deck is taken out of its group. A click asks to take it out
// or put it back; the owner of the groups decides and shows the result. On a narrow panel it
// gives way to the deck's name and state; its tooltip names the leader all the same.
class GroupTag : public ElidedLabel {
    Q_OBJECT
public:
    explicit GroupTag(QWidget* parent);

    void show_leader(int leader, const QString& group_colour, bool detached);
    bool shows_detached() const { return _detached; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _detached = false;
};
