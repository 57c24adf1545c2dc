#include "py_save_turns.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "py_unlocked.hpp"

namespace ks::keys {

namespace {

// The longest a wait goes without looking up: on the host's main thread,
// to run the pending signal handlers (Ctrl-C ends it within about this
// time), and on every thread, to park at exit.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

// Set once the fork handlers are in place; atomic rather than locked, so
// that no fork finds it half set.
std::atomic<bool> fork_handlers_installed{false};

}  // namespace

// Constant-initialised and never destroyed: a fork may come at any time.
std::mutex SaveTurns::live_mutex_;
SaveTurns* SaveTurns::live_ = nullptr;

SaveTurns::SaveTurns() {
    if (!fork_handlers_installed.exchange(true) &&
        pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) != 0) {
        fork_handlers_installed = false;
        throw std::runtime_error("the registry's fork handlers could not be installed");
    }
    std::lock_guard lock(live_mutex_);
    next_ = live_;
    if (live_ != nullptr) live_->previous_ = this;
    live_ = this;
}

SaveTurns::~SaveTurns() {
    std::lock_guard lock(live_mutex_);
    (previous_ != nullptr ? previous_->next_ : live_) = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
}

void SaveTurns::before_fork() noexcept {
    live_mutex_.lock();
    for (SaveTurns* turns = live_; turns != nullptr; turns = turns->next_) turns->mutex_.lock();
}

void SaveTurns::after_fork_in_parent() noexcept {
    for (SaveTurns* turns = live_; turns != nullptr; turns = turns->next_) turns->mutex_.unlock();
    live_mutex_.unlock();
}

void SaveTurns::after_fork_in_child() noexcept {
    for (SaveTurns* turns = live_; turns != nullptr; turns = turns->next_) turns->restart_in_child();
    std::construct_at(&live_mutex_);
}

void SaveTurns::restart_in_child() noexcept {
    // Only the forking thread's own turn, if it forked from within a save,
    // is still held. The old lock and condition may record waiters that do
    // not exist here: they are replaced, never destroyed.
    const std::thread::id me = std::this_thread::get_id();
    std::erase_if(saving_, [me](const auto& entry) { return entry.second != me; });
    std::construct_at(&turn_ended_);
    std::construct_at(&mutex_);
}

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
    const bool answers_signals = ks::py::runs_signal_handlers();
    ks::py::run_unlocked([&](ks::py::Unlocked& unlocked) {
        std::unique_lock lock(turns_.mutex_);
        while (turns_.saving_.contains(registry_)) {
            turns_.turn_ended_.wait_for(lock, kWaitSlice);
            if (!turns_.saving_.contains(registry_)) break;
            // Handlers run with the GIL, and a parked thread holds nothing:
            // the table lock goes first.
            lock.unlock();
            // At exit the turn's holder may have parked: so does this one.
            unlocked.park_if_closing();
            if (answers_signals) {
                unlocked.locked([] {
                    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
                });
            }
            lock.lock();
        }
        turns_.saving_.emplace(registry_, me);
        // The table lock goes before the GIL comes back.
    });
}

SaveTurns::Turn::~Turn() {
    std::lock_guard lock(turns_.mutex_);
    turns_.saving_.erase(registry_);
    turns_.turn_ended_.notify_all();
}

}  // namespace ks::keys
