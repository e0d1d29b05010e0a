#pragma once

#include "MediaFolder.h"

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace decksim {

// Tells which slots' folders have changed on disk, from file names, sizes and modification
// times alone. A change is reported once it has held still for one look, so a file still
// being written (an upload in progress) is reported once, when it settles, not at every look.
// Not thread-safe: one thread looks.
class SlotWatcher {
public:
    explicit SlotWatcher(std::filesystem::path media_root);

    // Looks at slots 1..slot_count and returns, in order, those whose settled contents differ
    // from what was last reported for them. The first look at a slot only takes note of it.
    std::vector<int> look(int slot_count);

private:
    using Stamps = std::optional<std::vector<FileStamp>>;
    struct Seen {
        Stamps reported;
        Stamps last;
    };

    const std::filesystem::path root_;
    std::map<int, Seen> slots_;
};

} // namespace decksim
