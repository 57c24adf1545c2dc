// One save at a time per registry. A save holds its registry's turn from
// building the text to the rename, so saves of one registry never overtake
// each other and the file never goes back to an older state. Registries over
// one path do not wait for each other: between them the last save wins.
#pragma once

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace ks::keys {

class SaveTurns {
public:
    SaveTurns();
    ~SaveTurns();
    SaveTurns(const SaveTurns&) = delete;
    SaveTurns& operator=(const SaveTurns&) = delete;

    // Holds the turn of one registry for its lifetime. Taken with the GIL
    // held; a save that must wait gives the GIL back while it waits, since
    // the save holding the turn needs it to finish. On the host's main
    // thread the wait runs the pending signal handlers about every 100 ms,
    // and one that raises (KeyboardInterrupt for Ctrl-C) ends it with that
    // error, without the turn. A second save of the registry from the
    // thread already saving it (from code the first save runs) raises
    // RuntimeError rather than waiting for itself.
    class Turn {
    public:
        Turn(SaveTurns& turns, pybind11::handle registry);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        SaveTurns& turns_;
        const PyObject* registry_;
    };

private:
    // A forked child has only the thread that forked: the turns of the
    // others, and their waits, are dropped there. Every live table is
    // locked across the fork, so the child finds each one whole.
    static void before_fork() noexcept;
    static void after_fork_in_parent() noexcept;
    static void after_fork_in_child() noexcept;
    void restart_in_child() noexcept;

    // The table lock is only ever held briefly and never while waiting for
    // the GIL.
    std::mutex mutex_;
    std::condition_variable turn_ended_;
    // The registries being saved (alive: their savers hold them), and by whom.
    std::unordered_map<const PyObject*, std::thread::id> saving_;

    // Every live table, for the fork handlers: a list linked through the
    // tables, behind a lock of its own.
    static std::mutex live_mutex_;
    static SaveTurns* live_;
    SaveTurns* previous_ = nullptr;
    SaveTurns* next_ = nullptr;
};

}  // namespace ks::keys
