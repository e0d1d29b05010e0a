/*
 * Builds the shared window shell and fills its text box. The constructor is protected, so a
 * subclass supplies the Look, may add widgets through window_layout, and passes its text to
 * set_text. bring_to_front is static and uses no TextWindow state, so it works on any widget.
 */
#include "ui/dialogs/TextWindow.h"

#include "ui/kit/Style.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TextWindow::TextWindow(QWidget* parent, const Look& look) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(look.title);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(colour::PANEL));
    setPalette(pal);
    setAutoFillBackground(true);
    if (look.resizable)
        resize(look.size);
    else
        setFixedSize(look.size);

    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(12, 12, 12, 12);
    _layout->setSpacing(12);

    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("text_box"));
    _text->setFont(look.font);
    _text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _text->setWordWrapMode(look.wrap);
    // Lines wrap, so only the vertical bar is ever needed.
    _text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _text->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: none; border-radius: 6px;"
                       " selection-background-color: %3; selection-color: %4; }")
            .arg(colour::WELL, colour::PAGE_TEXT, colour::ACCENT, colour::TEXT)
        + scroll_bar_style(colour::WINDOW_SCROLL_HANDLE)
        + QStringLiteral("QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // Stretch 1 gives the box the spare height; widgets a subclass adds later without stretch keep
    // their preferred height.
    _layout->addWidget(_text, 1);
}

QString TextWindow::text() const
{
    return _text->toPlainText();
}

void TextWindow::set_text(const QString& text)
{
    // The constructor leaves the box editable, so this method is also what first makes it
    // read-only. Each call replaces the whole text.
    _text->setReadOnly(false);
    _text->setPlainText(text);
    _text->setReadOnly(true);
}

void TextWindow::bring_to_front(QWidget* window)
{
    // show() alone would leave a minimised window minimised, so that state needs showNormal().
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
}
