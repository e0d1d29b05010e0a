/*
 * Converts between seconds and timecode text, and picks the running-time label's text and colour:
 * zeros when idle, a countdown when the clip's length is known, the elapsed time otherwise.
 */
#include "ui/deck/RunningTime.h"

#include "core/Timecode.h"

#include <algorithm>

double parse_duration(std::string_view text)
{
    return Timecode::lenient_seconds(text).value_or(0);
}

QString format_timecode(double seconds, int fps, bool drop_frame)
{
    return QString::fromStdString(Timecode::from_seconds(seconds, fps, drop_frame).to_string());
}

RunningTimeDisplay running_time_display(std::optional<double> elapsed_secs, double duration_secs, int fps,
                                        bool drop_frame, double pace)
{
    if (!elapsed_secs)
        return {QStringLiteral("00:00:00:00"), TC_IDLE};
    const double elapsed = *elapsed_secs;
    if (duration_secs > 0) {
        // 40 seconds into a 60 second clip at pace 2 leaves 10, still TC_RUNNING. Past the end it
        // stays at 0, and a pace of 0 or less counts as 1.
        const double remaining = std::max(0.0, duration_secs - elapsed) / (pace > 0 ? pace : 1.0);
        return {QStringLiteral("-") + format_timecode(remaining, fps, drop_frame),
                remaining < 10 ? TC_ENDING : TC_RUNNING};
    }
    bool late = Timecode::from_seconds(elapsed).frames() / Timecode::DEFAULT_FPS > 50;
    return {format_timecode(elapsed, fps, drop_frame), late ? TC_ENDING : TC_RUNNING};
}
