/*
 * Builds the queue's frame with its header line and list, and hands clicks on the rows to the
 * callbacks. The list's two signals are connected here, while the toggle, move and clear buttons
 * are only created and styled. On each render the queue goes into the model, and the info line is
 * then written from the model's remaining time.
 */
#include "ui/deck/QueueSection.h"

#include "ui/deck/QueueListModel.h"
#include "ui/deck/QueueListView.h"
#include "ui/deck/RunningTime.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The height matches the queue toggle's 24 pixels, so the header's buttons line up. The parent
// owns the button.
QPushButton* small_button(QWidget* parent, const char* name, const QString& text, int w, int font_size,
                          const QString& text_colour = colour::TEXT)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(w, 24);
    b->setFont(ui_font(font_size));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(button_style(colour::BUTTON, colour::BUTTON_HOVER, text_colour, 6));
    return b;
}

} // namespace

QueueSection::QueueSection(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("queue_frame"));
    // The selector names this one frame because a QLabel is a QFrame too: a bare QFrame rule would
    // also reach labels inside. It has to match the object name set above.
    setStyleSheet(fill_style(QStringLiteral("QFrame#queue_frame"), colour::QUEUE_FRAME, 10));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    queue_toggle = new QPushButton(header);
    queue_toggle->setObjectName(QStringLiteral("queue_toggle"));
    queue_toggle->setFixedSize(90, 24);
    queue_toggle->setFont(ui_font(10, true));
    queue_toggle->setCursor(Qt::PointingHandCursor);
    set_mode_look(false);
    // The line gives way first on a narrow panel: the buttons beside it stay whole.
    queue_info = new ElidedLabel(header);
    queue_info->setFont(ui_font(9));
    queue_info->setStyleSheet(label_style(colour::QUIET));
    queue_info->setObjectName(QStringLiteral("queue_info"));
    up_btn = small_button(header, "queue_up_btn", QStringLiteral("▲"), 28, 11);
    down_btn = small_button(header, "queue_down_btn", QStringLiteral("▼"), 28, 11);
    clear_btn = small_button(header, "queue_clear_btn", QStringLiteral("Clear"), 50, 9, colour::CLEAR_QUEUE_TEXT);
    row->addWidget(queue_toggle);
    row->addWidget(queue_info, 1);
    row->addWidget(up_btn);
    row->addWidget(down_btn);
    row->addWidget(clear_btn);
    layout->addWidget(header);

    queue_model = new QueueListModel(this);
    queue_list = new QueueListView(this);
    queue_list->setObjectName(QStringLiteral("queue_list"));
    // With rows of 27 pixels including the gap, this shows just under three of them; a longer
    // queue scrolls.
    queue_list->setFixedHeight(80);
    queue_list->setStyleSheet(fill_style(QStringLiteral("QListView"), colour::QUEUE_FRAME, 6));
    queue_list->set_queue_model(queue_model);
    // The callbacks are looked up at each click, so set_callbacks may run after construction or
    // replace them later. An unset one makes the click do nothing.
    connect(queue_list, &QueueListView::row_clicked, this, [this](int row) {
        if (_callbacks.select)
            _callbacks.select(row);
    });
    connect(queue_list, &QueueListView::remove_clicked, this, [this](int row) {
        if (_callbacks.remove)
            _callbacks.remove(row);
    });
    layout->addWidget(queue_list);
}

void QueueSection::set_mode_look(bool on)
{
    queue_toggle->setText(on ? QStringLiteral("Queue ON") : QStringLiteral("Queue OFF"));
    queue_toggle->setStyleSheet(on ? button_style(colour::CURRENT, colour::CURRENT_HOVER, colour::CURRENT_TEXT, 6)
                                   : button_style(colour::BUTTON, colour::BUTTON_HOVER, colour::TEXT_DIM, 6));
}

QString QueueSection::info_text(const std::vector<ClipEntry>& queue, int position)
{
    double total = 0;
    // A position of -1 must be raised to 0 before the cast, or it becomes a huge index and nothing
    // is summed. With three entries of 10 seconds, position 1 gives 20; a position past the end
    // gives 0.
    for (size_t i = static_cast<size_t>(std::max(position, 0)); i < queue.size(); ++i)
        total += parse_duration(queue[i].duration);
    return info_text(static_cast<int>(queue.size()), position, total);
}

QString QueueSection::info_text(int count, int position, double remaining_seconds)
{
    if (count == 0)
        return QStringLiteral("Empty — click + to add clips");
    // Fractions are dropped and minutes never roll over into hours: 125.9 seconds reads "2m 5s"
    // and 3700 reads "61m 40s". Positions count from 0, so position 1 of 5 shows "2/5", and -1
    // shows "0/5".
    auto secs = static_cast<long long>(std::floor(remaining_seconds));
    return QStringLiteral("%1/%2  •  %3m %4s remaining").arg(position + 1).arg(count).arg(secs / 60).arg(secs % 60);
}

void QueueSection::render(const std::vector<ClipEntry>& queue, int position, bool mode, std::optional<int> selected)
{
    // The sync must come first: the next line asks the model for the remaining time, which would
    // otherwise be that of the previous queue.
    queue_model->sync(queue, position, mode, selected);
    queue_info->setText(info_text(static_cast<int>(queue.size()), position, queue_model->remaining_seconds(position)));
}

void QueueSection::set_deck_clips(const std::vector<ClipEntry>& clips)
{
    queue_model->set_deck_clips(clips);
}
