#pragma once

#include "core/platform/FileKindError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// The end of a file: at most max_bytes, taken from its last bytes.
struct FileTail {
    std::string bytes;
    bool cut = false; // the file held more than max_bytes
};

// Which kinds of file a read takes.
enum class FileKinds {
    any, // a FIFO or a device too, read from its start and waited on as long as it takes
    regular_only, // anything else is refused with FileKindError::not_regular, never waited on
};

// Reads the last max_bytes of the file, or all of it when it is smaller. None, with the
// reason in error, when it cannot be opened or read; a missing file gives
// no_such_file_or_directory.
std::optional<FileTail> read_tail(const std::filesystem::path& path, std::uintmax_t max_bytes, std::error_code& error,
                                  FileKinds kinds = FileKinds::any);
// The whole file.
std::optional<std::string> read_whole(const std::filesystem::path& path, std::error_code& error);
