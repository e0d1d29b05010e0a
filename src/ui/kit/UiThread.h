#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <utility>

// Runs fn on the UI thread, soon. Queued, not direct: the receiver may be gone by the time
// a worker finishes, and Qt then drops the call.
template <typename Fn>
void post(QObject* context, Fn&& fn)
{
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}

// Runs fn on the UI thread after ms milliseconds, unless context is gone by then.
template <typename Fn>
void after(int ms, QObject* context, Fn&& fn)
{
    QTimer::singleShot(ms, context, std::forward<Fn>(fn));
}
