/*
 * Checks a file dropped on the label, hands it to the deck's controller for upload, and shows the
 * state of the upload that controller runs. The label turns Qt's drag events into signals, and the
 * zone judges the paths in on_drop(). An accepted drop does not change the display by itself: the
 * signals of the controller's ClipUpload do, so an upload begun elsewhere looks the same. Text and
 * colours pass through _show(), and while uploading() is true, enter, leave and drop are ignored
 * so that they cannot overwrite the progress message.
 */
#include "ui/deck/DropZone.h"

#include "ui/deck/ClipUpload.h"
#include "ui/deck/DeckController.h"
#include "ui/kit/Capabilities.h"
#include "ui/kit/Style.h"
#include "ui/kit/UiThread.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QVBoxLayout>

void DropLabel::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the later leave or drop only to a widget that accepted the enter, so a drag
    // without URLs, such as plain text, ends here.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        emit entered();
    }
}

void DropLabel::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    emit left();
}

void DropLabel::dropEvent(QDropEvent* event)
{
    QStringList paths;
    // A URL that is not local stays in the list as its full text. It still counts in on_drop(),
    // where a file together with a web link makes two paths and is refused.
    for (const QUrl& url : event->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    event->acceptProposedAction();
    emit dropped(paths);
}

DropZone::DropZone(QWidget* parent, DeckController* controller_) : QFrame(parent), controller(controller_)
{
    setObjectName(QStringLiteral("drop_zone"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(4);
    label = new DropLabel(this);
    label->setObjectName(QStringLiteral("drop_label"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(ui_font(13, true));
    label->setContentsMargins(4, 18, 4, 18);
    layout->addWidget(label);
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("drop_progress"));
    // The bar counts in tenths of a percent, so _prog() multiplies by ten: 37 percent sets 370.
    pb->setRange(0, 1000);
    pb->setTextVisible(false);
    pb->setFixedHeight(8);
    pb->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 4px; }"
                                     "QProgressBar::chunk { background-color: %2; border-radius: 4px; }")
                          .arg(colour::PROGRESS_TRACK, colour::UPLOAD));
    auto* bar_row = new QHBoxLayout;
    bar_row->setContentsMargins(12, 0, 12, 0);
    bar_row->addWidget(pb);
    layout->addLayout(bar_row);
    pct_label = new QLabel(this);
    pct_label->setObjectName(QStringLiteral("drop_percent"));
    pct_label->setTextFormat(Qt::PlainText);
    pct_label->setAlignment(Qt::AlignCenter);
    pct_label->setFont(ui_font(10));
    pct_label->setStyleSheet(label_style(colour::TEXT_SOFT));
    layout->addWidget(pct_label);
    pb->hide();
    pct_label->hide();

    if (DND_AVAILABLE) {
        label->setAcceptDrops(true);
        connect(label, &DropLabel::entered, this, &DropZone::on_enter);
        connect(label, &DropLabel::left, this, &DropZone::on_leave);
        connect(label, &DropLabel::dropped, this, &DropZone::on_drop);
        _reset();
    } else {
        _show(colour::DROP_EDGE, QStringLiteral("File drag-and-drop is not available\non this system"),
              colour::WARNING_TEXT);
    }
    // Whoever starts the deck's upload (a drop here, a group's leader), this zone shows it.
    const ClipUpload& uploads = controller->uploads();
    // These connections are made in both cases above, so uploads are shown even where files cannot
    // be dropped.
    connect(&uploads, &ClipUpload::started, this, &DropZone::_started);
    connect(&uploads, &ClipUpload::progressed, this, &DropZone::_prog);
    connect(&uploads, &ClipUpload::finished, this, &DropZone::_done);
    connect(&uploads, &ClipUpload::failed, this, &DropZone::_err);
}

bool DropZone::uploading() const
{
    return controller->uploads().busy();
}

void DropZone::_show(const QString& border, const QString& text, const QString& colour)
{
    // Error messages pass _border itself to keep the present border. The parameter then refers to
    // this member, and the assignment leaves it unchanged.
    _border = border;
    _label_colour = colour;
    setStyleSheet(
        QStringLiteral("QFrame#drop_zone { background-color: %1; border: 2px solid %2; border-radius: 12px; }")
            .arg(colour::WELL, border));
    label->setText(text);
    label->setStyleSheet(label_style(colour));
}

QString DropZone::extension_of(const QString& file_name)
{
    // The last dot counts: "a.b.MOV" gives ".mov". No dot gives -1 and a leading dot gives 0, and
    // both return empty.
    int dot = file_name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return file_name.mid(dot).toLower();
}

void DropZone::on_enter()
{
    if (uploading())
        return;
    _show(colour::ACCENT, QStringLiteral("⬇  Release to upload"), colour::TEXT);
}

void DropZone::on_leave()
{
    if (uploading())
        return;
    _reset();
}

void DropZone::on_drop(const QStringList& paths)
{
    if (uploading())
        return;
    // One existing file only: several files, or a folder, are not an upload.
    if (paths.size() != 1 || !QFileInfo(paths.front()).isFile()) {
        _reset();
        return;
    }
    const QString path = paths.front();
    // The result is lower case like the entries of SUPPORTED_EXT, so "Clip.MOV" passes. A file
    // without an extension yields an empty string, which is not in the set and is refused too.
    QString ext = extension_of(QFileInfo(path).fileName());
    if (!SUPPORTED_EXT.count(ext)) {
        _show(_border, QStringLiteral("✗  Unsupported: %1\nUse MOV MP4 MXF…").arg(ext), colour::ERROR_TEXT);
        after(message_times.unsupported_ms, this, [this] { _reset(); });
        return;
    }
    // The signal goes out only when the controller took the file; the new look comes from
    // _started().
    if (controller->upload(path))
        emit upload_started(path);
}

void DropZone::_started(const QString& path, const QString& slot)
{
    _show(colour::UPLOAD, QStringLiteral("⬆  Uploading to Slot %1\n%2").arg(slot, QFileInfo(path).fileName()),
          colour::TEXT);
    // The bar and percentage are cleared before they are shown, or they would appear with the last
    // upload's final values.
    pb->setValue(0);
    pct_label->clear();
    pb->show();
    pct_label->show();
}

void DropZone::_prog(int percent)
{
    pb->setValue(percent * 10);
    pct_label->setText(QStringLiteral("%1%").arg(percent));
}

void DropZone::_done()
{
    pb->hide();
    pct_label->hide();
    _show(colour::UPLOAD, QStringLiteral("✓  Upload complete!\nRefreshing clips…"), colour::UPLOAD_DONE);
    after(message_times.done_ms, this, [this] { _reset(); });
}

void DropZone::_err(const QString& text)
{
    pb->hide();
    pct_label->hide();
    // The border stays as the last _show() left it, which is the upload colour when that call came
    // from _started().
    _show(_border, QStringLiteral("✗  FTP Error\n%1").arg(text), colour::ERROR_TEXT);
    after(message_times.error_ms, this, [this] { _reset(); });
}

void DropZone::_reset()
{
    _show(colour::DROP_EDGE, QStringLiteral("⬇  Drop video file here\nto upload via FTP"), colour::TEXT_HINT);
}
