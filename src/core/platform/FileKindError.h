#pragma once

#include <system_error>

// What a file in the way is when it is not one the program may read or write: a FIFO or a
// device in place of a log would hang or swallow whoever opens it.
enum class FileKindError { not_regular = 1 };
std::error_code make_error_code(FileKindError e);
template <>
struct std::is_error_code_enum<FileKindError> : std::true_type {
};
