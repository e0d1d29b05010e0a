#include "core/LogTail.h"

#include "core/ErrorLog.h"
#include "core/platform/FileRead.h"
#include "core/platform/FileWrite.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// "[YYYY-MM-DD HH:MM:SS] " at the start of text.
bool starts_with_stamp(std::string_view text)
{
    constexpr std::string_view shape = "[dddd-dd-dd dd:dd:dd] ";
    if (text.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !is_digit(text[i]) : text[i] != shape[i])
            return false;
    return true;
}

} // namespace

std::string_view from_first_whole_entry(std::string_view text)
{
    // An entry is an empty line, then its stamped first line; the previous entry ended in a
    // line break, so a start is a line break, a line break and a stamp. A message can hold
    // "\n\n[" of its own, but hardly followed by a whole stamp.
    for (size_t at = text.find("\n\n["); at != std::string_view::npos; at = text.find("\n\n[", at + 1))
        if (starts_with_stamp(text.substr(at + 2)))
            return text.substr(at + 1);
    return {};
}

LogTail read_log_tail(const std::filesystem::path& path, std::uintmax_t max_bytes)
{
    LogTail view;
    std::error_code error;
    const std::uintmax_t previous_size = std::filesystem::file_size(previous_log_path(path), error);
    view.previous = !error && previous_size > 0;
    // One byte more than shown: the byte before tells whether the first one starts an entry.
    std::optional<FileTail> tail = read_tail(path, max_bytes + 1, view.error, FileKinds::regular_only);
    if (!tail)
        return view;
    view.cut = tail->cut || tail->bytes.size() > max_bytes;
    view.text = view.cut ? std::string(from_first_whole_entry(tail->bytes)) : std::move(tail->bytes);
    return view;
}

bool clear_log_files(const std::filesystem::path& path)
{
    if (empty_file(path))
        return false;
    std::error_code ignored;
    std::filesystem::remove(previous_log_path(path), ignored);
    return true;
}
