#include "ui/kit/PaintedList.h"

#include <QAbstractItemDelegate>
#include <QListView>

void set_up_painted_list(QListView* list, QAbstractItemDelegate* delegate)
{
    list->setItemDelegate(delegate);
    list->setMouseTracking(true);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Keys go to the window's shortcuts, not to the list's own cursor.
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
}
