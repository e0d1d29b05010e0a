#pragma once

#include "core/Strand.h"

#include <memory>
#include <thread>

// Where a strand goes when its owner (a deck panel, a window) goes away. Its waiting jobs are
// dropped at once; a job already running (a connect to a switched-off deck, an upload) may
// take seconds, and the owner's thread, often the UI thread, must not wait for it. One
// thread of its own joins retired strands as their jobs end; join_all, at program end,
// waits for the last of them.
class RetiredStrands {
public:
    static void retire(std::unique_ptr<Strand> strand);
    // The same, but the jobs already posted still run first (a last save on the way out).
    static void retire_after_jobs(std::unique_ptr<Strand> strand);
    // Runs job on a thread of its own, joined here like a retired strand: work whose result
    // nobody waits for (an update check).
    static void run(Strand::Job job);
    // Joins thread once it ends: for a thread that drops the last hold on its own owner and
    // so cannot be joined by it.
    static void join_later(std::thread thread);
    // Waits until every retired strand is joined. Called once, as the program ends.
    static void join_all();
};
