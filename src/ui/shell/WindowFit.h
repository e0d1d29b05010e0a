#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of a wanted size goes on a screen: its size cut to the screen's free area,
// its frame moved only as far as needed to lie wholly inside that area.
struct WindowFit {
    QSize size; // the window's inside, as resize() takes it
    QPoint frame_pos; // the frame's top left, as move() takes it

    static WindowFit fit(QSize wanted, QPoint frame_pos, QMargins frame, QRect available);
};
