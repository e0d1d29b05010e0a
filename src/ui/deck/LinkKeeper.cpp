/*
 * Keeps a deck connected by running one connection attempt at a time on the worker and arming a
 * timer for the next after a failure or a loss. open(), reconnect_now() and the timer lead to
 * _attempt_now(), whose outcome comes back to _attempt_done(); a lost link arrives in _lost(). The
 * worker and the deck's reader change no member themselves but post to the mailbox, so state and
 * counters need no lock. set_notifications() belongs before open(), because an attempt takes
 * copies of the callbacks when it is queued.
 */
#include "ui/deck/LinkKeeper.h"

#include "core/ClipClock.h"
#include "core/ErrorLog.h"
#include "core/Strand.h"
#include "device/DeckSession.h"
#include "device/ReconnectSchedule.h"
#include "ui/kit/Mailbox.h"

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

// Writes the failure under context with the exception's own kind, as every connect
// failure of this program is written.
void log_failure(const std::string& context, const std::exception_ptr& failure, const QString& why)
{
    // Rethrowing is the way to get the exception's own type back from the pointer. A null pointer,
    // or something not derived from std::exception, falls through to the plain text in why.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        log_error(context, e);
        return;
    } catch (...) {
    }
    log_error(context, why.toStdString());
}

QString outage_text(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "back online after %.1f s", seconds);
    return QString::fromLatin1(text);
}

} // namespace

LinkKeeper::LinkKeeper(QString deck_name, std::shared_ptr<HyperDeck> deck, Strand& worker,
                       std::shared_ptr<Mailbox> mailbox, QObject* parent)
    : QObject(parent), _deck_name(std::move(deck_name)), _deck(std::move(deck)), _worker(worker),
      _mailbox(std::move(mailbox))
{
    _retry = new QTimer(this);
    // The timer fires once for each wait, as _schedule() works out a new delay every time.
    _retry->setSingleShot(true);
    connect(_retry, &QTimer::timeout, this, &LinkKeeper::_attempt_now);
    // The reader tells the moment a connection ends; the UI thread decides what it means.
    _deck->on_link_lost([mailbox = _mailbox, self = this](LinkLoss loss, const std::string& text) {
        mailbox->post([self, loss, why = QString::fromStdString(text)] { self->_lost(loss, why); });
    });
}

LinkKeeper::~LinkKeeper()
{
    // The handler holds a plain pointer to this object, while the deck is shared and may live on,
    // so it has to be removed here.
    _deck->on_link_lost({});
}

void LinkKeeper::set_notifications(TransportCallback on_transport, SlotCallback on_slot, TimecodeCallback on_timecode)
{
    _on_transport = std::move(on_transport);
    _on_slot = std::move(on_slot);
    _on_timecode = std::move(on_timecode);
}

void LinkKeeper::open()
{
    _attempt_now();
}

void LinkKeeper::reconnect_now()
{
    // If an attempt is already running, _attempt_now() returns at once and that attempt's outcome
    // is reported as the manual one.
    _manual = true;
    emit manual_started();
    _retry->stop();
    if (_state == State::online) {
        // The session closes the connection it replaces: that is no loss to report.
        _state = State::connecting;
        emit went_offline();
    }
    _attempt_now();
}

void LinkKeeper::check()
{
    // A loss the reader found it tells itself, with its reason, and a deck disconnected on
    // purpose has no reader; this catches a write that failed while the reader still waited.
    if (_state == State::online && !_deck->connected && _deck->reader_running() && _deck->link_loss() == LinkLoss::none)
        _lost(LinkLoss::failed, QStringLiteral("a command could not be sent"));
}

// Records a connection as online without emitting came_online. A later successful attempt then no
// longer counts as the first.
void LinkKeeper::mark_online()
{
    _state = State::online;
    _ever_online = true;
    _attempt = 0;
}

void LinkKeeper::_attempt_now()
{
    if (_in_flight)
        return;
    _in_flight = true;
    if (_state != State::online)
        _state = State::connecting;
    // The job works on copies because it runs on the worker's thread; self is only passed on and
    // is first used in the closure posted to the mailbox.
    _worker.post([deck = _deck, mailbox = _mailbox, self = this, on_transport = _on_transport, on_slot = _on_slot,
                  on_timecode = _on_timecode, name = _deck_name.toStdString()] {
        std::optional<DeviceInfo> info;
        std::exception_ptr failure;
        bool rejected = false;
        bool unresolved = false;
        QString why;
        try {
            info = DeckSession(deck, name).open(on_transport, on_slot, on_timecode);
        } catch (const DeckRejected& e) {
            failure = std::current_exception();
            rejected = true;
            why = QString::fromStdString(exception_text(e));
        } catch (const DeckUnresolved& e) {
            failure = std::current_exception();
            unresolved = true;
            why = QString::fromStdString(exception_text(e));
        } catch (const std::exception& e) {
            failure = std::current_exception();
            why = QString::fromStdString(exception_text(e));
        }
        mailbox->post([self, info, failure, rejected, unresolved, why] {
            // This must be set before _attempt_done(), which may reach _schedule(), where the text
            // is read. Any other outcome empties it, so an old reason does not show up in a later
            // message.
            self->_unresolved = unresolved ? why : QString();
            self->_attempt_done(info, failure, rejected, why);
        });
    });
}

void LinkKeeper::_attempt_done(std::optional<DeviceInfo> info, std::exception_ptr failure, bool rejected, QString why)
{
    _in_flight = false;
    // The flag is cleared for the next attempt, which may come from the timer, while the local
    // copy still tells how this one began.
    const bool manual = std::exchange(_manual, false);
    // The deck may have hung up between its greeting and now; the reader then said so
    // while the attempt ran, and that word was held back for the attempt's own.
    if (!failure && !_deck->connected) {
        failure = std::make_exception_ptr(std::runtime_error("the deck closed the connection"));
        why = QStringLiteral("the deck closed the connection");
    }
    if (!failure) {
        // Read before the flag is set, or it would be false even for the first connection.
        const bool first = !_ever_online;
        _ever_online = true;
        // The return is logged only when the outage was: offline since 100.0 and back at 112.5
        // gives "back online after 12.5 s".
        if (_outage_logged)
            log_error("connect " + _deck_name.toStdString(), outage_text(steady_seconds() - _offline_since).toStdString());
        _outage_logged = false;
        _attempt = 0;
        _state = State::online;
        emit came_online(info, first);
        if (manual)
            emit manual_finished();
        return;
    }
    // A failure the operator asked for is logged every time, unlike the timer's own attempts
    // below.
    if (manual) {
        log_failure("reconnect", failure, why);
        emit manual_failed(QStringLiteral("Could not reconnect to %1\n%2").arg(_deck_name, why));
    }
    // Only the first failure of an outage is logged and stamps its start, so repeated retries
    // neither fill the log nor shorten the measured time.
    if (!_outage_logged) {
        log_failure("connect " + _deck_name.toStdString(), failure, why);
        _outage_logged = true;
        _offline_since = steady_seconds();
    }
    _state = State::offline;
    emit went_offline();
    if (manual)
        emit manual_finished();
    _schedule(rejected, why);
}

void LinkKeeper::_lost(LinkLoss loss, const QString& why)
{
    // While an attempt runs, its own outcome tells.
    if (_state != State::online)
        return;
    _state = State::offline;
    log_error("connect " + _deck_name.toStdString(),
              "link lost (" + std::string(link_loss_word(loss)) + "): " + why.toStdString());
    // Marking the outage as logged here keeps the failing retries that follow quiet and lets the
    // duration count from the loss.
    _outage_logged = true;
    _offline_since = steady_seconds();
    emit went_offline();
    _schedule(false, why);
}

void LinkKeeper::_schedule(bool rejected, const QString& why)
{
    // Success sets the count back to 0, so the first wait after a loss is worked out for attempt
    // 1.
    ++_attempt;
    const auto wait = ReconnectSchedule::delay(_attempt, rejected);
    _retry->start(static_cast<int>(wait.count()));
    if (rejected)
        emit retrying(QStringLiteral("Deck busy: %1. Trying again every %2 s (attempt %3)")
                          .arg(why)
                          .arg(ReconnectSchedule::REJECTED.count() / 1000)
                          .arg(_attempt));
    else if (!_unresolved.isEmpty())
        emit retrying(QStringLiteral("Not connected: %1. Reconnecting… (attempt %2)").arg(_unresolved).arg(_attempt));
    else
        emit retrying(QStringLiteral("Reconnecting… (attempt %1)").arg(_attempt));
}
