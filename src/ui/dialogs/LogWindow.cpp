#include "ui/dialogs/LogWindow.h"

#include "core/ErrorLog.h"
#include "ui/kit/Style.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

QString qt_path(const std::filesystem::path& path)
{
    return QFile::decodeName(path.c_str());
}

std::optional<QByteArray> read_whole(const std::filesystem::path& path)
{
    QFile file(qt_path(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

} // namespace

LogWindow::LogWindow(QWidget* parent)
    : TextWindow(parent,
                 Look{QStringLiteral("Error Log"), QSize(600, 400), true, mono_font(10), QTextOption::WrapAnywhere}),
      _path(log_file_path())
{
    setObjectName(QStringLiteral("log_window"));
    window_layout()->setContentsMargins(12, 12, 12, 10);

    clear_btn = new QPushButton(QStringLiteral("Clear Log"), this);
    clear_btn->setObjectName(QStringLiteral("clear_btn"));
    clear_btn->setFont(ui_font(11));
    clear_btn->setFixedHeight(30);
    clear_btn->setMinimumWidth(100);
    clear_btn->setCursor(Qt::PointingHandCursor);
    clear_btn->setStyleSheet(button_style(colour::CLEAR_LOG_BUTTON, colour::CLEAR_LOG_BUTTON_HOVER, colour::TEXT, 8));
    connect(clear_btn, &QPushButton::clicked, this, &LogWindow::_clear_log);
    window_layout()->addWidget(clear_btn, 0, Qt::AlignHCenter);

    // The log is written as UTF-8 (it carries deck replies and file names).
    std::optional<QByteArray> content = read_whole(_path);
    set_text(content ? QString::fromUtf8(*content) : QString::fromLatin1(NO_ERRORS));
    bring_to_front(this);
}

void LogWindow::_clear_log()
{
    QFile file(qt_path(_path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.close();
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
