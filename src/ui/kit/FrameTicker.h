#pragma once

#include <QObject>

class QTimer;

// One beat for every running time on screen. Each panel ticking on a timer of its own would
// repaint the window once per panel per beat; on one shared beat the labels all change in
// the same turn of the event loop and the window is painted once.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 40;

    // The application's ticker, made on first use and owned by the application object.
    static FrameTicker* shared();

signals:
    void tick();

private:
    explicit FrameTicker(QObject* parent);
    QTimer* _timer = nullptr;
};
