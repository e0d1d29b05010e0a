#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class Mailbox;

// One wake of the window for every deck's reports. Sixteen decks telling their time every
// frame would wake it 800 times a second, each wake for one deck; the pump runs at most once
// a refresh (15 ms, a frame of a 60 Hz screen) and lets every deck take what came since, the
// newest of each kind only. Nothing shown is older than a refresh, and an action waits behind
// at most one run.
class ReportPump : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds REFRESH{15};
    using Wake = std::function<void()>;

    // The application's pump, made on first use and owned by the application object.
    static ReportPump* shared();

    // take runs on the UI thread in every run from now on, until owner is gone.
    void add(QObject* owner, std::function<void()> take);
    // Tells the pump, from any thread, that reports wait; a run already due costs nothing more.
    Wake waker();

private:
    explicit ReportPump(QObject* parent);
    ~ReportPump() override;
    void _due();
    void _run();

    struct Shared {
        std::atomic<bool> due{false};
        std::shared_ptr<Mailbox> mailbox;
    };
    struct Taker {
        QPointer<QObject> owner;
        std::function<void()> take;
    };
    const std::shared_ptr<Shared> _shared;
    std::vector<Taker> _takers;
    std::chrono::steady_clock::time_point _last_run{};
    bool _timer = false;
};
