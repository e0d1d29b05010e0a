#include "ui/dialogs/LogWindow.h"

#include "core/ErrorLog.h"
#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "ui/kit/Mailbox.h"
#include "ui/kit/Style.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QString shown_path(const std::filesystem::path& path)
{
    return QFile::decodeName(path.c_str());
}

QString note_for(const LogTail& tail, const std::filesystem::path& path, std::uintmax_t shown_bytes)
{
    const QString previous = shown_path(previous_log_path(path));
    constexpr std::uintmax_t MiB = 1024 * 1024;
    const QString size = shown_bytes % MiB == 0 ? QStringLiteral("%1 MiB").arg(shown_bytes / MiB)
                                                : QStringLiteral("%1 bytes").arg(shown_bytes);
    if (tail.cut && tail.previous)
        return QStringLiteral("Showing the newest %1; earlier entries are in %2 and in %3.")
            .arg(size, shown_path(path), previous);
    if (tail.cut)
        return QStringLiteral("Showing the newest %1; earlier entries are in %2.").arg(size, shown_path(path));
    if (tail.previous)
        return QStringLiteral("Earlier entries are in %1.").arg(previous);
    return {};
}

} // namespace

LogWindow::LogWindow(QWidget* parent, std::uintmax_t shown_bytes)
    : TextWindow(parent,
                 Look{QStringLiteral("Error Log"), QSize(600, 400), true, mono_font(10), QTextOption::WrapAnywhere}),
      _path(log_file_path()), _mailbox(Mailbox::create(this)), _files(std::make_unique<Strand>())
{
    setObjectName(QStringLiteral("log_window"));
    window_layout()->setContentsMargins(12, 12, 12, 10);

    note = new QLabel(this);
    note->setObjectName(QStringLiteral("log_note"));
    // It names files, which may hold any characters.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(ui_font(10));
    note->setStyleSheet(label_style(colour::NOTE));
    note->hide();
    window_layout()->insertWidget(0, note);

    clear_btn = new QPushButton(QStringLiteral("Clear Log"), this);
    clear_btn->setObjectName(QStringLiteral("clear_btn"));
    clear_btn->setFont(ui_font(11));
    clear_btn->setFixedHeight(30);
    clear_btn->setMinimumWidth(100);
    clear_btn->setCursor(Qt::PointingHandCursor);
    clear_btn->setStyleSheet(button_style(colour::CLEAR_LOG_BUTTON, colour::CLEAR_LOG_BUTTON_HOVER, colour::TEXT, 8));
    connect(clear_btn, &QPushButton::clicked, this, &LogWindow::_clear_log);
    window_layout()->addWidget(clear_btn, 0, Qt::AlignHCenter);

    // The worker never touches the window: it only carries the pointer, which the mailbox
    // hands back on the UI thread while the window lives.
    ++_pending;
    _files->post([this, mailbox = _mailbox, path = _path, shown_bytes] {
        LogTail tail = read_log_tail(path, shown_bytes);
        QString note_text = note_for(tail, path, shown_bytes);
        mailbox->post([this, tail = std::move(tail), note_text = std::move(note_text)] {
            if (!note_text.isEmpty()) {
                note->setText(note_text);
                note->show();
            }
            _show_tail(tail);
            --_pending;
        });
    });
    bring_to_front(this);
}

LogWindow::~LogWindow()
{
    _mailbox->close();
    // A read of a slow disk may still run; the window does not wait for it.
    RetiredStrands::retire(std::move(_files));
}

void LogWindow::_show_tail(const LogTail& tail)
{
    // The log is written as UTF-8 (it carries deck replies and file names).
    if (tail.text) {
        set_text(QString::fromUtf8(tail.text->data(), static_cast<qsizetype>(tail.text->size())));
        // The newest entries are what the window is opened for.
        text_box()->moveCursor(QTextCursor::End);
        text_box()->verticalScrollBar()->setValue(text_box()->verticalScrollBar()->maximum());
        return;
    }
    if (tail.error != std::errc::no_such_file_or_directory) {
        set_text(QStringLiteral("The log %1 cannot be read: %2.")
                     .arg(shown_path(_path), QString::fromStdString(tail.error.message())));
        return;
    }
    // Just after a rotation there is no log, only the previous one, which the note names.
    set_text(tail.previous ? QString() : QString::fromLatin1(NO_ERRORS));
}

void LogWindow::_clear_log()
{
    // After the read, on the same worker: a slow read cannot put old text back over
    // "Log cleared.".
    ++_pending;
    _files->post([this, mailbox = _mailbox, path = _path] {
        const bool cleared = clear_log_files(path);
        mailbox->post([this, cleared] {
            if (cleared)
                _show_cleared();
            --_pending;
        });
    });
}

void LogWindow::_show_cleared()
{
    note->hide();
    QPlainTextEdit* box = text_box();
    box->setReadOnly(false);
    box->clear();
    box->insertPlainText(QString::fromLatin1(CLEARED));
    box->setReadOnly(true);
}

LogWindow* LogWindow::show_or_raise(QPointer<LogWindow>& slot, QWidget* parent)
{
    // A window closed by its frame is only deleted later; it must not be brought back.
    if (slot && !slot->isHidden()) {
        bring_to_front(slot);
        return slot;
    }
    slot = new LogWindow(parent);
    return slot;
}
