#pragma once

class QAbstractItemDelegate;
class QListView;

// Sets a list up for rows its delegate paints whole (the clip list, the queue): no selection
// or editing of Qt's own, hover tracked, scrolled by the pixel, no focus and no frame.
void set_up_painted_list(QListView* list, QAbstractItemDelegate* delegate);
