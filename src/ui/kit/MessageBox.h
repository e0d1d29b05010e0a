#pragma once

#include <QString>

#include <optional>

class QWidget;

// The program's message boxes. Tests answer the next box through a hook instead of
// waiting on its modal loop, and can read what the last one said.
class MessageBox {
public:
    enum Answer { Yes, No, Ok };
    enum Icon { QuestionIcon, WarningIcon };

    static void show_error(QWidget* parent, const QString& title, const QString& text);
    static void show_warning(QWidget* parent, const QString& title, const QString& text);
    static bool ask_yes_no(QWidget* parent, const QString& title, const QString& text, Icon icon = QuestionIcon);

    // Test hook: the next box returns this answer at once without being shown.
    static void set_next_answer(Answer answer);
    struct Shown {
        QString kind; // "error", "warning" or "question"
        QString title;
        QString text;
    };
    static std::optional<Shown> last_shown();
    // In test mode no box is ever shown: errors and warnings return at once, and a
    // question without a prepared answer is answered No.
    static void set_test_mode(bool on);
    static void reset_for_tests();
};
