#include "api/WebPages.h"

#include "api/EmbeddedFile.h"

#include <algorithm>
#include <string>

namespace {

std::string_view content_type(std::string_view name)
{
    if (name.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (name.ends_with(".css"))
        return "text/css; charset=utf-8";
    if (name.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (name.ends_with(".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

const EmbeddedFile* find_file(std::string_view name)
{
    const auto files = page_files();
    const auto it = std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.name == name; });
    return it == files.end() ? nullptr : &*it;
}

// The file a path shows: the two pages by their own names, the rest by file name.
std::string_view file_name(std::string_view path)
{
    if (path.empty() || path == "/")
        return "overview.html";
    if (path == "/clock")
        return "clock.html";
    if (path.starts_with(PAGE_FILES_PATH)) {
        const std::string_view name = path.substr(PAGE_FILES_PATH.size());
        // The pages link only their scripts and style sheet; HTML is reached by its path.
        if (!name.ends_with(".html"))
            return name;
    }
    return {};
}

} // namespace

bool is_page_path(std::string_view path)
{
    return path.empty() || path == "/" || path == "/clock" || path.starts_with(PAGE_FILES_PATH);
}

std::optional<ApiResponse> page_answer(std::string_view path)
{
    if (!is_page_path(path))
        return std::nullopt;
    const std::string_view name = file_name(path);
    const EmbeddedFile* file = name.empty() ? nullptr : find_file(name);
    if (!file)
        return ApiResponse{404, "text/plain", "Unknown page"};
    ApiResponse response{200, std::string(content_type(file->name)), std::string(file->bytes)};
    // Nothing but this program's own files may run on or style the pages; they are checked
    // again on every load (cheaply, by their validator), so an updated program is seen at once.
    response.headers = {"Content-Security-Policy: default-src 'self'", "X-Content-Type-Options: nosniff",
                        "Cache-Control: no-cache", "Referrer-Policy: same-origin"};
    response.etag = std::string(file->etag);
    return response;
}
