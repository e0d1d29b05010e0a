/*
 * Lays out the transport controls: the status line, the play mode button and two centred rows of
 * buttons. It sets starting looks only and connects no clicks. The buttons share one factory,
 * which gives them their icon and their two widths.
 */
#include "ui/deck/TransportSection.h"

#include "ui/kit/CompactButton.h"
#include "ui/kit/Style.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Full width shows the word beside the symbol; a narrow panel keeps the symbols alone.
constexpr int FULL_WIDTH = 78;
// The lower row's four buttons with their gaps of 4 need 324 pixels at full width and 172 with
// symbols alone.
constexpr int ICON_WIDTH = 40;

CompactButton* transport_button(QWidget* parent, const char* name, const QString& text, const QString& fill,
                                const QString& hover, const std::map<std::string, QPixmap>& icons,
                                const std::string& key, bool icon_right)
{
    auto* button = new CompactButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedHeight(38);
    button->setFont(ui_font(10, true));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(button_style(fill, hover, colour::TEXT, 8));
    // A missing or null pixmap leaves the button with its text alone, in the normal direction.
    if (auto it = icons.find(key); it != icons.end() && !it->second.isNull()) {
        button->setIcon(QIcon(it->second));
        button->setIconSize(QSize(20, 20));
        // Qt draws a button's icon before its text; mirrored, the icon comes after it.
        if (icon_right)
            button->setLayoutDirection(Qt::RightToLeft);
    }
    button->set_widths(FULL_WIDTH, ICON_WIDTH);
    return button;
}

} // namespace

TransportSection::TransportSection(QWidget* parent, const std::map<std::string, QPixmap>& icons) : QFrame(parent)
{
    setObjectName(QStringLiteral("transport_frame"));
    // Limited to this frame by its object name, since the status label is a QFrame as well.
    setStyleSheet(fill_style(QStringLiteral("QFrame#transport_frame"), colour::TRANSPORT_FRAME, 10));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    transport_status = new QLabel(QStringLiteral("STOPPED"), this);
    transport_status->setObjectName(QStringLiteral("transport_status"));
    transport_status->setTextFormat(Qt::PlainText);
    transport_status->setFont(mono_font(9, true));
    transport_status->setStyleSheet(label_style(colour::QUIET));
    transport_status->setAlignment(Qt::AlignCenter);
    layout->addWidget(transport_status);

    play_mode_btn = new QPushButton(this);
    play_mode_btn->setObjectName(QStringLiteral("play_mode_btn"));
    play_mode_btn->setFixedSize(140, 22);
    play_mode_btn->setFont(ui_font(9, true));
    play_mode_btn->setCursor(Qt::PointingHandCursor);
    // Needs the button created above, as the function writes straight to it.
    set_play_mode_look(QStringLiteral("▶ Play Once"), colour::TEXT_DIM, colour::BUTTON);
    layout->addWidget(play_mode_btn, 0, Qt::AlignHCenter);

    // Puts the buttons into a widget of their own, with equal stretches at both ends to keep them
    // centred. Each button moves from the section to that widget, which then owns it. Rows appear
    // in the order of the calls, below what the layout already holds.
    auto row = [&](std::initializer_list<QPushButton*> buttons) {
        auto* w = new QWidget(this);
        auto* r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(4);
        r->addStretch(1);
        for (auto* b : buttons) {
            b->setParent(w);
            r->addWidget(b);
        }
        r->addStretch(1);
        layout->addWidget(w);
    };
    const QString& plain = colour::TRANSPORT_BUTTON;
    const QString& plain_hover = colour::TRANSPORT_BUTTON_HOVER;
    // The lower-case key must match the icon map's, as a mismatch quietly gives a button without a
    // symbol. Only Next and F Fwd pass true, which puts their symbol after the word.
    prev_btn = transport_button(this, "prev_btn", "Prev", plain, plain_hover, icons, "prev", false);
    rec_btn = transport_button(this, "rec_btn", "Rec", colour::RECORD_BUTTON, colour::RECORD_BUTTON_HOVER, icons, "rec",
                               false);
    next_btn = transport_button(this, "next_btn", "Next", plain, plain_hover, icons, "next", true);
    rew_btn = transport_button(this, "rew_btn", "Rew", plain, plain_hover, icons, "rew", false);
    play_btn = transport_button(this, "play_btn", "Play", colour::ACCENT, colour::ACCENT_HOVER, icons, "play", false);
    ffwd_btn = transport_button(this, "ffwd_btn", "F Fwd", plain, plain_hover, icons, "ffwd", true);
    stop_btn = transport_button(this, "stop_btn", "Stop", colour::STOP_BUTTON, colour::STOP_BUTTON_HOVER, icons, "stop",
                                false);
    // The row takes the pointers as they are now, so these calls must follow the creation of all
    // seven buttons.
    row({prev_btn, rec_btn, next_btn});
    row({rew_btn, play_btn, ffwd_btn, stop_btn});
}

void TransportSection::set_play_mode_look(const QString& text, const QString& text_colour, const QString& fill)
{
    play_mode_btn->setText(text);
    // The hover fill is the same whichever fill the caller passes, so a mode's own colour gives
    // way to it under the pointer.
    play_mode_btn->setStyleSheet(button_style(fill, colour::BUTTON_HOVER, text_colour, 6));
}
