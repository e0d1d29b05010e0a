/*
 * Compares each slot's file stamps with the previous look and with what was last reported.
 */
#include "SlotWatcher.h"

#include <utility>

namespace decksim {

SlotWatcher::SlotWatcher(std::filesystem::path media_root) : root_(std::move(media_root)) { }

std::vector<int> SlotWatcher::look(int slot_count)
{
    std::vector<int> changed;
    for (int slot = 1; slot <= slot_count; ++slot) {
        auto now = MediaFolder(root_, slot).stamps();
        const auto [it, first] = slots_.try_emplace(slot, Seen{now, now});
        Seen& seen = it->second;
        // With A reported, looks that see B, C, C report only at the second C; B, A, A reports
        // nothing.
        if (!first && now == seen.last && now != seen.reported) {
            seen.reported = now;
            changed.push_back(slot);
        }
        seen.last = std::move(now);
    }
    return changed;
}

} // namespace decksim
