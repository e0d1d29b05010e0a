#pragma once

#include "core/platform/FileKindError.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

// Appends the text in one write to a file opened for appending, so entries written by
// several threads or processes at once stay whole. False when it could not. size_after,
// when given, receives the file's size just after this write. Only a regular file is
// written, and opening never waits: a FIFO or a device in its place would hang or swallow
// every writer.
bool append_whole(const std::filesystem::path& path, std::string_view text, std::uintmax_t* size_after = nullptr);

// Empties the file, making it when it is missing. Like append_whole, it takes only a regular
// file and never waits. The reason when it could not; no error when it could.
std::error_code empty_file(const std::filesystem::path& path);

// Whether append_whole could write to path now, without writing anything: the file is a
// regular one open to writing, or it is missing and its folder takes new files. The reason
// when it could not; no error when it could.
std::error_code check_appendable(const std::filesystem::path& path);
// Whether a new file can be made in folder now (replace_file makes one beside its target).
// Makes and removes an empty file there.
std::error_code check_folder_writable(const std::filesystem::path& folder);

enum class FileAccess {
    shared, // read by everyone, as files usually are
    owner_only, // a file holding a secret
};

// Writes the text beside the file, flushes it to the disk and renames it over the file:
// a crash or a full disk leaves the old file or the new one, never half of either.
// The reason (and the old file untouched) when it could not; no error when it could.
std::error_code replace_file(const std::filesystem::path& path, std::string_view text,
                             FileAccess access = FileAccess::shared);

// Renames from to to in one step, unless to exists: then nothing moves and the error is
// file_exists. Nothing is ever overwritten.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves an unreadable file out of the way, to the first free name of "{file}.broken",
// "{file}.broken-{stamp}", "{file}.broken-{stamp}-2", …, so that the next save does not
// overwrite it; an earlier broken file is never replaced. kept_as receives the new name.
std::error_code keep_aside(const std::filesystem::path& path, std::filesystem::path& kept_as);
