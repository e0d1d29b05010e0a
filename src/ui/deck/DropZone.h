#pragma once

#include <QFrame>
#include <QLabel>

#include <memory>
#include <set>
#include <string>

class DeckController;
class QProgressBar;

// Extensions a deck takes as clips, lower case with the dot.
inline const std::set<QString> SUPPORTED_EXT{".avi", ".m4v", ".mov", ".mp4", ".mxf"};

// The part of the zone that takes dropped files.
class DropLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void entered();
    void left();
    void dropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// Takes a video file dropped on it for the deck's upload into the panel's current slot
// over FTP, and shows that upload's progress and outcome (the controller runs it).
class DropZone : public QFrame {
    Q_OBJECT
public:
    DropZone(QWidget* parent, DeckController* controller);

    void on_enter();
    void on_leave();
    void on_drop(const QStringList& paths);
    // The deck's upload is under way.
    bool uploading() const;

    // ".mov" for "Clip.MOV"; empty without a dot or with only a leading one.
    static QString extension_of(const QString& file_name);

    DeckController* const controller;
    DropLabel* label = nullptr;
    QProgressBar* pb = nullptr;
    QLabel* pct_label = nullptr;

    // How long each message stays before the zone reads "Drop video file here" again.
    struct MessageTimes {
        int unsupported_ms = 3000;
        int done_ms = 1500;
        int error_ms = 4000;
    };
    // The product's times unless a test shortens them.
    MessageTimes message_times;

    QString border_colour() const { return _border; }
    QString label_colour() const { return _label_colour; }

signals:
    // The operator dropped a file here and its upload began.
    void upload_started(const QString& path);

private:
    void _started(const QString& path, const QString& slot);
    void _prog(int percent);
    void _done();
    void _err(const QString& text);
    void _reset();
    void _show(const QString& border, const QString& text, const QString& colour);

    QString _border;
    QString _label_colour;
};
