#include "ui/deck/RunningTime.h"

#include "core/Timecode.h"

#include <algorithm>

double parse_duration(std::string_view text)
{
    return Timecode::lenient_seconds(text).value_or(0);
}

QString format_timecode(double seconds)
{
    return QString::fromStdString(Timecode::from_seconds(seconds).to_string());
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
    bool late = Timecode::from_seconds(elapsed).frames() / Timecode::DEFAULT_FPS > 50;
    return {format_timecode(elapsed), late ? TC_ENDING : TC_RUNNING};
}
