#pragma once

#include "ui/kit/Palette.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string_view>

// Timecode text "HH:MM:SS:FF" at 25 frames per second to seconds, read leniently; 0 for
// anything else.
double parse_duration(std::string_view text);
// Seconds (at least 0) to "HH:MM:SS:FF" with frames at fps, "HH:MM:SS;FF" counted drop-frame;
// hours may take more than two digits.
QString format_timecode(double seconds, int fps = 25, bool drop_frame = false);

// What the running-time label shows for a play state.
struct RunningTimeDisplay {
    QString text;
    QColor colour;
    bool operator==(const RunningTimeDisplay&) const = default;
};
// elapsed: seconds into the clip on air, or nothing when idle; frames counted at fps (drop-frame
// where the deck counts so). pace: clip seconds per second of the play; the countdown is the
// real time left, so a clip played at twice its speed counts down its rest in half the time.
RunningTimeDisplay running_time_display(std::optional<double> elapsed, double duration_secs, int fps = 25,
                                        bool drop_frame = false, double pace = 1.0);

inline const QColor TC_IDLE{colour::TIMECODE_IDLE};
inline const QColor TC_RUNNING{colour::PLAYING};
inline const QColor TC_ENDING{colour::ALERT};
