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
    // Holds the turn of one registry for its lifetime. Taken with the GIL
    // held; a save that must wait gives the GIL back while it waits, since
    // the save holding the turn needs it to finish. A second save of the
    // registry from the thread already saving it (from code the first save
    // runs) raises RuntimeError rather than waiting for itself.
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
    // The table lock is only ever held briefly and never while waiting for
    // the GIL.
    std::mutex mutex_;
    std::condition_variable turn_ended_;
    // The registries being saved (alive: their savers hold them), and by whom.
    std::unordered_map<const PyObject*, std::thread::id> saving_;
};

}  // namespace ks::keys
