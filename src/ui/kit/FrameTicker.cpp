/*
 * Turns one repeating precise timer into the tick() signal. shared() makes the ticker on the first
 * call, and again if the previous one was deleted.
 */
#include "ui/kit/FrameTicker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

FrameTicker::FrameTicker(QObject* parent) : QObject(parent), _timer(new QTimer(this))
{
    _timer->setInterval(INTERVAL_MS);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &FrameTicker::tick);
    _timer->start();
}

FrameTicker* FrameTicker::shared()
{
    static QPointer<FrameTicker> ticker;
    if (!ticker)
        ticker = new FrameTicker(QCoreApplication::instance());
    return ticker;
}
