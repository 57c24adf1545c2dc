// Native calls and the host's shutdown.
//
// Once the host begins to shut down, it ends every other thread that asks
// for the GIL with pthread_exit. Inside a native call that would unwind the
// call's C++ frames with no GIL and no thread state: their destructors
// release host objects, and a release that frees one crashes the process.
// A native call asks for the GIL whenever it runs host code (a hook, a
// pathlib method), and after its work without the GIL. And once the host
// has shut down, the process's exit tears down libraries (OpenSSL's
// clean-up) that native work still running would use.
//
// So each module closes its native calls first. An exit hook, run by atexit
// on the shutting-down thread while every thread still runs, closes the
// gate, then waits a while, giving the GIL away meanwhile, for every thread
// inside a native call of the module to leave it or to park. From then on
// any other thread that enters a native call, or that comes back for the
// GIL from native work (py_unlocked.hpp), parks for good instead, as later
// hosts park such threads themselves: the process exits around it, and
// nothing of the module runs any more. The atexit hooks registered before
// the module's import run after its own: a thread one of them waits for
// parks if it enters a native call of the module then.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstddef>

namespace ks::py {

class ExitGate {
public:
    // Registers the exit hook of this module binary with atexit, once. Call
    // with the GIL held.
    static void install();

    // Whether the gate was closed by a thread other than `thread` (its
    // PyThread_get_thread_ident). Safe without the GIL.
    static bool closed_to(unsigned long thread) noexcept {
        return closed_.load(std::memory_order_acquire) && closer_.load(std::memory_order_relaxed) != thread;
    }

    // Parks the calling thread for good: it sleeps until the process ends.
    // With or without the GIL; a thread holding the GIL gives it back first.
    [[noreturn]] static void park(bool holds_gil);

private:
    friend class NativeCallScope;

    static PyObject* close(PyObject* self, PyObject* unused);
    // A forked child has only the thread that forked: the others' calls and
    // parking are not its own, and would hold its exit up.
    static void recount_in_child() noexcept;

    static std::atomic<bool> closed_;
    static std::atomic<unsigned long> closer_;
    // The threads inside native calls, counted with the GIL held on their
    // outermost call's entry and return, and those of them parked since.
    static std::ptrdiff_t threads_inside_;
    static std::atomic<std::ptrdiff_t> threads_parked_;
    // The native calls the calling thread is inside.
    static thread_local unsigned depth_;
};

// One native call, from its entry to its return. A thread that enters once
// the gate is closed to it parks. Made and ended with the GIL held.
class NativeCallScope {
public:
    NativeCallScope() : depth_(ExitGate::depth_) {
        if (ExitGate::closed_.load(std::memory_order_relaxed)) [[unlikely]] park_if_closed();
        if (depth_++ == 0) ++ExitGate::threads_inside_;
    }
    ~NativeCallScope() {
        if (--depth_ == 0) --ExitGate::threads_inside_;
    }
    NativeCallScope(const NativeCallScope&) = delete;
    NativeCallScope& operator=(const NativeCallScope&) = delete;

private:
    // Returns for the threads the gate is open to, and for those the host
    // never ends: its main thread, and the thread running the shutdown.
    static void park_if_closed();

    unsigned& depth_;  // the thread's, looked up once
};

}  // namespace ks::py
