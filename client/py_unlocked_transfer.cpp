#include "py_unlocked_transfer.hpp"

namespace ks::client {

namespace {

// The thread and interpreter on which the host runs signal handlers.
bool runs_signal_handlers(const State& state) {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) return false;
    const py::object main = state.main_thread();
    return main.attr(state.s_ident).cast<unsigned long>() == PyThread_get_thread_ident();
}

class LockReleased {
public:
    LockReleased() : thread_(PyEval_SaveThread()) {}
    ~LockReleased() { PyEval_RestoreThread(thread_); }
    LockReleased(const LockReleased&) = delete;
    LockReleased& operator=(const LockReleased&) = delete;

    // Runs pending signal handlers with the lock held; true when one raised,
    // its exception then stays set for the caller.
    bool signal_handler_raised() noexcept {
        PyEval_RestoreThread(thread_);
        const bool raised = PyErr_CheckSignals() != 0;
        thread_ = PyEval_SaveThread();
        return raised;
    }

private:
    PyThreadState* thread_;
};

}  // namespace

HttpResponse send_unlocked(const State& state, const HttpRequest& request) {
    const bool watch_signals = runs_signal_handlers(state);
    LockReleased released;
    StopCheck should_stop;
    if (watch_signals) should_stop = [&released] { return released.signal_handler_raised(); };
    return send(request, should_stop);
}

}  // namespace ks::client
