#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace decksim {

// A frame count on a 25 fps timeline, written HH:MM:SS:FF. The simulated deck
// only runs 1080p25, so the rate is fixed rather than carried around.
class Timecode {
public:
    static constexpr int kFps = 25;

    constexpr Timecode() = default;
    constexpr explicit Timecode(std::int64_t frames) : frames_(frames) {}

    static constexpr Timecode hmsf(int h, int m, int s, int f)
    {
        return Timecode(((static_cast<std::int64_t>(h) * 60 + m) * 60 + s) * kFps + f);
    }

    // Accepts exactly "HH:MM:SS:FF" with minutes/seconds below 60 and frames below 25.
    static std::optional<Timecode> parse(std::string_view text);

    constexpr std::int64_t frames() const { return frames_; }
    std::string to_string() const;

    constexpr auto operator<=>(const Timecode&) const = default;

private:
    std::int64_t frames_ = 0;
};

} // namespace decksim
