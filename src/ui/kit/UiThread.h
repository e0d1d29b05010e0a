#pragma once

#include <QObject>
#include <QTimer>

#include <utility>

// Runs fn on the UI thread after ms milliseconds, unless context is gone by then.
template <typename Fn>
void after(int ms, QObject* context, Fn&& fn)
{
    QTimer::singleShot(ms, context, std::forward<Fn>(fn));
}
