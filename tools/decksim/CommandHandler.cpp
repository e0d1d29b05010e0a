/*
 * Turns parsed deck commands into the replies of a simulated deck. handle picks a method by
 * command name. That method checks the parameters and then reads or changes the shared DeckState,
 * mostly inside a change or look callback that receives the Locked view. Failures come back as
 * numbered reply lines rather than exceptions. Notification switches are passed in by the caller,
 * and the options given at construction decide which optional fields and line forms appear.
 */
#include "CommandHandler.h"

#include "DeckSimulator.h"
#include "DeckState.h"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

namespace decksim {

namespace {

constexpr const char* kProtocolVersion = "1.11";
constexpr const char* kSoftwareVersion = "8.1.1";
constexpr int kMaxSpeed = 5000; // percent, either direction

using Locked = DeckState::Locked;

// Only the exact lower-case words count. "True" or "1" gives nullopt, which callers answer with
// 102.
std::optional<bool> parse_bool(const std::string& v)
{
    if (v == "true")
        return true;
    if (v == "false")
        return false;
    return std::nullopt;
}

std::optional<long long> parse_int(const std::string& v)
{
    // Twelve characters hold at most 999999999999, so the sum below cannot overflow a long long.
    if (v.empty() || v.size() > 12)
        return std::nullopt;
    // Skips one leading sign. A sign with no digits after it is refused, and "-12" is read as 12
    // and negated at the end.
    std::size_t i = (v[0] == '+' || v[0] == '-') ? 1 : 0;
    if (i == v.size())
        return std::nullopt;
    long long n = 0;
    for (std::size_t k = i; k < v.size(); ++k) {
        if (v[k] < '0' || v[k] > '9')
            return std::nullopt;
        n = n * 10 + (v[k] - '0');
    }
    return v[0] == '-' ? -n : n;
}

// A whole number from lo to hi, or what a deck answers instead: 102 for no number, 109 outside.
std::variant<long long, Reply> number_in(const std::string& text, long long lo, long long hi)
{
    const auto n = parse_int(text);
    if (!n)
        return Reply::line("102 invalid value");
    if (*n < lo || *n > hi)
        return Reply::line("109 out of range");
    return *n;
}

// A "true"/"false" parameter into `out` when the command has it; 102 for any other value.
std::optional<Reply> read_flag(const Command& cmd, std::string_view name, bool& out)
{
    // An absent parameter leaves out as it was, so the caller's initial value is the default. Both
    // absent and valid return nullopt, and only a bad value returns a reply.
    if (const auto* v = cmd.find(name)) {
        const auto b = parse_bool(*v);
        if (!b)
            return Reply::line("102 invalid value");
        out = *b;
    }
    return std::nullopt;
}

// What a deck answers when a slot has nothing to play, or nothing when it has clips.
std::optional<Reply> no_timeline(const std::optional<std::vector<ClipFile>>& clips)
{
    // The two empty cases differ: no list at all means no disk in the slot, while an empty list
    // means a disk without clips.
    if (!clips)
        return Reply::line("105 no disk");
    if (clips->empty())
        return Reply::line("107 timeline empty");
    return std::nullopt;
}

} // namespace

CommandHandler::CommandHandler(const DeckSimOptions& opts, DeckState& deck)
    : deck_(deck), unique_id_(opts.unique_id), report_slot_count_(opts.report_slot_count),
      legacy_clip_lines_(opts.legacy_clip_lines), free_recording_time_field_(opts.free_recording_time_field),
      display_timecode_notify_(opts.display_timecode_notify), slot_capacity_seconds_(opts.slot_capacity_seconds)
{
}

std::string CommandHandler::greeting() const
{
    return block_text("500 connection info", {{"protocol version", kProtocolVersion}, {"model", deck_.model()}});
}

// Unknown or malformed commands are refused before any name is compared, so the methods below see
// only well-formed ones. Names are compared whole, so the order of the tests does not matter. Only
// the notify command is handed notify_switches.
Reply CommandHandler::handle(const Command& cmd, NotifySwitches& notify_switches)
{
    if (cmd.unknown || cmd.malformed)
        return Reply::line("100 syntax error");
    const std::string& n = cmd.name;
    if (n == "ping")
        return Reply::ok();
    if (n == "quit") {
        // The connection is not closed here. The reply carries the request, so that the answer can
        // still be sent first.
        Reply r = Reply::ok();
        r.close_after = true;
        return r;
    }
    if (n == "watchdog") {
        const auto* period = cmd.find("period");
        if (!period)
            return Reply::line("100 syntax error");
        // The period is only checked and not kept: 0 is accepted, while -1 and "abc" both give
        // 102.
        const auto v = parse_int(*period);
        return v && *v >= 0 ? Reply::ok() : Reply::line("102 invalid value");
    }
    if (n == "remote") {
        // Each value must be a flag, whatever its name. Nothing is stored, and a command without
        // parameters is simply answered with ok.
        for (const auto& [name, value] : cmd.params)
            if (!parse_bool(value))
                return Reply::line("102 invalid value");
        return Reply::ok();
    }
    if (n == "device info")
        return device_info();
    if (n == "slot info")
        return slot_info(cmd);
    if (n == "clips get")
        return clips_get();
    if (n == "transport info")
        return transport_info();
    if (n == "slot select")
        return slot_select(cmd);
    if (n == "goto")
        return go_to(cmd);
    if (n == "play")
        return play(cmd);
    if (n == "stop")
        return always(&Transport::stop);
    if (n == "shuttle")
        return shuttle(cmd);
    if (n == "record")
        return record();
    if (n == "playrange set")
        return playrange_set(cmd);
    if (n == "playrange clear")
        return always(&Transport::clear_range);
    if (n == "configuration")
        return configuration(cmd);
    if (n == "notify")
        return notify(cmd, notify_switches);
    return Reply::line("100 syntax error");
}

// Runs a Transport action that needs nothing but the current time and has no way to fail, such as
// stop or clear_range, so the reply is ok in every case.
Reply CommandHandler::always(void (Transport::*act)(Transport::Clock::time_point))
{
    return deck_.change([act](const Locked& d) {
        (d.transport().*act)(d.now());
        return Reply::ok();
    });
}

Reply CommandHandler::device_info() const
{
    Fields f{{"protocol version", kProtocolVersion}, {"model", deck_.model()}, {"unique id", unique_id_}};
    // Fields are sent in the order they are added, so the optional slot count has to go in here,
    // between unique id and software version.
    if (report_slot_count_)
        f.emplace_back("slot count", std::to_string(deck_.slot_count()));
    f.emplace_back("software version", kSoftwareVersion);
    return Reply::block("204 device info", f);
}

Reply CommandHandler::slot_info(const Command& cmd) const
{
    int slot;
    // Without a slot id the current slot is described. A given one must lie between 1 and the slot
    // count, or the error from number_in is passed on.
    if (const auto* v = cmd.find("slot id")) {
        const auto id = number_in(*v, 1, deck_.slot_count());
        if (const auto* error = std::get_if<Reply>(&id))
            return *error;
        slot = static_cast<int>(std::get<long long>(id));
    } else {
        slot = deck_.current_slot();
    }
    return Reply::block("202 slot info", slot_fields(slot));
}

// Uses the same fields as the 202 reply, so a notification and a query describe a slot in the same
// way under different headers.
std::string CommandHandler::slot_notification(int slot) const
{
    return block_text("502 slot info", slot_fields(slot));
}

Fields CommandHandler::slot_fields(int slot) const
{
    const auto clips = deck_.clips_on(slot);
    Fields f{{"slot id", std::to_string(slot)}};
    // No clip list means no disk, so the volume name is left out and the recording time is 0. A
    // mounted slot without clips takes the other branch and reports its full capacity.
    if (!clips) {
        f.emplace_back("status", "empty");
        f.emplace_back("recording time", "0");
    } else {
        std::int64_t used = 0;
        for (const auto& clip : *clips)
            used += clip.duration.frames();
        // Frames are added up first and converted once, so rounding to whole seconds happens once
        // and not per clip.
        const auto used_seconds = static_cast<std::int64_t>(deck_.rate().at(used).seconds());
        // With a capacity of 3600 s, 90 s of clips leave 3510. Clips longer than the capacity give
        // 0 instead of a negative time.
        const auto left = std::to_string(std::max<std::int64_t>(0, slot_capacity_seconds_ - used_seconds));
        f.emplace_back("status", "mounted");
        f.emplace_back("volume name", "SSD" + std::to_string(slot));
        f.emplace_back("recording time", left);
        if (free_recording_time_field_)
            f.emplace_back("free recording time", left);
    }
    f.emplace_back("video format", deck_.video_format());
    return f;
}

Reply CommandHandler::clips_get()
{
    // Rescans and builds the list in one change call, so the ids and start times belong to the
    // same set of clips.
    return deck_.change([&](const Locked& d) {
        const auto clips = d.rescan();
        if (auto error = no_timeline(clips))
            return *error;
        const auto& rate = d.rate();
        std::string s = "205 clips info:\r\nclip count: " + std::to_string(clips->size()) + "\r\n";
        // Each clip starts where the one before it ends: after a first clip of 250 frames, the
        // second starts at frame 250. Ids count from 1 in the same order.
        std::int64_t start = 0;
        int id = 1;
        for (const auto& clip : *clips) {
            s += std::to_string(id++) + ": " + clip.name + " ";
            // The older line form has the name and duration only, without the start timecode.
            if (!legacy_clip_lines_)
                s += rate.text(start) + " ";
            s += rate.text(clip.duration.frames()) + "\r\n";
            start += clip.duration.frames();
        }
        // The blank line ends the block. Without it a client could not tell that the list is
        // complete.
        s += "\r\n";
        return Reply{s, true, false};
    });
}

Reply CommandHandler::transport_info()
{
    return deck_.look([this](const Locked& d) {
        const auto v = d.transport().view(d.now());
        const auto tc = d.rate().text(v.frame);
        // The insertion below counts from the back, so transport_fields has to end with the loop
        // field. Adding a field after it would shift the timecodes.
        Fields f = transport_fields(v);
        // 208 puts the timecodes and format between "single clip" and "loop".
        f.insert(f.end() - 1, {{"display timecode", tc}, {"timecode", tc}, {"video format", deck_.video_format()}});
        return Reply::block("208 transport info", f);
    });
}

Reply CommandHandler::slot_select(const Command& cmd)
{
    const auto* v = cmd.find("slot id");
    if (!v)
        return Reply::line("100 syntax error");
    const auto id = number_in(*v, 1, deck_.slot_count());
    if (const auto* error = std::get_if<Reply>(&id))
        return *error;
    // The slot number has been checked before the deck is touched, so a bad request changes
    // nothing.
    return deck_.change([slot = static_cast<int>(std::get<long long>(id))](const Locked& d) {
        d.select_slot(slot);
        return Reply::ok();
    });
}

// Moves to a clip or a timecode. If both are given, clip id wins and the timecode is not even
// parsed. Both ways end in a frame number for the same seek.
Reply CommandHandler::go_to(const Command& cmd)
{
    const auto* clip = cmd.find("clip id");
    const auto* tc = cmd.find("timecode");
    if (!clip && !tc)
        return Reply::line("100 syntax error");
    return deck_.change([&](const Locked& d) {
        // Rescans first so that the target is checked against the clips present now. It also turns
        // an empty list away before the clamp below, which needs an upper bound of at least 1.
        if (auto error = no_timeline(d.rescan()))
            return *error;
        Transport& t = d.transport();
        std::int64_t frame;
        if (clip) {
            const auto id = parse_int(*clip);
            if (!id)
                return Reply::line("102 invalid value");
            long long target = *id;
            // The sign in the text, not the value, makes a move relative. On clip 3 of 5, "+1"
            // goes to 4, "+9" stops at 5 and "-9" stops at 1, while a plain "9" or "0" is answered
            // with 109.
            if ((*clip)[0] == '+' || (*clip)[0] == '-') {
                // Relative moves stop at the first and last clip instead of failing.
                target = std::clamp<long long>(t.view(d.now()).clip_id + *id, 1, t.clip_count());
            } else if (target < 1 || target > t.clip_count()) {
                return Reply::line("109 out of range");
            }
            frame = t.clip_start(static_cast<int>(target));
        } else {
            const auto at = d.rate().parse(*tc);
            if (!at)
                return Reply::line("102 invalid value");
            // Frames count from 0, so a timeline of 100 frames ends at frame 99 and a timecode for
            // frame 100 is already outside.
            if (at->frames() >= t.total_frames())
                return Reply::line("109 out of range");
            frame = at->frames();
        }
        t.seek(frame, d.now());
        return Reply::ok();
    });
}

Reply CommandHandler::play(const Command& cmd)
{
    bool single = false;
    bool loop = false;
    // Percent of normal speed, used when the command names none.
    int speed = 100;
    if (auto error = read_flag(cmd, "single clip", single))
        return *error;
    if (auto error = read_flag(cmd, "loop", loop))
        return *error;
    if (const auto* v = cmd.find("speed")) {
        const auto s = number_in(*v, -kMaxSpeed, kMaxSpeed);
        if (const auto* error = std::get_if<Reply>(&s))
            return *error;
        speed = static_cast<int>(std::get<long long>(s));
    }
    // All parameters have passed by now, so a bad value is reported even when the slot is empty,
    // and the deck has not been changed.
    return deck_.change([&](const Locked& d) {
        if (auto error = no_timeline(d.rescan()))
            return *error;
        d.transport().play(single, loop, speed, d.now());
        return Reply::ok();
    });
}

Reply CommandHandler::shuttle(const Command& cmd)
{
    const auto* v = cmd.find("speed");
    if (!v)
        return Reply::line("100 syntax error");
    // Speed 0 and negative values are allowed. Only numbers beyond 5000 either way give 109.
    const auto s = number_in(*v, -kMaxSpeed, kMaxSpeed);
    if (const auto* error = std::get_if<Reply>(&s))
        return *error;
    return deck_.change([speed = static_cast<int>(std::get<long long>(s))](const Locked& d) {
        // Looks at the timeline the transport already has, without a rescan, so here the only
        // refusal for lack of clips is 107.
        if (d.transport().total_frames() == 0)
            return Reply::line("107 timeline empty");
        d.transport().shuttle(speed, d.now());
        return Reply::ok();
    });
}

Reply CommandHandler::record()
{
    return deck_.change([&](const Locked& d) {
        // Needs a disk but no clips, so the check is for a mounted slot and not for a timeline as
        // in play.
        if (!deck_.mounted(d.slot()))
            return Reply::line("105 no disk");
        d.transport().record(d.now());
        return Reply::ok();
    });
}

Reply CommandHandler::playrange_set(const Command& cmd)
{
    const auto* in = cmd.find("in");
    const auto* out = cmd.find("out");
    const auto* clip = cmd.find("clip id");
    return deck_.change([&](const Locked& d) {
        Transport& t = d.transport();
        std::int64_t from;
        std::int64_t to;
        // A complete in and out pair wins over a clip id. One of them alone gives 100, even if a
        // clip id comes with it.
        if (in && out) {
            const auto a = d.rate().parse(*in);
            const auto b = d.rate().parse(*out);
            // Equal points are refused too, so a range set this way holds at least one frame.
            if (!a || !b || a->frames() >= b->frames())
                return Reply::line("102 invalid value");
            from = a->frames();
            to = b->frames();
        } else if (clip && !in && !out) {
            // With no clips the allowed range is 1 to 0, so every number is answered with 109.
            const auto id = number_in(*clip, 1, t.clip_count());
            if (const auto* error = std::get_if<Reply>(&id))
                return *error;
            const int c = static_cast<int>(std::get<long long>(id));
            from = t.clip_start(c);
            // The end is the first frame after the clip. With clips of 100 and 50 frames, clip 1
            // gives 0 to 100. Clip 2 has no follower, so it takes the total and gives 100 to 150.
            to = c < t.clip_count() ? t.clip_start(c + 1) : t.total_frames();
        } else {
            return Reply::line("100 syntax error");
        }
        t.set_range(from, to, d.now());
        return Reply::ok();
    });
}

Reply CommandHandler::configuration(const Command& cmd)
{
    const auto* v = cmd.find("video input");
    // Without a video input the command is a query. The audio input is reported as a fixed value.
    if (!v)
        return Reply::block("211 configuration", {{"video input", deck_.video_input()}, {"audio input", "embedded"}});
    // Upper case is required: "sdi" gives 102 and the input stays as it was.
    if (*v != "SDI" && *v != "HDMI")
        return Reply::line("102 invalid value");
    deck_.set_video_input(*v);
    return Reply::ok();
}

Reply CommandHandler::notify(const Command& cmd, NotifySwitches& notify) const
{
    // No parameters means the caller asks for the current switches, and nothing is changed.
    if (cmd.params.empty()) {
        Fields f{{"transport", bool_text(notify.transport)},
                 {"slot", bool_text(notify.slot)},
                 {"remote", bool_text(notify.remote)},
                 {"configuration", bool_text(notify.configuration)}};
        // The topic is listed only when the option is on, in step with the 101 answer below when
        // it is off.
        if (display_timecode_notify_)
            f.emplace_back("display timecode", bool_text(notify.display_timecode));
        return Reply::block("209 notify", f);
    }
    // Validate everything first so a bad value changes nothing.
    for (const auto& [name, value] : cmd.params) {
        if (name == "display timecode" && !display_timecode_notify_)
            return Reply::line("101 unsupported parameter"); // firmware from before the topic
        if (!parse_bool(value))
            return Reply::line("102 invalid value");
    }
    for (const auto& [name, value] : cmd.params) {
        // The dereference relies on the loop above having parsed every value. Dropping that check
        // would read an empty optional here.
        const bool on = *parse_bool(value);
        // A name outside these five changes no switch, but its value still had to be a flag to get
        // this far.
        if (name == "transport")
            notify.transport = on;
        else if (name == "slot")
            notify.slot = on;
        else if (name == "remote")
            notify.remote = on;
        else if (name == "configuration")
            notify.configuration = on;
        else if (name == "display timecode")
            notify.display_timecode = on;
    }
    return Reply::ok();
}

} // namespace decksim
