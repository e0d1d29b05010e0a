#pragma once

#include "core/DeckGroups.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/GroupStart.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QPointer>

#include <optional>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class GroupRelease;

// Makes a group's decks do what the operator does on its leader: a play cues the clip of the
// same name on every deck (each by its own id), waits until each deck has answered its cue
// or CUE_WAIT_MS passed, and then sends every play line at once; a stop, a cue, a slot, an
// input or an in/out range (moved onto each follower's timeline) is repeated on the
// followers, and so is a delete. While a group plays, each follower's time is compared with
// its leader's; a follower that comes back online joins the leader's play where it is.
// Followers taken out of their group, and the followers' own controls, are left alone.
// Owned by the grid, on the UI thread.
class GroupConductor : public QObject, public GroupStart {
    Q_OBJECT
public:
    // Makes the release that sends one group play's lines together, for the given number of
    // decks that will hand it their line.
    using ReleaseFactory = std::function<std::shared_ptr<GroupRelease>(size_t decks)>;

    // The longest a group waits for its decks' cues before it plays those that are cued.
    static constexpr int CUE_WAIT_MS = DeckController::CUE_SETTLE_MS;

    GroupConductor(const DeckGroups& groups, QObject* parent = nullptr);
    ~GroupConductor() override;

    // Conducts these controllers, deck numbers from 1 in this order; again after every rebuild.
    void watch(const std::vector<DeckController*>& decks);

    bool start(DeckController& deck, const ClipEntry& clip, PlayMode mode, int speed,
               std::function<void()> started) override;
    bool resume(DeckController& deck) override;

    // Frames the follower is ahead of its leader (behind when negative); none unless both
    // play the same clip.
    std::optional<int> drift_of(const DeckController& follower) const;
    // Puts a follower back in step: seeks it to its leader's time in the clip, or has it
    // join the leader's play when it plays something else or nothing.
    void resync(DeckController& follower);
    // How often the drift is measured.
    static constexpr int DRIFT_EVERY_MS = 200;

    // Where group plays and resumes take their release from; a test keeps them to look at.
    void set_release_factory(ReleaseFactory make) { _make_release = std::move(make); }

signals:
    void drift_changed(DeckController* follower, std::optional<int> frames);

private:
    struct Cued {
        QPointer<DeckController> deck;
        ClipEntry clip;
    };
    // One group play between its cues and its release.
    struct Start {
        QPointer<DeckController> leader;
        std::string name;
        PlayMode mode;
        int speed;
        std::function<void()> started;
        std::vector<QPointer<DeckController>> members;
        std::vector<Cued> cued;
        int waiting = 0;
        bool leader_failed = false; // the leader lacks the clip or did not answer
        bool released = false;
        bool dropped = false;
    };

    // The online followers that act with deck now; empty unless it leads.
    std::vector<DeckController*> _followers(const DeckController& deck) const;
    void _answered(const std::shared_ptr<Start>& start, DeckController* deck, DeckController::GroupCue cue,
                   const ClipEntry& found);
    void _release(const std::shared_ptr<Start>& start);
    // The operator pressed something else on the leader: its group play waiting is dropped.
    void _drop_start(const DeckController* leader);
    void _cue_followers(DeckController* leader, const std::string& name);
    void _range_to_followers(DeckController* leader, const QString& in_tc, const QString& out_tc);
    // The leader deck follows while it acts with its group; none otherwise.
    DeckController* _leader_of(const DeckController& deck) const;
    // The follower joins what its leader plays, where the leader is now.
    void _join_leader(DeckController& follower, DeckController& leader);
    void _measure_drift();

    const DeckGroups& _groups;
    std::vector<QPointer<DeckController>> _decks;
    std::vector<QMetaObject::Connection> _connections;
    std::map<const DeckController*, std::shared_ptr<Start>> _starts; // by leader
    std::map<const DeckController*, std::optional<int>> _drift; // by follower
    QTimer* _drift_timer = nullptr;
    ReleaseFactory _make_release;
};
