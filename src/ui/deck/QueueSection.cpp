#include "ui/deck/QueueSection.h"

#include "core/Utf8Text.h"

#include "ui/deck/RunningTime.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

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

QLabel* plain_label(QWidget* parent, const QString& text, const QFont& font, const QString& colour)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet(label_style(colour));
    return l;
}

} // namespace

QueueSection::QueueSection(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("queue_frame"));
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
    queue_info = plain_label(header, QString(), ui_font(9), colour::QUIET);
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

    queue_list = new QScrollArea(this);
    queue_list->setObjectName(QStringLiteral("queue_list"));
    queue_list->setFixedHeight(80);
    queue_list->setWidgetResizable(true);
    queue_list->setFrameShape(QFrame::NoFrame);
    queue_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    queue_list->setStyleSheet(fill_style(QStringLiteral("QScrollArea"), colour::QUEUE_FRAME, 6));
    _rows_holder = new QWidget;
    _rows_holder->setObjectName(QStringLiteral("queue_rows"));
    _rows_holder->setStyleSheet(fill_style(QStringLiteral("QWidget#queue_rows"), colour::QUEUE_FRAME));
    _rows_layout = new QVBoxLayout(_rows_holder);
    _rows_layout->setContentsMargins(0, 0, 0, 0);
    _rows_layout->setSpacing(1);
    _rows_layout->addStretch(1);
    queue_list->setWidget(_rows_holder);
    layout->addWidget(queue_list);
}

void QueueSection::set_mode_look(bool on)
{
    queue_toggle->setText(on ? QStringLiteral("Queue ON") : QStringLiteral("Queue OFF"));
    queue_toggle->setStyleSheet(on ? button_style(colour::CURRENT, colour::CURRENT_HOVER, colour::CURRENT_TEXT, 6)
                                   : button_style(colour::BUTTON, colour::BUTTON_HOVER, colour::TEXT_DIM, 6));
}

QString QueueSection::row_name(const std::string& name)
{
    return QString::fromStdString(shown_name(name)).trimmed().left(30);
}

QString QueueSection::info_text(const std::vector<ClipEntry>& queue, int position)
{
    if (queue.empty())
        return QStringLiteral("Empty — click + to add clips");
    double total = 0;
    for (size_t i = static_cast<size_t>(std::max(position, 0)); i < queue.size(); ++i)
        total += parse_duration(queue[i].duration);
    auto secs = static_cast<long long>(std::floor(total));
    return QStringLiteral("%1/%2  •  %3m %4s remaining")
        .arg(position + 1)
        .arg(queue.size())
        .arg(secs / 60)
        .arg(secs % 60);
}

void QueueSection::render(const std::vector<ClipEntry>& queue, int position, bool mode, std::optional<int> selected,
                          const std::vector<bool>& missing)
{
    for (auto* row : queue_rows)
        delete row;
    queue_rows.clear();
    queue_buttons.clear();

    for (int i = 0; i < static_cast<int>(queue.size()); ++i) {
        const ClipEntry& entry = queue[static_cast<size_t>(i)];
        bool current = mode && i == position;
        bool next = mode && position >= 0 && i == position + 1;
        bool picked = selected == i;
        const QString& fill = current ? colour::QUEUE_ROW_CURRENT
            : next                    ? colour::QUEUE_ROW_NEXT
            : picked                  ? colour::QUEUE_ROW_PICKED
                                      : colour::QUEUE_ROW;
        const QString& number_colour = current ? colour::QUEUE_NUMBER_CURRENT
            : next                             ? colour::QUEUE_NUMBER_NEXT
                                               : colour::QUIET;
        const QString& name_colour = current ? colour::TEXT : colour::TEXT_SOFT;

        auto* row = new QFrame(_rows_holder);
        row->setObjectName(QStringLiteral("queue_row"));
        row->setStyleSheet(fill_style(QStringLiteral("QFrame#queue_row"), fill, 4));
        row->setProperty("state", current ? "current" : next ? "next" : picked ? "selected" : "plain");
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(4, 0, 4, 0);
        r->setSpacing(2);
        auto* number = plain_label(row, QStringLiteral("%1.").arg(i + 1), mono_font(10, true), number_colour);
        number->setFixedWidth(24);
        r->addWidget(number);
        if (current || next) {
            auto* marker
                = plain_label(row, current ? QStringLiteral("▶") : QStringLiteral("→"), ui_font(10), number_colour);
            marker->setObjectName(QStringLiteral("queue_marker"));
            marker->setFixedWidth(16);
            r->addWidget(marker);
        }
        auto* name = new QPushButton(row_name(entry.name), row);
        name->setObjectName(QStringLiteral("queue_name"));
        name->setFixedHeight(26);
        QFont name_font = ui_font(10);
        const bool gone = static_cast<size_t>(i) < missing.size() && missing[static_cast<size_t>(i)];
        name_font.setStrikeOut(gone);
        name->setFont(name_font);
        name->setProperty("missing", gone);
        name->setCursor(Qt::PointingHandCursor);
        name->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                           "border-radius: 4px; text-align: left; padding-left: 4px; }"
                                           "QPushButton:hover { background-color: %2; }")
                                .arg(name_colour, colour::ROW_HOVER));
        connect(name, &QPushButton::clicked, this, [this, i] {
            if (_callbacks.select)
                _callbacks.select(i);
        });
        r->addWidget(name, 1);
        QString duration = QString::fromStdString(entry.duration).trimmed();
        if (!duration.isEmpty() && duration != QLatin1String("00:00:00:00")) {
            auto* d = plain_label(row, duration, mono_font(9), colour::TEXT_MUTED);
            d->setFixedWidth(80);
            d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            r->addWidget(d);
        }
        auto* remove = new QPushButton(QStringLiteral("✕"), row);
        remove->setObjectName(QStringLiteral("queue_remove"));
        remove->setFixedSize(22, 22);
        remove->setFont(ui_font(10));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(bare_button_style(colour::REMOVE_TEXT, colour::REMOVE_HOVER, 4));
        connect(remove, &QPushButton::clicked, this, [this, i] {
            if (_callbacks.remove)
                _callbacks.remove(i);
        });
        r->addWidget(remove);
        _rows_layout->insertWidget(_rows_layout->count() - 1, row);
        queue_rows.push_back(row);
        queue_buttons.push_back(name);
    }
    queue_info->setText(info_text(queue, position));
}
