// Timecode text as decks, typed durations and the simulator give it, and the timecodes made
// from any number of seconds or frames a clock or a deck may produce.
#include "FuzzCheck.h"

#include "core/Timecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

struct Rate {
    int fps;
    bool drop_frame;
};
constexpr Rate RATES[] = {{25, false}, {24, false}, {30, false}, {30, true}, {50, false}, {60, false}, {60, true}};

bool all_digits(std::string_view text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int two_digits(std::string_view text, size_t at)
{
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// "H…H:MM:SS:FF", ';' before the frames when drop-frame: at least two hour digits, minutes
// and seconds below 60, frames below the rate, and no frame number that drop-frame skips.
void check_text(std::string_view text, const Rate& rate)
{
    FUZZ_CHECK(text.size() >= 11);
    const size_t hours = text.size() - 9;
    FUZZ_CHECK(all_digits(text.substr(0, hours)));
    FUZZ_CHECK(text[hours] == ':' && text[hours + 3] == ':' && text[hours + 6] == (rate.drop_frame ? ';' : ':'));
    FUZZ_CHECK(all_digits(text.substr(hours + 1, 2)) && all_digits(text.substr(hours + 4, 2))
               && all_digits(text.substr(hours + 7, 2)));
    const int m = two_digits(text, hours + 1);
    const int s = two_digits(text, hours + 4);
    const int f = two_digits(text, hours + 7);
    FUZZ_CHECK(m < 60 && s < 60 && f < rate.fps);
    if (rate.drop_frame)
        FUZZ_CHECK(!(s == 0 && m % 10 != 0 && f < rate.fps / 15));
}

double frames_per_second(const Rate& rate)
{
    return rate.drop_frame ? rate.fps * 1000.0 / 1001.0 : rate.fps;
}

// Written out, a timecode reads back: exactly while the hours fit two digits, and in seconds
// through the lenient reader when it counts no dropped frames.
void check_reads_back(const Timecode& tc, const Rate& rate)
{
    const std::string text = tc.to_string();
    check_text(text, rate);
    if (text.size() == 11 && tc.frames() >= 0) {
        const auto back = Timecode::parse(text, rate.fps);
        FUZZ_CHECK(back && *back == tc);
    }
    if (!rate.drop_frame && tc.frames() >= 0) {
        const auto seconds = Timecode::lenient_seconds(text, rate.fps);
        FUZZ_CHECK(seconds.has_value());
        FUZZ_CHECK(std::fabs(*seconds - tc.seconds()) <= 1e-9 * std::max(1.0, tc.seconds()));
    }
}

void check_seconds(double seconds, const Rate& rate)
{
    const Timecode tc = Timecode::from_seconds(seconds, rate.fps, rate.drop_frame);
    FUZZ_CHECK(tc.frames() >= 0 && tc.fps() == rate.fps && tc.drop_frame() == rate.drop_frame);
    // Never past 999999 hours.
    FUZZ_CHECK(tc.to_string().size() <= 15);
    check_reads_back(tc, rate);
    // The whole frames at or below the time it came from.
    if (seconds >= 0 && seconds < 1e9)
        FUZZ_CHECK(tc.seconds() <= seconds + 1e-6 && seconds - tc.seconds() < 1.0 / frames_per_second(rate) + 1e-6);
    if (!(seconds > 0))
        FUZZ_CHECK(tc.frames() == 0);
}

// Any frame count, negative and huge ones included; and one folded into the first hundred
// hours, where every count has text the strict reader takes.
void check_frames(std::int64_t frames, const Rate& rate)
{
    check_reads_back(Timecode(frames, rate.fps, rate.drop_frame), rate);
    const auto hour = Timecode::parse(rate.drop_frame ? "01:00:00;00" : "01:00:00:00", rate.fps);
    FUZZ_CHECK(hour.has_value());
    const auto folded = static_cast<std::int64_t>(static_cast<std::uint64_t>(frames)
                                                  % static_cast<std::uint64_t>(100 * hour->frames()));
    const Timecode tc(folded, rate.fps, rate.drop_frame);
    FUZZ_CHECK(tc.to_string().size() == 11);
    check_reads_back(tc, rate);
}

template <typename T>
T read_at(const std::uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The strict reader gives back exactly the text it accepted.
    for (const Rate& rate : RATES) {
        if (const auto tc = Timecode::parse(text, rate.fps)) {
            FUZZ_CHECK(tc->to_string() == text);
            FUZZ_CHECK(tc->frames() >= 0 && tc->fps() == rate.fps);
            FUZZ_CHECK(tc->drop_frame() == (text[8] == ';'));
            check_reads_back(*tc, {rate.fps, tc->drop_frame()});
        }
    }

    // The panel's reading: any number it gives, negated too, becomes a well-formed timecode.
    if (const auto seconds = Timecode::lenient_seconds(text)) {
        FUZZ_CHECK(std::isfinite(*seconds));
        for (const Rate& rate : RATES) {
            check_seconds(*seconds, rate);
            check_seconds(-*seconds, rate);
        }
    }

    // The last 24 bytes as numbers too: two times (huge, negative, infinite and NaN
    // included) and a frame count.
    if (size >= 24) {
        const std::uint8_t* tail = data + size - 24;
        const auto first = read_at<double>(tail);
        const auto second = read_at<double>(tail + 8);
        const auto frames = read_at<std::int64_t>(tail + 16);
        for (const Rate& rate : RATES) {
            check_seconds(first, rate);
            check_seconds(second, rate);
            check_frames(frames, rate);
        }
    }
    return 0;
}
