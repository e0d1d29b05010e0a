#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QTextOption>
#include <QWidget>

class QPlainTextEdit;
class QVBoxLayout;

// The shared look of the small read-only text windows (shortcuts, guide, error log): a
// top-level window of its own over the dark background, filled by a plain-text box with a
// 12 px margin. The box is plain text on purpose: the log window shows outside text.
//
// Closing the window by its frame destroys it (Qt::WA_DeleteOnClose), so an owner that
// keeps a QPointer to it sees null afterwards.
class TextWindow : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString title;
        QSize size;
        bool resizable = false;
        QFont font;
        QTextOption::WrapMode wrap = QTextOption::WrapAnywhere;
    };

    QPlainTextEdit* text_box() const { return _text; }
    QString text() const;

    // Shows the window, or brings it back from being minimised, raises it and gives it
    // the keyboard focus.
    static void bring_to_front(QWidget* window);

protected:
    TextWindow(QWidget* parent, const Look& look);

    // Puts text into the box and makes the box read-only.
    void set_text(const QString& text);
    QVBoxLayout* window_layout() const { return _layout; }

private:
    QPlainTextEdit* _text = nullptr;
    QVBoxLayout* _layout = nullptr;
};
