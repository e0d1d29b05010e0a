#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// What the log window shows: the newest part of the error log, never more than a window can
// take in at once, and whether older entries exist elsewhere.
inline constexpr std::uintmax_t LOG_VIEW_BYTES = 1024 * 1024;

struct LogTail {
    // None when the log cannot be read (it does not exist yet, for example).
    std::optional<std::string> text;
    // Why there is no text: no_such_file_or_directory when there is no log yet.
    std::error_code error;
    // Older entries in the same file were left out.
    bool cut = false;
    // The previous log (previous_log_path) holds older entries.
    bool previous = false;
};

// The last max_bytes of the log at path, starting at its first whole entry. Only a regular
// file is read, and opening never waits: a FIFO in the log's place is refused at once.
LogTail read_log_tail(const std::filesystem::path& path, std::uintmax_t max_bytes = LOG_VIEW_BYTES);

// The text from the first entry that starts inside it: the bytes before it belong to an
// entry whose beginning was cut off. The first byte is what stood before the text shown,
// so an entry that starts right after it counts as whole. Empty when no entry starts.
std::string_view from_first_whole_entry(std::string_view tail_with_one_byte_before);

// Empties the log (creating it when missing) and removes the previous one. False when the
// log could not be emptied; anything but a regular file is left alone, without waiting.
bool clear_log_files(const std::filesystem::path& path);
