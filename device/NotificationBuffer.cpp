#include "NotificationBuffer.h"

#include <algorithm>

namespace {

bool starts_with_508(std::string_view text)
{
    return trim(text).substr(0, 3) == "508";
}

// A command's one-line answer: three digits opening the line, no trailing colon.
bool is_one_line_answer(std::string_view line)
{
    if (line.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
    }
    if (line.size() > 3 && line[3] != ' ')
        return false;
    return line.back() != ':';
}

} // namespace

bool NotificationBuffer::append(std::string_view text)
{
    if (_text.size() + text.size() > MAX_SIZE) {
        clear();
        return false;
    }
    _text.append(text);
    return true;
}

std::vector<std::string> NotificationBuffer::take_blocks()
{
    constexpr std::string_view CRLF_SEP = "\r\n\r\n";
    constexpr std::string_view LF_SEP = "\n\n";
    std::vector<std::string> blocks;
    const std::string_view text(_text);
    // The text left by the last call held no separator, so a new one ends in what came
    // since: the search starts a separator's length before that.
    const size_t from = _scanned > CRLF_SEP.size() - 1 ? _scanned - (CRLF_SEP.size() - 1) : 0;
    size_t start = 0;
    // When the rest holds a CR LF CR LF anywhere, that is the separator; else LF LF. Once
    // the rest holds none, no later rest does, so each search runs over the text once.
    size_t crlf = text.find(CRLF_SEP, from);
    for (;;) {
        if (crlf != std::string_view::npos) {
            blocks.emplace_back(text.substr(start, crlf - start));
            start = crlf + CRLF_SEP.size();
            crlf = text.find(CRLF_SEP, start);
            continue;
        }
        const size_t lf = text.find(LF_SEP, std::max(start, from));
        if (lf == std::string_view::npos)
            break;
        blocks.emplace_back(text.substr(start, lf - start));
        start = lf + LF_SEP.size();
    }
    _text.erase(0, start);
    _scanned = _text.size();
    return blocks;
}

size_t end_of_first_block(std::string_view text)
{
    auto crlf = text.find("\r\n\r\n");
    auto lf = text.find("\n\n");
    size_t a = crlf == std::string_view::npos ? std::string_view::npos : crlf + 4;
    size_t b = lf == std::string_view::npos ? std::string_view::npos : lf + 2;
    return std::min(a, b);
}

ChunkSplit split_leading_notifications(std::string_view chunk)
{
    ChunkSplit split;
    std::string_view rest = chunk;
    while (starts_with_508(rest)) {
        size_t end = end_of_first_block(rest);
        if (end == std::string_view::npos) {
            split.unfinished = std::string(rest);
            return split;
        }
        split.notifications.append(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (!trim(rest).empty())
        split.reply = std::string(rest);
    else
        split.notifications.append(rest);
    return split;
}

std::optional<ReplyFields> parse_notification(std::string_view block)
{
    auto lines = split_lines(trim(block));
    size_t first = 0;
    while (first < lines.size() && is_one_line_answer(trim(lines[first])))
        ++first;
    if (first >= lines.size() || trim(lines[first]).substr(0, 3) != "508")
        return std::nullopt;

    ReplyFields fields;
    for (size_t i = first + 1; i < lines.size(); ++i) {
        auto line = trim(lines[i]);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        fields[to_lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
    }
    return fields;
}
