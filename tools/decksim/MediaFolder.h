#pragma once

#include "TimelineRate.h"
#include "core/Timecode.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace decksim {

struct ClipFile {
    std::string name;
    Timecode duration;
};

// One regular file as a directory listing shows it, contents unread.
struct FileStamp {
    std::string name;
    std::uintmax_t size = 0;
    std::int64_t modified = 0; // file clock ticks

    bool operator==(const FileStamp&) const = default;
};

// One slot's disk: the folder "ssd{n}" under the media root. Clip files are the
// visible regular files, ordered by name; their lengths come from a hidden
// ".durations" manifest ("name<TAB>HH:MM:SS:FF" per line, read at the deck's rate)
// because the files themselves are placeholders, not real media.
class MediaFolder {
public:
    static constexpr const char* kManifestName = ".durations";

    MediaFolder(std::filesystem::path root, int slot);

    const std::filesystem::path& path() const { return path_; }
    bool mounted() const;

    // Clip list as it is on disk right now; nullopt if the slot folder is missing.
    std::optional<std::vector<ClipFile>> scan(Timecode default_duration, const TimelineRate& rate = {}) const;

    // Every regular file, hidden ones (the manifest) included, ordered by name; nullopt if
    // the slot folder is missing. Cheap enough to call several times a second.
    std::optional<std::vector<FileStamp>> stamps() const;

    // The entries that are timecodes at `rate`.
    std::map<std::string, Timecode> read_manifest(const TimelineRate& rate = {}) const;
    void write_manifest(const std::map<std::string, Timecode>& entries) const;

    // Creates the folder if needed, writes a small placeholder file and records
    // its duration in the manifest.
    void add_clip(const std::string& name, Timecode duration) const;

private:
    // Every entry as written, so that rewriting the manifest keeps those of any rate.
    std::map<std::string, std::string> read_entries() const;
    void write_entries(const std::map<std::string, std::string>& entries) const;

    std::filesystem::path path_;
};

} // namespace decksim
