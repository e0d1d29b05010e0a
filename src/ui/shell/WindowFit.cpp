#include "ui/shell/WindowFit.h"

#include <algorithm>

namespace {

// The start of a span of length `length` placed at `at`, pushed back within [low, low + room).
int clamp_start(int at, int length, int low, int room)
{
    return std::clamp(at, low, low + std::max(0, room - length));
}

} // namespace

WindowFit WindowFit::fit(QSize wanted, QPoint frame_pos, QMargins frame, QRect available)
{
    const int frame_w = frame.left() + frame.right();
    const int frame_h = frame.top() + frame.bottom();
    const QSize size(std::clamp(wanted.width(), 1, std::max(1, available.width() - frame_w)),
                     std::clamp(wanted.height(), 1, std::max(1, available.height() - frame_h)));
    const QPoint pos(clamp_start(frame_pos.x(), size.width() + frame_w, available.left(), available.width()),
                     clamp_start(frame_pos.y(), size.height() + frame_h, available.top(), available.height()));
    return {size, pos};
}
