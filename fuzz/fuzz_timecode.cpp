// Clip durations as the deck writes them, and the running-time text for any number of
// seconds the panel's clock or a deck may produce.
#include "FuzzCheck.h"

#include "RunningTime.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// "H…H:MM:SS:FF" with at least two hour digits, minutes and seconds below 60, frames below 25.
void check_timecode(const QString& text)
{
    const std::string tc = text.toStdString();
    const auto parts = text.split(QLatin1Char(':'));
    FUZZ_CHECK(parts.size() == 4);
    for (const QString& part : parts) {
        FUZZ_CHECK(part.size() >= 2);
        for (QChar c : part)
            FUZZ_CHECK(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    FUZZ_CHECK(parts[1].size() == 2 && parts[1].toInt() < 60);
    FUZZ_CHECK(parts[2].size() == 2 && parts[2].toInt() < 60);
    FUZZ_CHECK(parts[3].size() == 2 && parts[3].toInt() < 25);
    // Read back, it is the time it was made from to the frame below.
    FUZZ_CHECK(std::isfinite(parse_duration(tc)) && parse_duration(tc) >= 0);
}

void check_seconds(double seconds)
{
    const QString text = format_timecode(seconds);
    check_timecode(text);
    if (seconds >= 0 && seconds < 1e9) {
        const double back = parse_duration(text.toStdString());
        FUZZ_CHECK(back <= seconds + 1e-6 && seconds - back < 1.0 / 25 + 1e-6);
    }
}

double read_double(const std::uint8_t* bytes)
{
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double parsed = parse_duration(text);
    FUZZ_CHECK(!std::isnan(parsed));
    check_seconds(parsed);
    check_seconds(-parsed);

    // The raw bytes as numbers too: huge, negative, infinite and NaN included.
    if (size >= 3 * sizeof(double)) {
        const std::uint8_t* tail = data + size - 3 * sizeof(double);
        const double started = read_double(tail);
        const double duration = read_double(tail + 8);
        const double now = read_double(tail + 16);
        check_seconds(started);
        check_seconds(duration);
        const RunningTimeDisplay idle = running_time_display(std::nullopt, duration, now);
        FUZZ_CHECK(idle.text == QStringLiteral("00:00:00:00"));
        const RunningTimeDisplay shown = running_time_display(started, duration, now);
        check_timecode(shown.text.startsWith(QLatin1Char('-')) ? shown.text.mid(1) : shown.text);
        FUZZ_CHECK(shown.colour == TC_RUNNING || shown.colour == TC_ENDING);
    }
    return 0;
}
