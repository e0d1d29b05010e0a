/*
 * Shows modal error, warning and question boxes, unless a prepared answer or test mode replaces
 * them. Each public call first goes through take_answer(), which records what would be shown and
 * says whether an answer is already there; only without one does run_box() open a box and wait.
 * The prepared answer, the last record and the test mode are shared by all callers.
 */
#include "ui/kit/MessageBox.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {

std::optional<MessageBox::Answer> g_next_answer;
std::optional<MessageBox::Shown> g_last_shown;
bool g_test_mode = false;

// Outside text (deck replies, errors) must never be read as rich text.
QMessageBox::StandardButton run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // Every question here is destructive (delete, record): a stray Return or Space must
    // answer No, so No is the default and holds the focus; Yes takes a click or Alt+Y.
    if (buttons & QMessageBox::No) {
        QAbstractButton* no = box.button(QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Yes"));
        no->setText(QStringLiteral("&No"));
        no->setFocus();
    }
    // Blocks in a nested event loop until the box is closed; for a question, Escape comes back as
    // No.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Returns true when no box is to be opened. Only then is answer set, so a caller must not read it
// after false.
bool take_answer(const char* kind, const QString& title, const QString& text, MessageBox::Answer& answer)
{
    // Recorded before the decision, so last_shown() also covers boxes that really open.
    g_last_shown = MessageBox::Shown{kind, title, text};
    if (!g_next_answer) {
        if (!g_test_mode)
            return false;
        answer = MessageBox::No;
        return true;
    }
    answer = *g_next_answer;
    // A prepared answer serves one box only; the next one falls back to test mode or a real box.
    g_next_answer.reset();
    return true;
}

} // namespace

void MessageBox::show_error(QWidget* parent, const QString& title, const QString& text)
{
    Answer answer;
    if (take_answer("error", title, text, answer))
        return;
    run_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

void MessageBox::show_warning(QWidget* parent, const QString& title, const QString& text)
{
    Answer answer;
    if (take_answer("warning", title, text, answer))
        return;
    run_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

bool MessageBox::ask_yes_no(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    Answer answer;
    // A prepared Ok counts as a refusal here, like No.
    if (take_answer("question", title, text, answer))
        return answer == Yes;
    return run_box(parent, icon == WarningIcon ? QMessageBox::Warning : QMessageBox::Question, title, text,
                   QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void MessageBox::set_next_answer(Answer answer)
{
    g_next_answer = answer;
}

std::optional<MessageBox::Shown> MessageBox::last_shown()
{
    return g_last_shown;
}

void MessageBox::set_test_mode(bool on)
{
    g_test_mode = on;
}

// Leaves the test mode as it is; only the prepared answer and the record are dropped.
void MessageBox::reset_for_tests()
{
    g_next_answer.reset();
    g_last_shown.reset();
}
