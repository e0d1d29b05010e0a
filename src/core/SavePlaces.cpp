#include "core/SavePlaces.h"

#include "core/platform/FileWrite.h"

#include <cctype>
#include <utility>
#include <vector>

namespace {

std::filesystem::path folder_of(const std::filesystem::path& file)
{
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Settings and prepared work are replaced whole through a new file beside them, so it is
// their folder that must take files; the log is appended to.
std::string why_not(const std::filesystem::path& file, bool appended)
{
    if (appended) {
        const std::error_code error = check_appendable(file);
        if (!error)
            return {};
        // A missing log fails on its folder, and saying so groups it with the other files.
        std::error_code ignored;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ignored)))
            return folder_of(file).string() + ": " + error.message();
        return file.string() + ": " + error.message();
    }
    const std::error_code error = check_folder_writable(folder_of(file));
    return error ? folder_of(file).string() + ": " + error.message() : std::string();
}

std::string joined(const std::vector<std::string>& whats)
{
    std::string text;
    for (size_t i = 0; i < whats.size(); ++i) {
        if (i > 0)
            text += i + 1 == whats.size() ? " and " : ", ";
        text += whats[i];
    }
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

std::string unsaved_notice(const SavePlaces& places)
{
    const std::pair<const char*, std::string> checks[] = {
        {"settings", why_not(places.settings, false)},
        {"prepared work", why_not(places.prepared_work, false)},
        {"the log", why_not(places.log, true)},
    };
    // Things that fail for the same reason are named together.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [what, reason] : checks) {
        if (reason.empty())
            continue;
        auto it = groups.begin();
        while (it != groups.end() && it->first != reason)
            ++it;
        if (it == groups.end())
            groups.push_back({reason, {what}});
        else
            it->second.push_back(what);
    }
    std::string text;
    for (const auto& [reason, whats] : groups) {
        if (!text.empty())
            text += "  ";
        text += joined(whats) + " cannot be saved: " + reason + ".";
    }
    return text;
}
