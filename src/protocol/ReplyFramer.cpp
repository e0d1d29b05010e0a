/*
 * Turns received bytes, however the reads split them, into whole deck messages. feed cuts at LF,
 * joins a line spread over several reads in _line, and hands each finished line to _take_line,
 * which extends the open block, opens a new one or emits a one-line answer. Past the size limit
 * _cut emits a shortened block, and the skip flags then carry over between calls until the line
 * end or blank line they wait for.
 */
#include "protocol/ReplyFramer.h"

#include "core/Utf8Text.h"

#include <algorithm>
#include <cctype>

namespace {

bool is_blank(std::string_view line)
{
    for (unsigned char c : line) {
        if (!std::isspace(c))
            return false;
    }
    return true;
}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string_view trim_start(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text;
}

} // namespace

int message_code(std::string_view line)
{
    line = trim_start(line);
    if (line.size() < 3)
        return -1;
    for (size_t i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
    }
    // "200 ok" and a bare "200" give 200, but "2000" gives -1, as its fourth character is no
    // separator.
    if (line.size() > 3 && line[3] != ' ' && line[3] != ':' && line[3] != '\r' && line[3] != '\n')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::vector<DeckMessage> ReplyFramer::feed(std::string_view bytes)
{
    std::vector<DeckMessage> out;
    while (!bytes.empty()) {
        auto lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            if (_skip_line)
                return out;
            // Without an LF the text waits for the next read: "20" and then "0 ok\n" make one
            // line.
            _line.append(bytes);
            // One endless line: cut it like an endless block.
            if (_block.size() + _line.size() > _max) {
                // Inside a block the long line joins it first, so _cut gets more than _max bytes;
                // outside one it is dropped without a message.
                if (_in_block) {
                    _block += _line;
                    _cut(out);
                }
                _line.clear();
                _skip_line = true;
            }
            return out;
        }
        std::string_view piece = bytes.substr(0, lf + 1);
        bytes.remove_prefix(lf + 1);
        // This piece is only the tail of the abandoned line, so it must not be taken for the blank
        // line that ends a skipped block.
        if (_skip_line) {
            _skip_line = false;
            continue;
        }
        if (_line.empty()) {
            _take_line(piece, out);
        } else {
            _line.append(piece);
            std::string line = std::move(_line);
            _line.clear();
            _take_line(line, out);
        }
    }
    return out;
}

void ReplyFramer::_take_line(std::string_view raw, std::vector<DeckMessage>& out)
{
    const bool blank = is_blank(raw);
    if (_skip_block) {
        if (blank)
            _skip_block = false;
        return;
    }
    if (_in_block) {
        _block.append(raw);
        if (blank) {
            out.push_back({_code, to_valid_utf8(_block, InvalidUtf8::drop), true});
            _block.clear();
            _in_block = false;
        } else if (_block.size() > _max) {
            _cut(out);
        }
        return;
    }
    if (blank)
        return;
    const int code = message_code(raw);
    if (code < 0)
        return;
    if (trim_end(raw).ends_with(':')) {
        _block.assign(raw);
        _code = code;
        _in_block = true;
        return;
    }
    out.push_back({code, to_valid_utf8(raw, InvalidUtf8::drop), true});
}

// Callers come with _block longer than _max, so resizing to _max shortens it and never pads it.
void ReplyFramer::_cut(std::vector<DeckMessage>& out)
{
    // Half a notification is of no use to anyone: only its first line is kept, and the
    // 16 MiB it grew to are not cleaned for nothing. A reply keeps what came.
    if (_code >= 500 && _code < 600)
        _block.resize(std::min(_block.size(), _block.find('\n') + 1));
    else
        _block.resize(_max);
    // Converting after the resize drops a character that the cut split in two.
    out.push_back({_code, to_valid_utf8(_block, InvalidUtf8::drop), false});
    _block.clear();
    // clear alone may keep the large buffer allocated.
    _block.shrink_to_fit();
    _in_block = false;
    _skip_block = true;
}

std::string ReplyFramer::partial() const
{
    if (!_in_block)
        return {};
    // The unfinished line is part of the block but reaches _block only once its LF arrives.
    return to_valid_utf8(_block + _line, InvalidUtf8::drop);
}
