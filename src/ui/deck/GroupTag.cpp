/*
 * Shows which deck a follower follows and turns a left click into clicked(), without changing its
 * own look on the click. It starts hidden, and show_leader() fills it in without calling show().
 */
#include "ui/deck/GroupTag.h"

#include "ui/kit/Style.h"

#include <QMouseEvent>

GroupTag::GroupTag(QWidget* parent) : ElidedLabel(parent)
{
    setObjectName(QStringLiteral("group_tag"));
    setTextFormat(Qt::PlainText);
    setFont(ui_font(10, true));
    setCursor(Qt::PointingHandCursor);
    hide();
}

void GroupTag::show_leader(int leader, const QString& group_colour, bool detached)
{
    _detached = detached;
    const QString leader_name = QStringLiteral("Deck %1").arg(leader);
    setText(QStringLiteral("⛓ ") + leader_name);
    // Cut to its chain at the least: still a tag, its tooltip naming the leader.
    set_kept(QStringLiteral("⛓"));
    QFont look = font();
    look.setStrikeOut(detached);
    setFont(look);
    setStyleSheet(label_style(detached ? colour::GROUP_TAG_OUT : group_colour));
    setToolTip(detached ? QStringLiteral("Out of %1's group for now. Click to put it back.").arg(leader_name)
                        : QStringLiteral("Follows %1. Click to take it out of the group for now.").arg(leader_name));
}

void GroupTag::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the tag, so a press can be called off by moving the pointer
    // away before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    ElidedLabel::mouseReleaseEvent(event);
}
