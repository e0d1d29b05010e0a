/*
 * Reads and writes one slot's folder and the manifest in it, holding nothing but the path, so each
 * call works from the disk as it is then. read_entries() and write_entries() move the manifest as
 * raw text, and read_manifest() and write_manifest() convert that to and from timecodes. scan()
 * joins the directory listing with the manifest to give clips their durations, while stamps()
 * opens no file. There is no lock here, so calls that rewrite the manifest must not overlap.
 */
#include "MediaFolder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace decksim {

MediaFolder::MediaFolder(fs::path root, int slot) : path_(std::move(root) / ("ssd" + std::to_string(slot))) { }

bool MediaFolder::mounted() const
{
    std::error_code ec;
    // With an error_code a missing or unreachable folder gives false instead of an exception.
    return !path_.empty() && fs::is_directory(path_, ec);
}

std::map<std::string, Timecode> MediaFolder::read_manifest(const TimelineRate& rate) const
{
    std::map<std::string, Timecode> entries;
    // Text that is no timecode at this rate is left out, and scan() then falls back to the default
    // duration for that clip.
    for (const auto& [name, text] : read_entries())
        if (const auto tc = rate.parse(text))
            entries[name] = *tc;
    return entries;
}

std::map<std::string, std::string> MediaFolder::read_entries() const
{
    std::map<std::string, std::string> entries;
    // A missing manifest leaves the stream failed, so the loop never runs and the result is empty.
    std::ifstream in(path_ / kManifestName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the CR of a CR LF ending in place, and it would become part of the
        // timecode text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Split on the last tab: timecodes never contain one, names might.
        const auto tab = line.rfind('\t');
        if (tab == std::string::npos)
            continue;
        // For "a<TAB>b<TAB>00:00:10:00" the name is "a<TAB>b". A name listed twice keeps its last
        // text.
        entries[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return entries;
}

void MediaFolder::write_manifest(const std::map<std::string, Timecode>& entries) const
{
    std::map<std::string, std::string> text;
    for (const auto& [name, tc] : entries)
        text[name] = tc.to_string();
    // Replaces the whole file: a name missing from the map loses its entry.
    write_entries(text);
}

void MediaFolder::write_entries(const std::map<std::string, std::string>& entries) const
{
    std::ofstream out(path_ / kManifestName, std::ios::binary | std::ios::trunc);
    for (const auto& [name, text] : entries)
        out << name << '\t' << text << '\n';
    if (!out)
        throw std::runtime_error("cannot write " + (path_ / kManifestName).string());
}

std::optional<std::vector<ClipFile>> MediaFolder::scan(Timecode default_duration, const TimelineRate& rate) const
{
    if (!mounted())
        return std::nullopt;
    const auto manifest = read_manifest(rate);
    std::vector<ClipFile> clips;
    std::error_code ec;
    // Files may appear or vanish mid-scan (an FTP upload in progress), so errors
    // on single entries are skipped rather than thrown.
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // Kept apart from ec, which ends the loop: one unreadable entry must not cut the listing
        // short.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec))
            continue;
        const auto found = manifest.find(name);
        Timecode duration = found != manifest.end() ? found->second : default_duration;
        // A zero-length clip would make two clips share a start and stall playback.
        if (duration.frames() < 1)
            duration = rate.at(1);
        clips.push_back({name, duration});
    }
    // Directory iteration has no defined order.
    std::sort(clips.begin(), clips.end(), [](const ClipFile& a, const ClipFile& b) { return a.name < b.name; });
    return clips;
}

std::optional<std::vector<FileStamp>> MediaFolder::stamps() const
{
    if (!mounted())
        return std::nullopt;
    std::vector<FileStamp> files;
    std::error_code ec;
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        std::error_code size_ec;
        std::error_code time_ec;
        if (!it->is_regular_file(type_ec))
            continue;
        const auto size = it->file_size(size_ec);
        const auto modified = it->last_write_time(time_ec);
        if (size_ec || time_ec)
            continue; // gone since it was listed
        files.push_back({it->path().filename().string(), size, modified.time_since_epoch().count()});
    }
    // Sorted so that two listings of an unchanged folder compare equal element by element.
    std::sort(files.begin(), files.end(), [](const FileStamp& a, const FileStamp& b) { return a.name < b.name; });
    return files;
}

void MediaFolder::add_clip(const std::string& name, Timecode duration) const
{
    // A slash would point outside the folder, a newline would split the manifest line, and scan()
    // skips names with a leading dot.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos
        || name.find('\t') != std::string::npos || name.find('\n') != std::string::npos)
        throw std::invalid_argument("unusable clip file name: " + name);
    fs::create_directories(path_);
    {
        std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
        file << "decksim placeholder clip " << name << ' ' << duration.to_string() << '\n';
        if (!file)
            throw std::runtime_error("cannot write " + (path_ / name).string());
    }
    // The file is closed by now, so the manifest never names a clip before its file exists. Adding
    // the same name again overwrites both file and duration.
    auto entries = read_entries();
    entries[name] = duration.to_string();
    write_entries(entries);
}

} // namespace decksim
