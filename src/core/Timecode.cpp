#include "core/Timecode.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Frame numbers skipped at the start of each minute not divisible by ten: 2 at 30, 4 at 60.
std::int64_t dropped_per_minute(int fps, bool drop_frame)
{
    return drop_frame ? fps / 15 : 0;
}

std::int64_t frames_per_hour(int fps, bool drop_frame)
{
    // Six of the sixty minutes keep all their frame numbers.
    return std::int64_t{3600} * fps - 54 * dropped_per_minute(fps, drop_frame);
}

double frames_per_second(int fps, bool drop_frame)
{
    return drop_frame ? fps * 1000.0 / 1001.0 : fps;
}

std::string_view trim(std::string_view text)
{
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A whole decimal number, blanks around it ignored, a leading sign accepted.
bool read_whole(std::string_view field, long long& out)
{
    field = trim(field);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return false;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc() && ptr == field.data() + field.size();
}

} // namespace

std::optional<Timecode> Timecode::parse(std::string_view text, int fps)
{
    // Two digits per field and nothing else, so that a mistyped value is refused rather than
    // read as some other position.
    if (fps < 1 || text.size() != 11)
        return std::nullopt;
    int parts[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        const char hi = text[i * 3];
        const char lo = text[i * 3 + 1];
        if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
            return std::nullopt;
        parts[i] = (hi - '0') * 10 + (lo - '0');
    }
    if (text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';'))
        return std::nullopt;
    const bool drop_frame = text[8] == ';';
    if (drop_frame && !has_drop_frame(fps))
        return std::nullopt;
    const int h = parts[0], m = parts[1], s = parts[2], f = parts[3];
    if (m >= 60 || s >= 60 || f >= fps)
        return std::nullopt;

    const std::int64_t dropped = dropped_per_minute(fps, drop_frame);
    if (dropped > 0 && s == 0 && m % 10 != 0 && f < dropped)
        return std::nullopt;
    const std::int64_t minutes = std::int64_t{h} * 60 + m;
    const std::int64_t counted = hmsf(h, m, s, f, fps).frames();
    return Timecode(counted - dropped * (minutes - minutes / 10), fps, drop_frame);
}

Timecode Timecode::from_seconds(double seconds, int fps, bool drop_frame)
{
    const Timecode rate(0, fps, drop_frame); // the rate and flag as a timecode keeps them
    const double max_frames = 1e6 * static_cast<double>(frames_per_hour(rate._fps, rate._drop_frame)) - 1;
    // std::max gives 0 for NaN, std::min the cap for infinity.
    const double frames
        = std::floor(std::min(std::max(0.0, seconds) * frames_per_second(rate._fps, rate._drop_frame), max_frames));
    return Timecode(static_cast<std::int64_t>(frames), rate._fps, rate._drop_frame);
}

std::optional<double> Timecode::lenient_seconds(std::string_view text, int fps)
{
    if (fps < 1)
        return std::nullopt;
    text = trim(text);
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        auto pos = text.find(':', start);
        fields.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos)
            break;
        start = pos + 1;
    }
    if (fields.size() != 4)
        return std::nullopt;
    long long v[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!read_whole(fields[i], v[i]))
            return std::nullopt;
    }
    // In floating point: a field may be any 64-bit number, far past what a frame count holds.
    return static_cast<double>(v[0]) * 3600 + static_cast<double>(v[1]) * 60 + static_cast<double>(v[2])
        + static_cast<double>(v[3]) / fps;
}

double Timecode::seconds() const
{
    return static_cast<double>(_frames) / frames_per_second(_fps, _drop_frame);
}

std::string Timecode::to_string() const
{
    // Unsigned: putting the skipped numbers back into the largest counts must not overflow.
    std::uint64_t n = _frames < 0 ? 0 : static_cast<std::uint64_t>(_frames);
    const auto fps = static_cast<std::uint64_t>(_fps);
    const auto dropped = static_cast<std::uint64_t>(dropped_per_minute(_fps, _drop_frame));
    if (dropped > 0) {
        const std::uint64_t per_ten_minutes = 600 * fps - 9 * dropped;
        const std::uint64_t per_minute = 60 * fps - dropped;
        const std::uint64_t tens = n / per_ten_minutes;
        const std::uint64_t rest = n % per_ten_minutes;
        n += 9 * dropped * tens;
        if (rest >= dropped)
            n += dropped * ((rest - dropped) / per_minute);
    }
    const std::uint64_t f = n % fps;
    const std::uint64_t s = (n / fps) % 60;
    const std::uint64_t m = (n / (fps * 60)) % 60;
    const std::uint64_t h = n / (fps * 3600);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu%c%02llu", static_cast<unsigned long long>(h),
                  static_cast<unsigned long long>(m), static_cast<unsigned long long>(s), _drop_frame ? ';' : ':',
                  static_cast<unsigned long long>(f));
    return buf;
}
