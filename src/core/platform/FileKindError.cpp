/*
 * Wraps a FileKindError in a std::error_code whose message is the same for any value.
 */
#include "core/platform/FileKindError.h"

#include <string>

namespace {

class FileKindCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "file kind"; }
    std::string message(int) const override { return "Not a regular file"; }
};

} // namespace

std::error_code make_error_code(FileKindError e)
{
    // One static object, because error categories compare by address.
    static const FileKindCategory category;
    return {static_cast<int>(e), category};
}
