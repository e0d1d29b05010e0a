#pragma once

#include "ui/kit/Palette.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string_view>

// Timecode text "HH:MM:SS:FF" at 25 frames per second to seconds, read leniently; 0 for
// anything else.
double parse_duration(std::string_view text);
// Seconds (at least 0) to "HH:MM:SS:FF" with frames at fps; hours may take more than two digits.
QString format_timecode(double seconds, int fps = 25);

// What the running-time label shows for a play state.
struct RunningTimeDisplay {
    QString text;
    QColor colour;
    bool operator==(const RunningTimeDisplay&) const = default;
};
// elapsed: seconds into the clip on air, or nothing when idle; frames counted at fps.
RunningTimeDisplay running_time_display(std::optional<double> elapsed, double duration_secs, int fps = 25);

inline const QColor TC_IDLE{colour::TIMECODE_IDLE};
inline const QColor TC_RUNNING{colour::PLAYING};
inline const QColor TC_ENDING{colour::ALERT};
