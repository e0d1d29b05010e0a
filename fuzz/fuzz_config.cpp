// The configuration file: whatever text it holds gives a usable configuration, and saving
// that configuration and reading it back gives the same one.
#include "FuzzCheck.h"

#include "core/ConfigFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace {

void check_shape(const Config& cfg)
{
    FUZZ_CHECK(cfg.num_decks >= 1 && cfg.num_decks <= MAX_DECKS);
    FUZZ_CHECK(cfg.deck_ips.size() == static_cast<size_t>(cfg.num_decks));
    for (const ConfigExtra& member : cfg.extra)
        FUZZ_CHECK(member.name != "num_decks" && member.name != "deck_ips");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Config cfg = parse_config(text);
    check_shape(cfg);

    const std::string saved = serialize_config(cfg);
    FUZZ_CHECK(!saved.ends_with('\n'));
    for (unsigned char c : saved)
        FUZZ_CHECK(c < 0x80);

    const Config again = parse_config(saved);
    check_shape(again);
    FUZZ_CHECK(again.num_decks == cfg.num_decks);
    FUZZ_CHECK(again.deck_ips == cfg.deck_ips);
    FUZZ_CHECK(again.extra == cfg.extra);
    FUZZ_CHECK(serialize_config(again) == saved);

    // A count written as a whole number is taken, clamped to what the program can show.
    // Checked on shallow files only: the loader may drop members nested absurdly deep.
    int depth = 0;
    const auto file = nlohmann::ordered_json::parse(
        text,
        [&](int d, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
            depth = std::max(depth, d);
            return true;
        },
        false);
    if (depth <= 8 && file.is_object() && file.contains("num_decks") && !file.contains("deck1_ip")
        && file["num_decks"].is_number_integer()) {
        const auto& n = file["num_decks"];
        const int want = n.is_number_unsigned()
            ? (n.get<std::uint64_t>() > MAX_DECKS ? MAX_DECKS : std::max(1, n.get<int>()))
            : (n.get<std::int64_t>() < 1               ? 1
                   : n.get<std::int64_t>() > MAX_DECKS ? MAX_DECKS
                                                       : n.get<int>());
        FUZZ_CHECK(cfg.num_decks == want);
    }
    return 0;
}
