#pragma once

#include <QObject>
#include <QString>

#include <memory>

class FTPUploader;
class HyperDeck;
class Mailbox;
class Strand;

// A deck's upload of a clip file into one of its slots over FTP: one at a time, on a worker
// of its own made for the first (an upload takes minutes, and must not hold the deck's other
// jobs). Progress and the outcome come back on the UI thread. Its owner's views show it;
// the followers of a group start theirs here too, without a view in between.
class ClipUpload : public QObject {
    Q_OBJECT
public:
    explicit ClipUpload(std::shared_ptr<HyperDeck> deck, QObject* parent = nullptr);
    ~ClipUpload() override;

    // Uploads the file at path into slot; false, and nothing starts, while one is under way.
    bool start(const QString& path, const QString& slot);
    bool busy() const { return _busy; }

signals:
    void started(const QString& path, const QString& slot);
    // Whole percent, told only when it changes.
    void progressed(int percent);
    void finished();
    void failed(const QString& text);

private:
    void _progressed(int percent);
    void _ended(bool ok, const QString& text);

    const std::shared_ptr<HyperDeck> _deck;
    std::shared_ptr<Mailbox> _mailbox;
    std::unique_ptr<Strand> _strand;
    std::shared_ptr<FTPUploader> _uploader;
    bool _busy = false;
    int _percent = -1;
};
