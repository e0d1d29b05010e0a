// spoolwise-decksim: a stand-in HyperDeck for demos and manual testing of Spoolwise.

#include "ControlCommands.h"
#include "DeckSimulator.h"
#include "LineReader.h"
#include "MediaFolder.h"
#include "core/Timecode.h"

#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Printed as it stands, on standard output for --help and on standard error after a usage error.
// The defaults in it are plain text, so a change to a default in DeckSimOptions or main() has to
// be repeated here. The text must not contain a closing parenthesis directly followed by a double
// quote, which would end the raw string.
constexpr const char* kUsage = R"(Usage: spoolwise-decksim [options]

Serves a simulated HyperDeck disk recorder on TCP until SIGINT or SIGTERM.

Options:
  --address ADDR       address to listen on (default 127.0.0.1)
  --port N             TCP port, 0 for any free one (default 9993)
  --media-root DIR     folder holding one folder per slot: ssd1, ssd2, ...
                       (default ./decksim-media)
  --model NAME         model name in the greeting and device info
                       (default "HyperDeck Studio HD Mini")
  --slots N            number of slots (default 2)
  --time-scale X       play X times faster than real time (default 1)
  --single-client      reject a second client with "120 connection rejected"
  --legacy-clips       clip lines without the start timecode, as older decks send
  --free-field         add "free recording time" to slot info
  --no-slot-count      leave "slot count" out of device info, as older decks do
  --no-greeting        send nothing on connect
  --strict             take each read from a client for one command, as some
                       server libraries do: a read holding more than one is
                       answered "100 syntax error" and the connection closed
  --slow-ms N          wait N milliseconds before every reply
  --video-format F     the format it reports and its timeline's rate (default
                       1080p25); 1080p2997 counts 30 a second drop-frame and
                       writes HH:MM:SS;FF, 2160p60 counts 60. Durations in the
                       .durations manifests are read at this rate
  --no-timecode-notify answer "notify: display timecode" with "101 unsupported
                       parameter", as older decks do
  --timecode-interval-ms N
                       send a display timecode block at most every N
                       milliseconds instead of every frame (default 0: every frame)
  --create-samples     put a few sample clips into slot folders that have none
  --control-stdin      take the commands below on standard input while serving,
                       one a line, each answered with one line on standard output
  --help               show this text and exit

Commands with --control-stdin (the end of the input leaves the deck serving):
  hang                 keep the connections but read and answer nothing
  resume               end a hang; what arrived meanwhile is answered, late
  drop                 close every client connection, keep listening
  refuse N             for N seconds close each new connection at once, without
                       a greeting, as a rebooting deck does; 0 ends it
The deck's own buttons, told to the clients as any move is:
  play [SPEED]         play on from the play head at SPEED percent (default 100),
                       through the timeline, without looping
  stop                 stop and hold the frame shown
  seek TIMECODE        go to a timecode at the deck's rate; playing goes on
  goto CLIP_ID         go to a clip's first frame; playing goes on
  speed N              change the speed of the play under way
  loop on|off          loop the whole timeline in the play under way, or not
Answers: "ok: hung", "ok: resumed", "ok: dropped", "ok: refusing new connections
for N s", "ok: playing at N%", "ok: stopped", "ok: at TIMECODE", "ok: clip N",
"ok: speed N%", "ok: loop on|off", or "error: ..." (a refused button gives the
deck's error reply, e.g. "error: 109 out of range"; unknown lines:
"error: unknown command").
)";

// Global because a signal handler gets no argument of ours. main() initialises it before
// installing the handlers that post it.
sem_t g_stop;

// A post is remembered, so a signal that arrives while the deck is still starting makes the later
// wait in main() return at once.
void on_stop_signal(int)
{
    sem_post(&g_stop); // async-signal-safe, unlike anything that would stop the deck here
}

// Accepts the text only if the number takes up all of it: "12" gives 12, while "12x" stops after
// two of three characters and gives nothing.
std::optional<int> to_int(const std::string& s)
{
    try {
        std::size_t used = 0;
        const int v = std::stoi(s, &used);
        return used == s.size() ? std::optional<int>(v) : std::nullopt;
    } catch (const std::exception&) {
        // std::stoi throws both for text without a number, the empty string included, and for one
        // too large for int.
        return std::nullopt;
    }
}

// The same whole-text rule as to_int(), for fractions such as "2.5".
std::optional<double> to_double(const std::string& s)
{
    try {
        std::size_t used = 0;
        const double v = std::stod(s, &used);
        return used == s.size() ? std::optional<double>(v) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns the exit status so that main() can report and leave in one statement. 2 marks a bad
// command line, as against 1 for a failure while setting up or serving.
int usage_error(const std::string& message)
{
    std::cerr << "spoolwise-decksim: " << message << "\n\n" << kUsage;
    return 2;
}

void create_samples(const DeckSimOptions& opts)
{
    static const std::vector<std::pair<std::string, Timecode>> samples = {
        {"Opening Titles.mov", Timecode::hmsf(0, 0, 12, 0)},
        {"Interview A.mov", Timecode::hmsf(0, 1, 5, 10)},
        {"B-Roll 01.mov", Timecode::hmsf(0, 0, 30, 0)},
    };
    // Slots are numbered from 1, and each is judged on its own: a filled slot is skipped while an
    // empty one beside it still gets the samples.
    for (int slot = 1; slot <= opts.slot_count; ++slot) {
        const decksim::MediaFolder folder(opts.media_root, slot);
        // A scan that yields no result is treated like an empty folder, so the samples are added
        // in that case too.
        const auto clips = folder.scan(Timecode::hmsf(0, 0, 10, 0));
        if (clips && !clips->empty())
            continue; // never touch a slot someone already filled
        for (const auto& [name, duration] : samples)
            folder.add_clip(name, duration);
    }
}

} // namespace

// Reads the whole command line before starting anything, so a bad option leaves no folder or
// socket behind. After that the order is signal handlers, samples, deck, control input, then a
// wait for a signal and the teardown in reverse.
int main(int argc, char** argv)
{
    DeckSimOptions opts;
    // Relative to the working directory; the start message prints it as an absolute path.
    opts.media_root = "decksim-media";
    // These two flags stay out of DeckSimOptions because main() itself acts on them.
    bool samples = false;
    bool control_stdin = false;

    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // Whatever follows is taken, even another option: "--model --strict" names the model
        // "--strict".
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // Acts as soon as it is reached, so a mistake earlier on the line is still reported while
        // later arguments are not looked at.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--single-client") {
            opts.single_client = true;
        } else if (a == "--legacy-clips") {
            opts.legacy_clip_lines = true;
        } else if (a == "--free-field") {
            opts.free_recording_time_field = true;
        } else if (a == "--no-slot-count") {
            opts.report_slot_count = false;
        } else if (a == "--no-timecode-notify") {
            opts.display_timecode_notify = false;
        } else if (a == "--no-greeting") {
            opts.no_greeting = true;
        } else if (a == "--strict") {
            opts.one_command_per_packet = true;
        } else if (a == "--create-samples") {
            samples = true;
        } else if (a == "--control-stdin") {
            control_stdin = true;
        } else if (a == "--address" || a == "--media-root" || a == "--model" || a == "--video-format") {
            // a refers to the element and not to the index, so it still names the option after
            // value() has moved i.
            const auto v = value();
            if (!v)
                return usage_error(a + " needs a value");
            if (a == "--address")
                opts.address = *v;
            else if (a == "--media-root")
                opts.media_root = *v;
            else if (a == "--model")
                opts.model = *v;
            else
                opts.video_format = *v;
        } else if (a == "--port" || a == "--slots" || a == "--slow-ms" || a == "--timecode-interval-ms") {
            const auto v = value();
            // A missing value and one that is not a whole number both end up empty here and share
            // one message.
            const auto n = v ? to_int(*v) : std::nullopt;
            if (!n)
                return usage_error(a + " needs a whole number");
            if (a == "--port") {
                // Checked before the cast, which would turn 65536 into 0 and so ask for any free
                // port.
                if (*n < 0 || *n > 65535)
                    return usage_error("--port must be 0..65535");
                opts.port = static_cast<std::uint16_t>(*n);
            } else if (a == "--slots") {
                if (*n < 1 || *n > 16)
                    return usage_error("--slots must be 1..16");
                opts.slot_count = *n;
            } else if (a == "--slow-ms") {
                // Zero is allowed and means no wait.
                if (*n < 0)
                    return usage_error("--slow-ms must not be negative");
                opts.slow_reply_ms = *n;
            } else {
                if (*n < 0)
                    return usage_error("--timecode-interval-ms must not be negative");
                opts.display_timecode_interval_ms = *n;
            }
        } else if (a == "--time-scale") {
            const auto v = value();
            const auto x = v ? to_double(*v) : std::nullopt;
            // Written as a negated comparison so that NaN, which std::stod reads from "nan", is
            // refused along with zero and negative numbers.
            if (!x || !(*x > 0))
                return usage_error("--time-scale needs a positive number");
            opts.time_scale = *x;
        } else {
            // Stray words without dashes end up here too, as there are no positional arguments.
            return usage_error("unknown option " + a);
        }
    }

    // The handler only posts a semaphore, so it does not matter which thread a
    // signal lands on; main() does the stopping.
    sem_init(&g_stop, 0, 0);
    struct sigaction sa { };
    sa.sa_handler = on_stop_signal;
    // Lets the system resume calls such as read() that a signal interrupts on another thread,
    // instead of failing them with EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // Installed before the deck starts, so a signal during start-up also leads to the orderly stop
    // below.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A controller that goes away must not take the deck with it when it is next answered.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        // Runs before the deck is constructed, so the clips are in place by the time it can look
        // at the folders.
        if (samples)
            create_samples(opts);
        DeckSimulator deck(opts);
        deck.start();
        // Printed only once start() has returned, so whoever launched the program can wait for
        // this line. The port is asked of the deck because with --port 0 the options do not hold
        // the real one. std::endl flushes, which matters when the output is a pipe.
        std::cout << "spoolwise-decksim: " << opts.model << " listening on " << deck.address() << ':' << deck.port()
                  << ", media " << std::filesystem::absolute(opts.media_root).string() << ", " << opts.slot_count
                  << " slot(s)" << std::endl;
        {
            // Only the reader's thread writes to stdout from here on.
            decksim::ControlCommands control(deck);
            // Declared after control, so it is destroyed first: its callback holds a reference to
            // control and must not outlive it. It stays empty without --control-stdin, and
            // standard input is then left alone.
            std::optional<decksim::LineReader> commands;
            if (control_stdin)
                commands.emplace(
                    STDIN_FILENO,
                    [&control](const std::string& line) {
                        // A line for which apply() returns nothing prints nothing. Each answer is
                        // flushed so that a program driving the deck through pipes gets it at
                        // once.
                        if (const auto answer = control.apply(line))
                            std::cout << *answer << std::endl;
                    },
                    [] { std::cout << "spoolwise-decksim: end of control input, still serving" << std::endl; });
            // An interrupted wait is taken up again; only a posted semaphore or another error ends
            // it.
            while (sem_wait(&g_stop) != 0 && errno == EINTR) { }
        }
        // By now the block above has destroyed the reader and control, so the deck is stopped
        // after its command source is gone.
        deck.stop();
    } catch (const std::exception& e) {
        // An exception from the samples, the deck or the control input ends here, after unwinding
        // has destroyed whatever had been built.
        std::cerr << "spoolwise-decksim: " << e.what() << '\n';
        return 1;
    }
    // Ending by SIGINT or SIGTERM is the normal way out and counts as success.
    return 0;
}
