/*
 * Gathers wakes from any thread into spaced runs on the pump's own thread. A waker posts _due()
 * through the mailbox, which either runs the takers at once or waits out the rest of the refresh.
 */
#include "ui/kit/ReportPump.h"

#include "ui/kit/Mailbox.h"
#include "ui/kit/UiThread.h"

#include <QCoreApplication>

#include <algorithm>

ReportPump::ReportPump(QObject* parent) : QObject(parent), _shared(std::make_shared<Shared>())
{
    _shared->mailbox = Mailbox::create(this);
}

ReportPump::~ReportPump()
{
    _shared->mailbox->close();
}

ReportPump* ReportPump::shared()
{
    static QPointer<ReportPump> pump;
    if (!pump)
        pump = new ReportPump(QCoreApplication::instance());
    return pump;
}

void ReportPump::add(QObject* owner, std::function<void()> take)
{
    _takers.push_back({owner, std::move(take)});
    connect(owner, &QObject::destroyed, this, [this, owner] {
        // The QPointer can already be null when destroyed is emitted, so empty entries are removed
        // as well.
        std::erase_if(_takers, [owner](const Taker& t) { return t.owner == owner || !t.owner; });
    });
}

ReportPump::Wake ReportPump::waker()
{
    return [shared = _shared, self = this] {
        // Only the caller that turns the flag from false to true posts; later wakes find it set
        // until _run() clears it.
        if (!shared->due.exchange(true))
            shared->mailbox->post([self] { self->_due(); });
    };
}

void ReportPump::_due()
{
    const auto now = std::chrono::steady_clock::now();
    const auto next = _last_run + REFRESH;
    if (now >= next) {
        _run();
        return;
    }
    if (_timer)
        return;
    _timer = true;
    // Rounded up so the run never comes early: 4.3 ms after the last run, 10.7 ms remain and the
    // wait is 11.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    after(static_cast<int>(wait.count()), this, [this] {
        _timer = false;
        _run();
    });
}

void ReportPump::_run()
{
    // Cleared before the decks take theirs: a report that comes meanwhile wakes the pump again.
    _shared->due = false;
    _last_run = std::chrono::steady_clock::now();
    // A take may add a deck or see one go: the list is walked as it was.
    const std::vector<Taker> takers = _takers;
    for (const Taker& taker : takers)
        if (taker.owner)
            taker.take();
}
