/*
 * Builds the in and out grid and the two choosers below it, and passes what the operator does to
 * the callbacks given at construction. It keeps no marks, input or speed of its own beyond what
 * the widgets display. The four buttons call their callbacks without arguments, so a handler that
 * needs the typed timecodes has to read them from the public entries. The choosers are given their
 * callbacks directly.
 */
#include "ui/deck/InOutSection.h"

#include "ui/kit/SegmentedButton.h"
#include "ui/kit/Style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* caption(QWidget* parent, const QString& text, int width)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui_font(9, true));
    l->setStyleSheet(label_style(colour::QUIET));
    // The fixed width lines up separate rows: both choosers pass 44, so their menus start at the
    // same place although each row has its own layout.
    l->setFixedWidth(width);
    return l;
}

QLineEdit* tc_entry(QWidget* parent, const char* name, const QString& placeholder)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedSize(110, 26);
    e->setFont(mono_font(10));
    // The placeholder is only a hint: text() stays empty until something is entered or set.
    e->setPlaceholderText(placeholder);
    e->setStyleSheet(field_style(6, 4));
    return e;
}

QPushButton* small(QWidget* parent, const char* name, const QString& text, int w, const QString& style)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // The height matches that of tc_entry(), which keeps entries and buttons level within a grid
    // row.
    b->setFixedSize(w, 26);
    b->setFont(ui_font(9, true));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

} // namespace

InOutSection::InOutSection(QWidget* parent, Callbacks cb) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* range = new QFrame(this);
    range->setObjectName(QStringLiteral("inout_frame"));
    // The selector names this one frame, because a style sheet also reaches child widgets and a
    // general rule would fill those inside it as well.
    range->setStyleSheet(fill_style(QStringLiteral("QFrame#inout_frame"), colour::INOUT_FRAME, 8));
    // Two rows, in over out, with Cue and clear beside them: narrow enough for four decks on
    // a laptop screen.
    auto* r = new QGridLayout(range);
    r->setContentsMargins(4, 4, 4, 4);
    r->setHorizontalSpacing(3);
    r->setVerticalSpacing(3);
    const QString plain = button_style(colour::BUTTON, colour::BUTTON_HOVER, colour::TEXT, 6);
    in_entry = tc_entry(range, "in_entry", QStringLiteral("IN  00:00:00:00"));
    out_entry = tc_entry(range, "out_entry", QStringLiteral("OUT 00:00:00:00"));
    mark_in_btn = small(range, "mark_in_btn", QStringLiteral("Mark"), 40, plain);
    mark_out_btn = small(range, "mark_out_btn", QStringLiteral("Mark"), 40, plain);
    cue_btn = small(range, "cue_btn", QStringLiteral("Cue"), 40,
                    button_style(colour::CUE_BUTTON, colour::CUE_BUTTON_HOVER, colour::CUE_TEXT, 6));
    clear_btn = small(range, "inout_clear_btn", QStringLiteral("✕"), 26,
                      bare_button_style(colour::REMOVE_TEXT, colour::CLEAR_MARKS_HOVER, 6));
    // This replaces the bold size 9 font that small() has just set.
    clear_btn->setFont(ui_font(10));
    clear_btn->setToolTip(QStringLiteral("Clear in and out"));
    r->addWidget(caption(range, QStringLiteral("In:"), 28), 0, 0);
    r->addWidget(in_entry, 0, 1);
    r->addWidget(mark_in_btn, 0, 2);
    r->addWidget(caption(range, QStringLiteral("Out:"), 28), 1, 0);
    r->addWidget(out_entry, 1, 1);
    r->addWidget(mark_out_btn, 1, 2);
    r->addWidget(cue_btn, 0, 3);
    // Cue makes this column 40 wide and the clear button is 26, so without the alignment it would
    // sit centred under Cue instead of flush with its left edge.
    r->addWidget(clear_btn, 1, 3, Qt::AlignLeft);
    // Column 4 holds nothing and takes the spare width, which keeps the other columns packed to
    // the left when the panel is wide.
    r->setColumnStretch(4, 1);
    layout->addWidget(range);

    // Input over speed: side by side they would not fit a narrow panel.
    auto chooser_row = [&](const QString& title, SegmentedButton* menu) {
        auto* row = new QWidget(this);
        auto* c = new QHBoxLayout(row);
        c->setContentsMargins(4, 0, 4, 0);
        c->setSpacing(4);
        c->addWidget(caption(row, title, 44));
        // The menu was created as a child of the section and moves into its row here, so it is
        // shown, hidden and destroyed with that row.
        menu->setParent(row);
        c->addWidget(menu);
        c->addStretch(1);
        layout->addWidget(row);
    };
    input_menu = new SegmentedButton(this, {QStringLiteral("SDI"), QStringLiteral("HDMI")}, QStringLiteral("SDI"),
                                     cb.change_input);
    input_menu->setObjectName(QStringLiteral("input_menu"));
    speed_menu = new SegmentedButton(
        this,
        {QStringLiteral("¼×"), QStringLiteral("½×"), QStringLiteral("1×"), QStringLiteral("2×"), QStringLiteral("4×")},
        QStringLiteral("1×"), cb.change_speed);
    speed_menu->setObjectName(QStringLiteral("speed_menu"));
    chooser_row(QStringLiteral("Input:"), input_menu);
    chooser_row(QStringLiteral("Speed:"), speed_menu);

    // Each lambda keeps its own copy of the callback, since cb is gone once the constructor
    // returns. The callbacks are called unchecked, so all four must be set: an empty std::function
    // throws when called.
    connect(mark_in_btn, &QPushButton::clicked, this, [f = cb.mark_in] { f(); });
    connect(mark_out_btn, &QPushButton::clicked, this, [f = cb.mark_out] { f(); });
    connect(cue_btn, &QPushButton::clicked, this, [f = cb.cue] { f(); });
    connect(clear_btn, &QPushButton::clicked, this, [f = cb.clear] { f(); });
}
