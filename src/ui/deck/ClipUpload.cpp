/*
 * Runs one FTP upload at a time on a worker strand and reports it through signals. The uploader's
 * callbacks do not touch this object directly: each posts to the mailbox, which carries it to
 * _progressed or _ended. _busy holds from start until _ended has run.
 */
#include "ui/deck/ClipUpload.h"

#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "device/FTPUploader.h"
#include "device/HyperDeck.h"
#include "ui/kit/Mailbox.h"

ClipUpload::ClipUpload(std::shared_ptr<HyperDeck> deck, QObject* parent)
    : QObject(parent), _deck(std::move(deck)), _mailbox(Mailbox::create(this))
{
}

ClipUpload::~ClipUpload()
{
    // The posted callbacks hold a bare self pointer, so the mailbox closes before anything else
    // goes. The cancel comes before the strand is retired, as its job may still be running.
    _mailbox->close();
    if (_uploader)
        _uploader->cancel();
    RetiredStrands::retire(std::move(_strand));
}

bool ClipUpload::start(const QString& path, const QString& slot)
{
    if (_busy)
        return false;
    _busy = true;
    // No real percentage, so a first report of 0 is passed on too.
    _percent = -1;
    auto mailbox = _mailbox;
    auto self = this;
    _uploader = std::make_shared<FTPUploader>(
        _deck->ip, path.toStdString(), slot.toStdString(),
        [mailbox, self](int p) { mailbox->post([self, p] { self->_progressed(p); }); },
        [mailbox, self] { mailbox->post([self] { self->_ended(true, {}); }); },
        [mailbox, self](std::string text) {
            mailbox->post([self, text] { self->_ended(false, QString::fromStdString(text)); });
        },
        _deck->ftp_port());
    // Made for the first upload: most decks never get one.
    if (!_strand)
        _strand = std::make_unique<Strand>();
    _strand->post([uploader = _uploader] { uploader->run(); });
    emit started(path, slot);
    return true;
}

void ClipUpload::_progressed(int percent)
{
    // One report arrives per block; only a change of the whole percentage is news.
    if (percent == _percent)
        return;
    _percent = percent;
    emit progressed(percent);
}

void ClipUpload::_ended(bool ok, const QString& text)
{
    // Cleared before the signals, so that a slot connected to them can start the next upload at
    // once.
    _busy = false;
    if (ok)
        emit finished();
    else
        emit failed(text);
}
