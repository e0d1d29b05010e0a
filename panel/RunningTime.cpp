#include "RunningTime.h"

#include "protocol/ReplyParsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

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

double parse_duration(std::string_view text)
{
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
        return 0;
    long long v[4];
    for (int i = 0; i < 4; ++i) {
        if (!read_whole(fields[static_cast<size_t>(i)], v[i]))
            return 0;
    }
    return static_cast<double>(v[0]) * 3600 + static_cast<double>(v[1]) * 60 + static_cast<double>(v[2])
         + static_cast<double>(v[3]) / 25.0;
}

namespace {

// 999999:59:59:24, longer than any clip or session. A deck's duration or the clock may be
// absurd; past this the conversion to a whole number would be undefined.
constexpr double MAX_FRAMES = 1e6 * 3600 * 25 - 1;

long long whole_frames(double seconds)
{
    // std::max gives 0 for NaN, std::min the cap for infinity.
    return static_cast<long long>(std::floor(std::min(std::max(0.0, seconds) * 25, MAX_FRAMES)));
}

} // namespace

QString format_timecode(double seconds)
{
    long long frames = whole_frames(seconds);
    long long s = frames / 25;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % 25, 2, 10, QLatin1Char('0'));
}

RunningTimeDisplay running_time_display(std::optional<double> started, double duration_secs, double now)
{
    if (!started)
        return {QStringLiteral("00:00:00:00"), TC_IDLE};
    double elapsed = now - *started;
    if (duration_secs > 0) {
        double remaining = std::max(0.0, duration_secs - elapsed);
        return {QStringLiteral("-") + format_timecode(remaining), remaining < 10 ? TC_ENDING : TC_RUNNING};
    }
    bool late = whole_frames(elapsed) / 25 > 50;
    return {format_timecode(elapsed), late ? TC_ENDING : TC_RUNNING};
}
