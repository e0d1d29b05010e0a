#pragma once

#include "ui/dialogs/TextWindow.h"

#include <QPointer>

#include <filesystem>

class QPushButton;

// The "Error Log" window: the error log file as it was when the window was built, and a
// "Clear Log" button that empties the file. Entries logged while it is open show only in
// the next window.
//
// Single instance, as for KeysWindow: the owner keeps a QPointer<LogWindow>:
//     LogWindow::show_or_raise(_log_win, root);
// An open window is raised and its file is not read again.
class LogWindow : public TextWindow {
    Q_OBJECT
public:
    static constexpr const char* NO_ERRORS = "No errors logged yet.";
    static constexpr const char* CLEARED = "Log cleared.";

    // Shows the file at log_file_path() (ErrorLog.h).
    explicit LogWindow(QWidget* parent);

    static LogWindow* show_or_raise(QPointer<LogWindow>& slot, QWidget* parent);

    // Empties the log file; when that works the box reads "Log cleared.", otherwise
    // nothing changes and nothing is shown.
    void _clear_log();

    QPushButton* clear_btn = nullptr;

private:
    std::filesystem::path _path;
};
