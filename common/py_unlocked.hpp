// Native work run without the GIL, within a native call.
//
// The GIL is taken back in ordinary code here, never in a destructor: once
// the host shuts down it ends any other thread that asks for the GIL with
// pthread_exit, whose unwinding aborts the process when it meets a noexcept
// frame such as a destructor. A thread whose work ends after the module's
// exit gate closed (py_exit_gate.hpp), or after the shutdown began, parks
// for good instead of asking; one that was already waiting for the GIL when
// the host ended it parks where that is caught here. Either way nothing
// above it unwinds without the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <exception>
#include <type_traits>
#include <utility>

#include "py_exit_gate.hpp"

namespace ks::py {

// Whether the calling thread is the one the host runs signal handlers on:
// the main thread of the main interpreter. Call with the GIL held.
bool runs_signal_handlers();

namespace detail {

// f(), and undo() before the exception goes on when f throws. undo() runs
// outside the handler: the host may end the thread within it (take_back),
// and that ending cannot be caught while another exception is. The host's
// ending of the thread passes untouched: the thread then holds no GIL to
// give back or take back.
template <class F, class Undo>
decltype(auto) call_or_undo(F& f, Undo& undo) {
    std::exception_ptr failure;
    try {
        return f();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    undo();
    std::rethrow_exception(failure);
}

// f(), then after(), which also runs when f throws.
template <class F, class After>
auto then(F&& f, After&& after) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        call_or_undo(f, after);
        after();
    } else {
        auto result = call_or_undo(f, after);
        after();
        return result;
    }
}

}  // namespace detail

// The GIL given back by the calling thread while run_unlocked's work runs.
class Unlocked {
public:
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

    // Runs a short step with the GIL, within the work, and gives the GIL
    // back after it, also when it throws. A host error the step raises
    // (error_already_set) may pass on through the work: it is only touched
    // again once run_unlocked has taken the GIL back.
    template <class Step>
    auto locked(Step&& step) {
        take_back();
        return detail::then(std::forward<Step>(step), [this] { give_back(); });
    }

    // Parks the thread for good when it would park on taking the GIL back:
    // for work that waits, which would otherwise hold the exit up. Call it
    // holding no lock that others need.
    void park_if_closing() const {
        if (closing()) ExitGate::park(/*holds_gil=*/false);
    }

private:
    template <class Work>
    friend auto run_unlocked(Work&& work);

    Unlocked();  // gives the GIL back
    void give_back() noexcept;
    void take_back();
    // The module's exit gate is closed to this thread, or the host shuts down.
    bool closing() const noexcept;

    const unsigned long ident_;
    // The host never ends this thread: its main thread, or the one running
    // the shutdown (the only one holding the GIL once it has begun).
    const bool never_ended_;
    PyThreadState* thread_ = nullptr;
};

// Runs work() without the GIL, or work(unlocked) when it takes the
// Unlocked, and returns its result; the GIL is held again when it returns or
// throws. Only within a native call (call_native); the work must not touch
// host objects but through locked().
template <class Work>
auto run_unlocked(Work&& work) {
    Unlocked unlocked;
    auto body = [&]() -> decltype(auto) {
        if constexpr (std::is_invocable_v<Work&, Unlocked&>) {
            return work(unlocked);
        } else {
            return work();
        }
    };
    return detail::then(body, [&] { unlocked.take_back(); });
}

}  // namespace ks::py
