// Upload throughput through a deck panel's drop zone, and what the upload costs the UI
// thread, against curl sending the same file to the same server. A sparse file goes to
// pyftpdlib on loopback three ways per run, in rotating order:
//   app    the upload of a real DeckPanel's controller, shown by its drop zone: FTPUploader
//          on its worker, one progress post per 8 KiB block to the UI thread;
//   alone  FTPUploader on a thread with no UI posts, to separate the two costs;
//   curl   curl -T file ftp://127.0.0.1:PORT/ssd1/;
//   fewer  FTPUploader drawing on the same drop zone's bar only when the whole percentage
//          changes: what the upload would cost if it dropped repeats before posting.
// Each figure also has the CPU time it took: this process's (UI thread and uploader), or
// curl's, and the server's.
// During each, a 5 ms timer on the UI thread records the longest gap between its ticks.
//
//   upload_bench [--mib 1024] [--runs 3]
#include "ui/deck/DeckPanel.h"
#include "ui/deck/DropZone.h"
#include "core/ErrorLog.h"
#include "device/FTPUploader.h"
#include "device/HyperDeck.h"
#include "ui/deck/PanelHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// Starts a local FTP server, uploads one file to it by four routes and reports the speed, CPU time
// and event-loop gaps of each. main() makes the scratch directory and source file, then the
// application, the server and a deck panel pointed at that server. Each run_* lambda takes CPU
// baselines, starts its upload and hands the main thread to run_loop(), which waits for the end
// while a second thread watches the server's copy. finish() then checks and deletes that copy, so
// the next run starts without one, and the Results are kept per kind for the closing medians.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Full paths, because posix_spawn() does not search PATH.
constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* CURL = "/usr/bin/curl";
// Shared by the event loop, the thread watching the server's copy and the wait for curl, so all
// three give up at about the same time.
constexpr auto UPLOAD_DEADLINE = std::chrono::seconds(180);

// Overrides nothing: the panel gets PanelHost's own defaults and needs no main window around it.
class NoHost : public PanelHost { };

// Counts and times the queued calls the drop zone receives (its progress reports).
class TimingApp : public QApplication {
public:
    using QApplication::QApplication;
    // Every event is still delivered by QApplication; only the MetaCall events sent to the watched
    // object itself, not to its children, are timed. A queued invokeMethod() or queued signal
    // arrives as such an event. The time covers what the call does before it returns, not work it
    // puts off to a later event.
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver != watched || event->type() != QEvent::MetaCall)
            return QApplication::notify(receiver, event);
        const auto t = Clock::now();
        const bool r = QApplication::notify(receiver, event);
        const auto spent = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        ui_ms += spent;
        longest_ms = std::max(longest_ms, spent);
        ++calls;
        return r;
    }
    // Nothing is counted while this is null, since no event has a null receiver.
    QObject* watched = nullptr;
    long calls = 0;
    double ui_ms = 0;
    double longest_ms = 0;
};

// Returns the child's pid, or -1 if it could not be started; reap() accepts either. The caller
// owns the child and has to reap it.
pid_t spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
{
    // posix_spawn() wants writable char pointers, so they point into this copy. It must not grow
    // or go away before the call, or the pointers would dangle.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& arg : copy)
        argv.push_back(arg.data());
    // The argument array has to end in a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // O_TRUNC empties the file at each start, so FtpServer::start() cannot take the start-up line
    // of an earlier attempt for the current one.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn() returns the error number itself, so anything but 0 is a failure.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child at most `limit`, then kills it. Returns its exit status or -1.
int reap(pid_t pid, std::chrono::milliseconds limit, int first_signal = 0)
{
    // Without this, a pid of -1 from a failed spawn would make kill() signal every process the
    // user may signal, and waitpid() collect any child.
    if (pid <= 0)
        return -1;
    // With the default 0 the child is left to finish by itself, as curl is; the server is sent
    // SIGTERM here.
    if (first_signal)
        ::kill(pid, first_signal);
    const auto deadline = Clock::now() + limit;
    int status = 0;
    // With WNOHANG, waitpid() gives 0 while the child still runs. The 1 ms sleep below bounds how
    // late an exit is normally noticed, which matters for curl's timing.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The blocking waitpid() after SIGKILL leaves no zombie behind. The -1 tells a timeout
            // apart from an exit status, which is 0 to 255.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A child ended by a signal has no exit status and also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binds to port 0, so that the kernel picks a free port, reads the number back and closes the
// socket. Nothing holds the port after that, which is one reason FtpServer::start() tries more
// than once.
std::uint16_t free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// pid is -1 while no server is running, and port is only meaningful once start() has returned
// true. There is no destructor: the owner calls stop().
struct FtpServer {
    pid_t pid = -1;
    std::uint16_t port = 0;

    // pyftpdlib without its debug log: a log line per command would only slow it.
    bool start(const fs::path& root, const fs::path& log)
    {
        // Each attempt takes a new port, so one lost to another process does not end the
        // benchmark.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = free_port();
            // -w lets clients write, which the uploads need; -d sets the served directory. The
            // server's log comes in on stderr, and the loop below looks there for the start-up
            // line.
            pid = spawn(
                {PYTHON, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-w", "-d", root.string()},
                "/dev/null", log);
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            while (pid > 0 && Clock::now() < deadline) {
                if (read_all(log).find(">>> starting FTP server on") != std::string::npos)
                    return true;
                int status = 0;
                // A server that has already exited is noticed here instead of after the full 20
                // seconds. waitpid() has collected it, so its pid is cleared: the system may give
                // that number to another process, and stop() must not signal it.
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            stop();
        }
        return false;
    }
    void stop()
    {
        // SIGTERM first, then SIGKILL from reap() after five seconds. With pid at -1 this does
        // nothing, so a second call is harmless.
        reap(pid, std::chrono::seconds(5), SIGTERM);
        pid = -1;
    }
};

// CPU seconds (user + system) of another process, from /proc.
double process_cpu_s(pid_t pid)
{
    // Gives 0 if the process has no stat entry. The result is a running total, so callers subtract
    // a reading taken before the upload.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last closing one.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // Parsing starts at field 3, the state. Skipping 11 fields passes 3 to 13 and leaves utime
    // (14) and stime (15) next.
    for (int i = 0; i < 11; ++i)
        fields >> skip; // state .. cmajflt
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    // Both are in clock ticks: at 100 ticks a second, 250 + 150 ticks are 4.0 s.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// RUSAGE_SELF covers all threads of this process. RUSAGE_CHILDREN covers only children that have
// ended and been waited for.
double rusage_cpu_s(int who)
{
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Filled in stages: run_loop() sets the longest gap, finish() the duration and tail, the run
// itself the rest. The ui_ figures stay 0 for the alone and curl kinds, which do not fill them.
struct Result {
    bool ok = false;
    double seconds = 0;
    double client_cpu_s = 0;
    double server_cpu_s = 0;
    double longest_gap_ms = 0;
    // From the server's file reaching full size to the client reporting done.
    double tail_ms = 0;
    long ui_calls = 0;
    double ui_ms = 0;
    double ui_longest_ms = 0;
    // For example, 1024 MiB in 2 s gives 512; a zero duration gives 0 instead of a division by
    // zero.
    double mib_s(double mib) const { return seconds > 0 ? mib / seconds : 0; }
};

// Runs the UI event loop until done() holds or the deadline passes, recording the longest
// gap between ticks of a 5 ms timer, and when the server's copy reached `size` bytes.
template <typename Done>
void run_loop(Done done, const fs::path& target, std::uintmax_t size, Result& r, Clock::time_point& full_at)
{
    std::atomic<bool> stop_watch{false};
    // 0 means the full size has not been seen yet.
    std::atomic<long long> full_ns{0};
    // Polls the server's copy from outside the UI thread: its completion time does not
    // depend on how busy that thread is.
    std::thread watch([&] {
        const auto deadline = Clock::now() + UPLOAD_DEADLINE;
        while (!stop_watch && Clock::now() < deadline) {
            std::error_code ec;
            // On an error file_size() returns the largest possible value, which would pass the
            // size test; the check of ec, evaluated after the call, rejects a file that does not
            // exist yet.
            if (fs::file_size(target, ec) >= size && !ec) {
                // Stored as a raw count of the clock's own duration, because a plain integer can
                // be atomic; run_loop() turns it back into a time point.
                full_ns = Clock::now().time_since_epoch().count();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    QEventLoop loop;
    QElapsedTimer since_tick;
    qint64 longest_ns = 0;
    QTimer monitor;
    monitor.setTimerType(Qt::PreciseTimer);
    monitor.setInterval(5);
    QObject::connect(&monitor, &QTimer::timeout, [&] {
        // The first tick only starts the clock, so the time before it is not taken for a gap. An
        // undisturbed loop shows gaps of about 5 ms.
        if (since_tick.isValid())
            longest_ns = std::max(longest_ns, since_tick.nsecsElapsed());
        since_tick.restart();
        // Checked after the gap is recorded, so a stall just before the end still counts. A caller
        // that takes its end time inside done() gets it up to one tick late.
        if (done())
            loop.quit();
    });
    // Ends the loop even if done() never holds. The loop is also the timer's context object, so a
    // timer still pending is dropped with it and cannot reach a later run.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(UPLOAD_DEADLINE).count(), &loop,
                       &QEventLoop::quit);
    monitor.start();
    loop.exec();
    monitor.stop();
    // The watching thread uses this function's locals by reference, so it has to be stopped and
    // joined before they go.
    stop_watch = true;
    watch.join();
    r.longest_gap_ms = static_cast<double>(longest_ns) / 1e6;
    // An empty time point means the full size was not seen, either because the upload failed or
    // because the client was done before the next poll.
    full_at = full_ns ? Clock::time_point(Clock::duration(full_ns.load())) : Clock::time_point{};
}

// Takes a copy, so the caller's order is kept. {3, 1, 2} gives 2, {4, 1, 3, 2} gives (2 + 3) / 2 =
// 2.5, and an empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    long mib = 1024;
    int runs = 3;
    // Stops one short of the end, so each option compared has a value after it; an option given
    // last is ignored. Text that is not a number reads as 0 and is clamped to 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0)
            mib = std::clamp(std::atol(argv[i + 1]), 1L, 16384L);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::clamp(std::atoi(argv[i + 1]), 1, 10);
    }
    // Widened before multiplying: 16384 MiB are 17179869184 bytes, too many for 32 bits.
    const std::uintmax_t size = static_cast<std::uintmax_t>(mib) * 1024 * 1024;

    const fs::path dir = fs::temp_directory_path() / ("spoolwise-upload-bench-" + std::to_string(::getpid()));
    const fs::path served = dir / "ftp";
    const fs::path source = dir / "src" / "bench_clip.mov";
    // Where all four routes have to deliver; run_loop() and finish() look at this path only.
    const fs::path target = served / "ssd1" / "bench_clip.mov";
    fs::create_directories(served / "ssd1");
    fs::create_directories(source.parent_path());
    {
        // Sparse: the page cache serves zeros, so the source disk is not what is measured.
        int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            std::printf("cannot make %s\n", source.c_str());
            return 1;
        }
        ::close(fd);
    }
    ::setenv("HOME", dir.c_str(), 1);
    set_log_file_path(dir / "errors.log");

    // Has to come before the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApp qapp(argc, argv);

    FtpServer server;
    if (!server.start(served, dir / "ftpd.log")) {
        std::printf("pyftpdlib did not start: %s\n", read_all(dir / "ftpd.log").c_str());
        fs::remove_all(dir);
        return 1;
    }

    NoHost host;
    // Takes the FTP port at construction, so the server has to be running first.
    auto deck = std::make_shared<HyperDeck>("127.0.0.1", 1, DeckTimeouts{}, server.port);
    // Has no parent to delete it, so main() does so at the end. It holds a pointer to host, which
    // is declared earlier and outlives it.
    auto* panel = new DeckPanel(nullptr, QStringLiteral("Deck 1"), deck, &host);
    panel->resize(480, 800);
    panel->show();
    // Lets the events from showing the panel run now, so that they do not fall into the first
    // measured run.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    DropZone* zone = panel->drop_zone;
    qapp.watched = zone;

    // Waits inside an event loop, not in a sleep, so timers and queued calls are still served
    // meanwhile.
    auto settle = [](int ms) {
        QEventLoop idle;
        QTimer::singleShot(ms, &idle, &QEventLoop::quit);
        idle.exec();
    };
    auto finish = [&](Result& r, Clock::time_point started, Clock::time_point ended, Clock::time_point full_at) {
        std::error_code ec;
        // The client's own report of success is not enough: the server's file must also have
        // exactly the source's size.
        r.ok = r.ok && fs::file_size(target, ec) == size && !ec;
        r.seconds = std::chrono::duration<double>(ended - started).count();
        // -1 marks a run in which the full size was never seen.
        r.tail_ms
            = full_at == Clock::time_point{} ? -1 : std::chrono::duration<double, std::milli>(ended - full_at).count();
        // A full-size file left here would make the next run's watching thread report completion
        // at once.
        fs::remove(target, ec);
    };

    auto run_app = [&] {
        Result r;
        qapp.calls = 0;
        qapp.ui_ms = qapp.longest_ms = 0;
        Clock::time_point ended{}, full_at{};
        // Baselines are read before the upload starts and subtracted after it, since both figures
        // count from the start of the process.
        const double cpu0 = rusage_cpu_s(RUSAGE_SELF), server0 = process_cpu_s(server.pid);
        const auto started = Clock::now();
        panel->controller().upload(QString::fromStdString(source.string()));
        run_loop(
            [&] {
                // If the upload never began, the first tick ends the run here, and the missing
                // file makes finish() mark it failed.
                if (zone->uploading())
                    return false;
                // Keeps the first moment the zone was seen idle, should done() be asked again
                // before the loop has quit.
                if (ended == Clock::time_point{})
                    ended = Clock::now();
                return true;
            },
            target, size, r, full_at);
        // The zone shows the outcome in its label; success reads "Upload complete".
        r.ok = !zone->uploading() && zone->label->text().contains(QStringLiteral("complete"));
        // Only reached without an end time when the deadline ended the loop.
        if (ended == Clock::time_point{})
            ended = Clock::now();
        // Read before the pause below, so the clip list's reload is not charged to the upload.
        r.client_cpu_s = rusage_cpu_s(RUSAGE_SELF) - cpu0;
        r.server_cpu_s = process_cpu_s(server.pid) - server0;
        r.ui_calls = qapp.calls;
        r.ui_ms = qapp.ui_ms;
        r.ui_longest_ms = qapp.longest_ms;
        finish(r, started, ended, full_at);
        // The zone reloads the clip list 1.5 s after an upload; let that pass here.
        settle(2000);
        return r;
    };
    // The same zone and uploader, with a repeated percentage dropped before it is posted.
    auto run_fewer = [&] {
        Result r;
        qapp.calls = 0;
        qapp.ui_ms = qapp.longest_ms = 0;
        Clock::time_point ended{}, full_at{};
        std::atomic<bool> finished{false}, ok{false};
        const double cpu0 = rusage_cpu_s(RUSAGE_SELF), server0 = process_cpu_s(server.pid);
        const auto started = Clock::now();
        // Shared, so that every copy of the callback sees the same last value; -1 lets 0 % through
        // as the first report.
        auto last = std::make_shared<int>(-1);
        auto uploader = std::make_shared<FTPUploader>(
            "127.0.0.1", source.string(), "1",
            [zone, last](int p) {
                // A 1024 MiB file has 131072 blocks of 8 KiB, but whole percentages from 0 to 100
                // allow at most 101 posts.
                if (p == *last)
                    return;
                *last = p;
                // The callback runs on the worker thread, while widgets may only be touched on the
                // UI thread. Posting to the zone also makes TimingApp count the call.
                QMetaObject::invokeMethod(
                    zone,
                    [zone, p] {
                        // The bar is set to ten times the percentage: 37 % sets 370.
                        zone->pb->setValue(p * 10);
                        zone->pct_label->setText(QStringLiteral("%1%").arg(p));
                    },
                    Qt::QueuedConnection);
            },
            [&] {
                ok = true;
                // Goes through the same queue as the progress posts, so it runs after those the
                // worker posted earlier, and the run's time includes them.
                QMetaObject::invokeMethod(
                    zone, [&] { finished = true; }, Qt::QueuedConnection);
            },
            [&](std::string) {
                // A failure ends the wait too, but leaves ok false.
                QMetaObject::invokeMethod(
                    zone, [&] { finished = true; }, Qt::QueuedConnection);
            },
            server.port);
        std::thread worker([uploader] { uploader->run(); });
        run_loop(
            [&] {
                if (!finished)
                    return false;
                if (ended == Clock::time_point{})
                    ended = Clock::now();
                return true;
            },
            target, size, r, full_at);
        // The callbacks refer to this lambda's locals, so the worker must be finished before they
        // go out of scope.
        worker.join();
        if (ended == Clock::time_point{})
            ended = Clock::now();
        r.ok = ok;
        r.client_cpu_s = rusage_cpu_s(RUSAGE_SELF) - cpu0;
        r.server_cpu_s = process_cpu_s(server.pid) - server0;
        r.ui_calls = qapp.calls;
        r.ui_ms = qapp.ui_ms;
        r.ui_longest_ms = qapp.longest_ms;
        finish(r, started, ended, full_at);
        // Also delivers a queued call left over from a run that hit the deadline while the locals
        // it refers to still exist.
        settle(300);
        return r;
    };
    // The callbacks touch only atomics, so the UI thread has little but the monitor timer to run
    // and the gap measured is a baseline. The end time is taken on the worker and does not wait
    // for a tick.
    auto run_alone = [&] {
        Result r;
        std::atomic<long long> ended_ns{0};
        std::atomic<bool> ok{false};
        std::atomic<long> reports{0};
        Clock::time_point full_at{};
        const double cpu0 = rusage_cpu_s(RUSAGE_SELF), server0 = process_cpu_s(server.pid);
        const auto started = Clock::now();
        auto uploader = std::make_shared<FTPUploader>(
            "127.0.0.1", source.string(), "1", [&](int) { ++reports; },
            [&] {
                ok = true;
                ended_ns = Clock::now().time_since_epoch().count();
            },
            [&](std::string) { ended_ns = Clock::now().time_since_epoch().count(); }, server.port);
        std::thread worker([uploader] { uploader->run(); });
        run_loop([&] { return ended_ns.load() != 0; }, target, size, r, full_at);
        worker.join();
        r.ok = ok;
        r.client_cpu_s = rusage_cpu_s(RUSAGE_SELF) - cpu0;
        r.server_cpu_s = process_cpu_s(server.pid) - server0;
        // Falls back to the present if neither callback reported an end before the worker
        // returned.
        finish(r, started, ended_ns ? Clock::time_point(Clock::duration(ended_ns.load())) : Clock::now(), full_at);
        settle(300);
        return r;
    };
    auto run_curl = [&] {
        Result r;
        std::atomic<long long> ended_ns{0};
        std::atomic<int> status{-1};
        Clock::time_point full_at{};
        // The server is also a child, but it is not waited for until the end, so its time stays
        // out of the difference.
        const double cpu0 = rusage_cpu_s(RUSAGE_CHILDREN), server0 = process_cpu_s(server.pid);
        const auto started = Clock::now();
        // With a trailing slash in the address, curl keeps the local file name, which gives the
        // same target as the other routes. -s hides the progress meter and -S still prints errors,
        // which go to curl.err.
        const pid_t pid = spawn(
            {CURL, "-s", "-S", "-T", source.string(), "ftp://127.0.0.1:" + std::to_string(server.port) + "/ssd1/"},
            "/dev/null", dir / "curl.err");
        // reap() blocks, so it runs on its own thread and leaves the event loop free to measure
        // gaps. If curl could not be started, it returns -1 at once and the run fails.
        std::thread waiter([&] {
            status = reap(pid, UPLOAD_DEADLINE);
            ended_ns = Clock::now().time_since_epoch().count();
        });
        run_loop([&] { return ended_ns.load() != 0; }, target, size, r, full_at);
        waiter.join();
        // Read only after the join: curl's time is added to the children's total when reap()
        // collects it.
        r.client_cpu_s = rusage_cpu_s(RUSAGE_CHILDREN) - cpu0;
        r.server_cpu_s = process_cpu_s(server.pid) - server0;
        r.ok = status == 0;
        if (!r.ok)
            std::printf("curl failed (%d): %s\n", status.load(), read_all(dir / "curl.err").c_str());
        finish(r, started, Clock::time_point(Clock::duration(ended_ns.load())), full_at);
        settle(300);
        return r;
    };

    const std::vector<std::string> kinds = {"app", "curl", "alone", "fewer"};
    std::map<std::string, std::vector<Result>> results;
    std::printf("upload of %ld MiB to pyftpdlib on 127.0.0.1:%d, %d runs\n", mib, server.port, runs);
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            // Each run starts one kind further on: run 1 goes app, curl, alone, fewer and run 2
            // curl, alone, fewer, app. No kind then keeps the first place, where caches are
            // coldest.
            const std::string& kind = kinds[(k + static_cast<size_t>(run)) % kinds.size()];
            Result r = kind == "app" ? run_app()
                : kind == "curl"     ? run_curl()
                : kind == "fewer"    ? run_fewer()
                                     : run_alone();
            std::printf("run %d %-5s %s  %7.1f MiB/s  %6.2f s  cpu client %5.2f s server %5.2f s  event-loop gap %6.1f "
                        "ms  tail %6.1f ms",
                        run + 1, kind.c_str(), r.ok ? "ok  " : "FAIL", r.mib_s(static_cast<double>(mib)), r.seconds,
                        r.client_cpu_s, r.server_cpu_s, r.longest_gap_ms, r.tail_ms);
            if (kind == "app" || kind == "fewer")
                std::printf("  progress posts %ld, UI time in them %.0f ms (longest %.2f ms)", r.ui_calls, r.ui_ms,
                            r.ui_longest_ms);
            std::printf("\n");
            // Shows each line as it is done, even when the output is a pipe or a file.
            std::fflush(stdout);
            results[kind].push_back(r);
        }
    }

    // Only successful runs count. A kind without any gives 0, which the ratio below has to allow
    // for.
    auto med = [&](const std::string& kind, auto field) {
        std::vector<double> v;
        for (const auto& r : results[kind])
            if (r.ok)
                v.push_back(field(r));
        return median(v);
    };
    const double m = static_cast<double>(mib);
    const double app_rate = med("app", [&](const Result& r) { return r.mib_s(m); });
    const double curl_rate = med("curl", [&](const Result& r) { return r.mib_s(m); });
    const double alone_rate = med("alone", [&](const Result& r) { return r.mib_s(m); });
    double worst_gap = 0;
    // Unlike the medians, this takes in failed runs as well.
    for (const auto& r : results["app"])
        worst_gap = std::max(worst_gap, r.longest_gap_ms);
    const double app_gap = med("app", [](const Result& r) { return r.longest_gap_ms; });
    const double fewer_rate = med("fewer", [&](const Result& r) { return r.mib_s(m); });
    auto cpu = [&](const std::string& kind) {
        return std::make_pair(med(kind, [](const Result& r) { return r.client_cpu_s; }),
                              med(kind, [](const Result& r) { return r.server_cpu_s; }));
    };
    std::printf("\nmedian of %d runs                     throughput   CPU s: client  server\n", runs);
    for (const auto& [kind, label, rate] :
         {std::tuple{"app", "DropZone + FTPUploader", app_rate},
          std::tuple{"alone", "FTPUploader, no UI posts", alone_rate},
          std::tuple{"fewer", "DropZone, repeats not posted", fewer_rate}, std::tuple{"curl", "curl -T", curl_rate}}) {
        const auto [c, sv] = cpu(kind);
        std::printf("  %-30s %8.1f MiB/s   %12.2f  %6.2f\n", label, rate, c, sv);
    }
    // The goal is tested on the unrounded ratio: 0.896 prints as 0.90 but is "not met". If no curl
    // run succeeded, the ratio prints as 0.
    std::printf("  ratio app / curl            %8.2f   (goal >= 0.90: %s)\n", curl_rate > 0 ? app_rate / curl_rate : 0,
                curl_rate > 0 && app_rate / curl_rate >= 0.9 ? "met" : "not met");
    // Judged by the worst run, not by the median: gaps of 20, 20 and 60 ms miss the goal.
    std::printf("  longest event-loop gap      %8.1f ms median, %.1f ms worst   (goal <= 50 ms: %s)\n", app_gap,
                worst_gap, worst_gap <= 50 ? "met" : "not met");
    std::printf("  gap with no upload posts    %8.1f ms (alone), %.1f ms (curl)\n",
                med("alone", [](const Result& r) { return r.longest_gap_ms; }),
                med("curl", [](const Result& r) { return r.longest_gap_ms; }));
    std::printf("  UI time in progress posts   %8.0f ms for %.0f posts\n",
                med("app", [](const Result& r) { return r.ui_ms; }),
                med("app", [](const Result& r) { return static_cast<double>(r.ui_calls); }));
    std::fflush(stdout);

    // Widgets have to be destroyed while the application object still exists.
    delete panel;
    // Stopped before its served directory is removed below.
    server.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
