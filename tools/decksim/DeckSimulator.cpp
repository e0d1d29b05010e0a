/*
 * Runs the simulated deck behind the public DeckSimulator calls, most of which just forward to
 * Impl. The listener hands each new socket to accept(), which turns it away or opens a session
 * sharing the fault switches, the received log and the command handler. Panel buttons either go
 * through that same handler or change the transport directly, and the deck state reports changes
 * to the sessions through callbacks set at construction. start() and stop() bring the listener,
 * clock and sessions up and down in a fixed order under one mutex.
 */
#include "DeckSimulator.h"

#include "CommandHandler.h"
#include "DeckState.h"
#include "FaultSwitches.h"
#include "Listener.h"
#include "MediaFolder.h"
#include "ReceivedLog.h"
#include "Session.h"
#include "SessionList.h"
#include "TimelineRate.h"
#include "core/Timecode.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

using decksim::DeckState;

// Members are built from top to bottom and destroyed in reverse, and the constructor depends on
// it: faults, deck and commands are all given opts, and commands is given deck. Keep that order
// when adding or moving one.
struct DeckSimulator::Impl {
    explicit Impl(DeckSimOptions o);

    void start();
    void stop();
    void drop_all();
    void accept(int fd);
    DeckSimulator::PanelResult press(decksim::Command cmd);
    // Changes the play under way, keeping what is not given.
    DeckSimulator::PanelResult change_play(std::optional<int> speed, std::optional<bool> loop);

    const DeckSimOptions opts;
    decksim::FaultSwitches faults;
    decksim::ReceivedLog log;
    decksim::SessionList sessions;
    // Announces to the sessions, so it is made after them and gone before them. Its clock
    // thread also uses `commands`, but only between start() and stop().
    DeckState deck;
    decksim::CommandHandler commands;

    std::mutex lifecycle_mutex; // start, stop, drop_all_connections
    // running and bound_port are atomic because running() and port() read them without taking
    // lifecycle_mutex.
    std::atomic<bool> running{false};
    std::atomic<std::uint16_t> bound_port{0};
    // The port of the latest successful bind, 0 before the first one.
    std::uint16_t restart_port = 0; // guarded by lifecycle_mutex
    std::optional<decksim::Listener> listener; // guarded by lifecycle_mutex
};

// The slot callback uses commands, which is built after deck. Capturing this is fine as long as
// deck does not report a slot change from inside its own constructor.
DeckSimulator::Impl::Impl(DeckSimOptions o)
    : opts(std::move(o)), faults(opts),
      deck(
          opts, [this](const std::string& block) { sessions.announce(decksim::NotifyTopic::transport, block); },
          [this](const std::string& block) { sessions.announce(decksim::NotifyTopic::display_timecode, block); },
          [this](int slot) { sessions.announce(decksim::NotifyTopic::slot, commands.slot_notification(slot)); }),
      commands(opts, deck)
{
}

void DeckSimulator::Impl::start()
{
    std::lock_guard life(lifecycle_mutex);
    if (running)
        return;
    // With a configured port of 0, the first start passes 0 and gets a free port, say 50123; later
    // starts pass 50123 again. If binding throws, running is still false and start() can be called
    // again.
    listener.emplace(opts.address, opts.port != 0 ? opts.port : restart_port);
    bound_port = listener->port();
    restart_port = listener->port();
    // The clock and any initial stall are set up before the listener starts, so the first client
    // already meets them.
    deck.start_clock();
    if (opts.stall_ms > 0)
        faults.stall_for(opts.stall_ms);
    listener->start([this](int fd) { accept(fd); });
    running = true;
}

void DeckSimulator::Impl::stop()
{
    std::lock_guard life(lifecycle_mutex);
    if (!running)
        return;
    // The listener stops first so that accept() does not add a session behind close_all(). The
    // clock stops before stop() returns, because its thread uses commands. bound_port is left as
    // it is, so port() keeps its answer after a stop.
    listener->stop();
    sessions.close_all();
    deck.stop_clock();
    listener.reset();
    running = false;
}

// Shares the lifecycle mutex so that it cannot overlap start() or stop(). Unlike stop(), it leaves
// the listener and the clock running, so clients can connect again straight away.
void DeckSimulator::Impl::drop_all()
{
    std::lock_guard life(lifecycle_mutex);
    sessions.close_all();
}

void DeckSimulator::Impl::accept(int fd)
{
    sessions.reap();
    // Refusal is checked before the single-client rule, so while it lasts a second client is
    // closed without a word instead of getting the rejection message.
    if (faults.refusing()) {
        ::close(fd); // a rebooting deck has nothing to say yet
        return;
    }
    if (faults.single_client() && sessions.count() > 0)
        return decksim::Session::reject(fd);
    // open() may yield no session, and then there is nothing to start.
    if (auto session = decksim::Session::open(fd, {faults, log, commands}))
        sessions.start(std::move(session));
}

namespace {

decksim::Command command(std::string name, std::vector<std::pair<std::string, std::string>> params = {})
{
    decksim::Command cmd;
    cmd.name = std::move(name);
    cmd.params = std::move(params);
    return cmd;
}

} // namespace

// Success is recognised by comparing the reply with the plain ok text, and anything else is passed
// back as the reason for refusal. Use it only for commands that answer a bare ok: one that replies
// with data would look refused.
DeckSimulator::PanelResult DeckSimulator::Impl::press(decksim::Command cmd)
{
    // A button does what the command does; only the notify switches of no session are touched.
    decksim::NotifySwitches none;
    const auto reply = commands.handle(cmd, none);
    if (reply.text == decksim::Reply::ok().text)
        return std::nullopt;
    auto text = reply.text;
    // The reply carries its line breaks for the wire; callers get just the text, such as "109 out
    // of range".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

DeckSimulator::PanelResult DeckSimulator::Impl::change_play(std::optional<int> speed, std::optional<bool> loop)
{
    constexpr int kMaxSpeed = 5000; // as for the play command
    // The range is checked before the state, so a speed of 6000 gives "109 out of range" even on a
    // stopped deck. Both limits themselves, -5000 and 5000, are accepted.
    if (speed && (*speed < -kMaxSpeed || *speed > kMaxSpeed))
        return "109 out of range";
    // The status check and the new play sit in one change() call, so the values carried over
    // belong to the play that was checked.
    return deck.change([&](const DeckState::Locked& d) -> PanelResult {
        auto& t = d.transport();
        const auto v = t.view(d.now());
        if (v.status != decksim::TransportStatus::play)
            return "150 invalid state";
        // Looping the whole timeline ends a single-clip play; ending a loop keeps it.
        const bool single = loop && *loop ? false : v.single_clip;
        // A speed of 50 alone keeps loop and single clip as they were; loop on alone keeps the
        // speed but clears single clip.
        t.play(single, loop.value_or(v.loop), speed.value_or(v.speed), d.now());
        return std::nullopt;
    });
}

DeckSimulator::DeckSimulator(DeckSimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) { }

DeckSimulator::~DeckSimulator()
{
    // Threads started by start() use Impl's members, so they must be finished before impl_ is
    // destroyed. This does nothing if the deck is already stopped.
    stop();
}

void DeckSimulator::start()
{
    impl_->start();
}

void DeckSimulator::stop()
{
    impl_->stop();
}

bool DeckSimulator::running() const
{
    return impl_->running;
}

std::uint16_t DeckSimulator::port() const
{
    // Loaded once, so the value tested is also the value returned.
    const auto p = impl_->bound_port.load();
    return p != 0 ? p : impl_->opts.port;
}

std::string DeckSimulator::address() const
{
    return impl_->opts.address;
}

// Begins with the options given at construction and overwrites those that can change at run time:
// the identity from the deck state and the misbehaviour fields from the fault switches. The port
// stays the configured one, so 0 remains 0 here even when port() reports a real number.
DeckSimOptions DeckSimulator::options() const
{
    DeckSimOptions o = impl_->opts;
    o.model = impl_->deck.model();
    o.slot_count = impl_->deck.slot_count();
    impl_->faults.describe(o);
    return o;
}

int DeckSimulator::client_count() const
{
    return impl_->sessions.count();
}

bool DeckSimulator::wait_for_client_count(int count, std::chrono::milliseconds timeout) const
{
    return impl_->sessions.wait_for_count(count, timeout);
}

void DeckSimulator::drop_all_connections()
{
    impl_->drop_all();
}

void DeckSimulator::refuse_connections_for(std::chrono::milliseconds duration)
{
    impl_->faults.refuse_for(duration);
}

bool DeckSimulator::refusing_connections() const
{
    return impl_->faults.refusing();
}

std::vector<DeckSimulator::ReceivedLine> DeckSimulator::received() const
{
    return impl_->log.lines();
}

bool DeckSimulator::received_contains(const std::string& text) const
{
    return impl_->log.contains(text);
}

bool DeckSimulator::wait_for_received(const std::string& text, std::chrono::milliseconds timeout) const
{
    return impl_->log.wait_for(text, timeout);
}

void DeckSimulator::clear_received()
{
    impl_->log.clear();
}

DeckSimulator::TransportState DeckSimulator::transport_state() const
{
    // All fields are filled within one look() call, and status, clip, timecode and position come
    // from a single view, so they describe the same instant.
    return impl_->deck.look([this](const DeckState::Locked& d) {
        const auto v = d.transport().view(d.now());
        TransportState s;
        s.status = decksim::to_string(v.status);
        s.speed = v.speed;
        s.slot_id = v.slot_id;
        s.clip_id = v.clip_id;
        s.single_clip = v.single_clip;
        s.loop = v.loop;
        s.timecode = d.rate().text(v.frame);
        s.video_input = d.video_input();
        // Without a play range both optionals stay empty; they are never set singly.
        if (const auto r = d.transport().range()) {
            s.playrange_in = d.rate().text(r->first);
            s.playrange_out = d.rate().text(r->second);
        }
        s.position_frames = v.position;
        s.fps = d.rate().fps;
        s.drop_frame = d.rate().drop_frame;
        s.video_format = impl_->deck.video_format();
        return s;
    });
}

DeckSimulator::PanelResult DeckSimulator::panel_play(int speed)
{
    return impl_->press(command("play", {{"speed", std::to_string(speed)}}));
}

DeckSimulator::PanelResult DeckSimulator::panel_stop()
{
    return impl_->press(command("stop"));
}

// The timecode is passed on as typed; judging it is left to the goto command, whose error text
// becomes the result.
DeckSimulator::PanelResult DeckSimulator::panel_seek(const std::string& timecode)
{
    return impl_->press(command("goto", {{"timecode", timecode}}));
}

DeckSimulator::PanelResult DeckSimulator::panel_goto(int clip_id)
{
    // A leading sign would make it a relative move.
    if (clip_id < 1)
        return "109 out of range";
    return impl_->press(command("goto", {{"clip id", std::to_string(clip_id)}}));
}

// Goes through change_play() instead of a play command, because panel_play() sends nothing but a
// speed and so could not carry over the current loop and single clip settings.
DeckSimulator::PanelResult DeckSimulator::panel_speed(int speed)
{
    return impl_->change_play(speed, std::nullopt);
}

DeckSimulator::PanelResult DeckSimulator::panel_loop(bool on)
{
    return impl_->change_play(std::nullopt, on);
}

void DeckSimulator::set_no_greeting(bool on)
{
    impl_->faults.set_no_greeting(on);
}

void DeckSimulator::set_single_client(bool on)
{
    impl_->faults.set_single_client(on);
}

void DeckSimulator::set_close_mid_reply(bool armed)
{
    impl_->faults.arm_close_mid_reply(armed);
}

void DeckSimulator::set_garbage_reply(bool armed)
{
    impl_->faults.arm_garbage_reply(armed);
}

void DeckSimulator::set_endless_reply(bool armed)
{
    impl_->faults.arm_endless_reply(armed);
}

void DeckSimulator::set_slow_reply_ms(int ms)
{
    impl_->faults.set_slow_reply_ms(ms);
}

// Takes effect at once, whether or not the deck is running. It does not alter opts.stall_ms, which
// start() applies afresh on each restart when it is above 0.
void DeckSimulator::set_stall_ms(int ms)
{
    impl_->faults.stall_for(ms);
}

void DeckSimulator::set_identity(const std::string& model, int slot_count)
{
    impl_->deck.set_identity(model, slot_count);
}

void DeckSimulator::set_hung(bool on)
{
    impl_->faults.set_hung(on);
}

bool DeckSimulator::hung() const
{
    return impl_->faults.hung();
}

bool DeckSimulator::stalled() const
{
    return impl_->faults.stalled();
}

void DeckSimulator::make_sample_media(const std::filesystem::path& root, int slots,
                                      const std::vector<SampleClip>& clips, const std::string& video_format)
{
    const auto rate = decksim::TimelineRate::of(video_format);
    std::vector<std::pair<std::string, Timecode>> parsed;
    // Every duration is parsed before any folder is made, so a bad one throws with nothing written
    // to disk.
    for (const auto& clip : clips) {
        const auto d = rate.parse(clip.duration);
        if (!d)
            throw std::invalid_argument("sample clip duration is not a timecode at " + video_format + ": "
                                        + clip.duration);
        parsed.emplace_back(clip.name, *d);
    }
    // Slots count from 1, so 2 fills the folders for slots 1 and 2, each with the same clips. With
    // 0 or less no folder is made, though the durations are still checked.
    for (int slot = 1; slot <= slots; ++slot) {
        const decksim::MediaFolder folder(root, slot);
        std::filesystem::create_directories(folder.path());
        for (const auto& [name, duration] : parsed)
            folder.add_clip(name, duration);
    }
}
