#include "py_save_turns.hpp"

#include <stdexcept>

namespace ks::keys {

SaveTurns::Turn::Turn(SaveTurns& turns, pybind11::handle registry) : turns_(turns), registry_(registry.ptr()) {
    const std::thread::id me = std::this_thread::get_id();
    {
        std::lock_guard lock(turns_.mutex_);
        const auto holder = turns_.saving_.find(registry_);
        if (holder == turns_.saving_.end()) {
            turns_.saving_.emplace(registry_, me);
            return;
        }
        if (holder->second == me) {
            throw std::runtime_error("KeyRegistry saved again from within its own save");
        }
    }
    pybind11::gil_scoped_release unlocked;
    std::unique_lock lock(turns_.mutex_);
    turns_.turn_ended_.wait(lock, [&] { return !turns_.saving_.contains(registry_); });
    turns_.saving_.emplace(registry_, me);
    // The table lock goes before the GIL comes back.
}

SaveTurns::Turn::~Turn() {
    std::lock_guard lock(turns_.mutex_);
    turns_.saving_.erase(registry_);
    turns_.turn_ended_.notify_all();
}

}  // namespace ks::keys
