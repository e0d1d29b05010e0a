#pragma once

#include "core/LogTail.h"
#include "ui/dialogs/TextWindow.h"

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <memory>

class Mailbox;
class QLabel;
class QPushButton;
class Strand;

// The "Error Log" window: the newest part of the error log file as it was when the window
// was built, scrolled to its end, and a "Clear Log" button that empties it and the previous
// log. Entries logged while it is open show only in the next window. A line above the text
// says when older entries were left out or sit in the previous log. A log that exists but
// cannot be read (a FIFO or a folder in its place) is said so in the box.
//
// The file is read and emptied on a worker of the window's own: a log of a long show must
// not hold the UI thread (nor the HTTP answers that wait for it). Until the text arrives
// the box is empty; busy() tells whether a read or a clear is still under way.
//
// Single instance, as for KeysWindow: the owner keeps a QPointer<LogWindow>:
//     LogWindow::show_or_raise(_log_win, root);
// An open window is raised and its file is not read again.
class LogWindow : public TextWindow {
    Q_OBJECT
public:
    static constexpr const char* NO_ERRORS = "No errors logged yet.";
    static constexpr const char* CLEARED = "Log cleared.";

    // Shows the last shown_bytes of the file at log_file_path() (ErrorLog.h).
    explicit LogWindow(QWidget* parent, std::uintmax_t shown_bytes = LOG_VIEW_BYTES);
    ~LogWindow() override;

    static LogWindow* show_or_raise(QPointer<LogWindow>& slot, QWidget* parent);

    // Empties the log file and the previous one; when that works the box reads
    // "Log cleared.", otherwise nothing changes and nothing is shown.
    void _clear_log();

    // A read or a clear has not come back yet.
    bool busy() const { return _pending > 0; }

    QLabel* note = nullptr; // hidden unless older entries are elsewhere
    QPushButton* clear_btn = nullptr;

private:
    void _show_tail(const LogTail& tail);
    void _show_cleared();

    std::filesystem::path _path;
    int _pending = 0;
    std::shared_ptr<Mailbox> _mailbox;
    std::unique_ptr<Strand> _files;
};
