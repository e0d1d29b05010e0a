#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A position or a length on a timeline: a number of frames at a frame rate. `fps` is the
// number of frames the text counts per second (24, 25, 30, 50, 60). Drop-frame counting
// belongs to the NTSC rates: the video runs at fps × 1000/1001 (29.97, 59.94), and the text
// skips the first fps/15 frame numbers of every minute not divisible by ten, so that it keeps
// up with the clock. Written "HH:MM:SS:FF", or "HH:MM:SS;FF" when counted drop-frame.
class Timecode {
public:
    static constexpr int DEFAULT_FPS = 25;

    constexpr Timecode() = default;
    // A rate below 1 is taken as the default, so that no conversion divides by zero; the
    // drop-frame flag is kept only at a rate that has a drop-frame count.
    constexpr explicit Timecode(std::int64_t frames, int fps = DEFAULT_FPS, bool drop_frame = false)
        : _frames(frames), _fps(fps > 0 ? fps : DEFAULT_FPS), _drop_frame(drop_frame && has_drop_frame(fps))
    {
    }

    // A timecode counted without dropped frames, from its fields.
    static constexpr Timecode hmsf(int h, int m, int s, int f, int fps = DEFAULT_FPS)
    {
        const std::int64_t rate = fps > 0 ? fps : DEFAULT_FPS;
        return Timecode(((static_cast<std::int64_t>(h) * 60 + m) * 60 + s) * rate + f, fps);
    }

    // Whether `fps` has a drop-frame count (30 and 60, run at 29.97 and 59.94).
    static constexpr bool has_drop_frame(int fps) { return fps > 0 && fps % 30 == 0; }

    // Exactly "HH:MM:SS:FF": two digits a field, minutes and seconds below 60, frames below
    // `fps`. "HH:MM:SS;FF" is read as drop-frame where `fps` has a drop-frame count (refused
    // elsewhere), and a frame number drop-frame skips is refused.
    static std::optional<Timecode> parse(std::string_view text, int fps = DEFAULT_FPS);

    // The whole frames in `seconds`, never fewer than 0 nor more than 999999:59:59 and the
    // last frame of that second: clocks and decks can produce NaN, infinities and absurd
    // values, and past that range the conversion to a whole number would be undefined.
    static Timecode from_seconds(double seconds, int fps = DEFAULT_FPS, bool drop_frame = false);

    // The forgiving reading the panel gives durations: blanks around the text and around each
    // field are ignored, a field may carry a sign and any whole number (frames past the rate
    // carry into seconds, a negative field subtracts). Seconds, or nothing unless the text is
    // four such fields between colons.
    static std::optional<double> lenient_seconds(std::string_view text, int fps = DEFAULT_FPS);

    constexpr std::int64_t frames() const { return _frames; }
    constexpr int fps() const { return _fps; }
    constexpr bool drop_frame() const { return _drop_frame; }

    // Clock time from the start of the timeline.
    double seconds() const;
    // Hours take more than two digits past 99; a negative count is written as zero.
    std::string to_string() const;

    constexpr bool operator==(const Timecode&) const = default;
    // By frame count first: only meaningful between timecodes of one rate.
    constexpr auto operator<=>(const Timecode&) const = default;

private:
    std::int64_t _frames = 0;
    int _fps = DEFAULT_FPS;
    bool _drop_frame = false;
};
