#include "device/ShareClient.h"

namespace {

std::string format_address(const PeerAddress& peer)
{
    if (peer.ip.find(':') != std::string::npos)
        return "[" + peer.ip + "]:" + std::to_string(peer.port);
    return peer.ip + ":" + std::to_string(peer.port);
}

} // namespace

ShareClient::ShareClient(int fd, PeerAddress peer, bool display_timecode_offered, std::function<void()> wake)
    : last_heard(Clock::now()), _fd(fd), _ip(peer.ip), _address(format_address(peer)), _wake(std::move(wake)),
      _notify(display_timecode_offered)
{
}

ShareClient::~ShareClient()
{
    close();
}

std::uint64_t ShareClient::reserve()
{
    std::lock_guard lock(_lock);
    _answers.emplace_back();
    return _first_place + _answers.size() - 1;
}

void ShareClient::answer(std::uint64_t place, std::string_view text)
{
    std::lock_guard lock(_lock);
    if (place < _first_place || place - _first_place >= _answers.size())
        return;
    _answers[place - _first_place] = std::string(text);
    const bool was_full = _answers.size() >= MAX_IN_FLIGHT;
    while (!_answers.empty() && _answers.front()) {
        _out += *_answers.front();
        _answers.pop_front();
        ++_first_place;
    }
    _push();
    // The share's thread waits for an answer only to take the controller's next commands
    // once it had too many on their way, or to let a quitting controller go once nothing is
    // owed. A closed controller wakes nobody: the share may be gone while the deck still
    // owed it an answer.
    if (_wake && !_closed && (was_full || _answers.empty()))
        _wake();
}

void ShareClient::notify(NotifySettings::Kind kind, std::string_view text)
{
    std::lock_guard lock(_lock);
    if (_closed || !_notify.wants(kind))
        return;
    // Between whole answers: an answer still on its way goes out after this.
    _out += text;
    if (_push() && _wake)
        _wake();
}

std::string ShareClient::set_notify(std::string_view command)
{
    std::lock_guard lock(_lock);
    return _notify.answer(command);
}

void ShareClient::send(std::string_view text)
{
    std::lock_guard lock(_lock);
    _out += text;
    if (_push() && _wake)
        _wake();
}

bool ShareClient::_push()
{
    if (_closed) {
        _out.clear();
        return false;
    }
    while (!_out.empty()) {
        const IoResult sent = send_some(_fd, _out.data(), _out.size());
        if (sent.status == IoStatus::moved) {
            _out.erase(0, sent.bytes);
            continue;
        }
        if (sent.status == IoStatus::ended && !_drop)
            _drop = "its connection failed";
        break;
    }
    if (_out.size() > MAX_BACKLOG && !_drop)
        _drop = "it does not read (more than 256 KiB waiting for it)";
    return !_out.empty() || _drop;
}

void ShareClient::flush()
{
    std::lock_guard lock(_lock);
    _push();
}

bool ShareClient::wants_to_write() const
{
    std::lock_guard lock(_lock);
    return !_closed && !_out.empty();
}

std::size_t ShareClient::in_flight() const
{
    std::lock_guard lock(_lock);
    return _answers.size();
}

void ShareClient::drop(std::string why)
{
    std::lock_guard lock(_lock);
    if (!_drop)
        _drop = std::move(why);
}

std::optional<std::string> ShareClient::drop_reason() const
{
    std::lock_guard lock(_lock);
    return _drop;
}

void ShareClient::close()
{
    std::lock_guard lock(_lock);
    if (_closed)
        return;
    _closed = true;
    _out.clear();
    close_socket(_fd);
}
