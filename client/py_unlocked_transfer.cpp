#include "py_unlocked_transfer.hpp"

namespace ks::client {

namespace py = pybind11;

namespace {

// The thread and interpreter on which the host runs signal handlers.
bool runs_signal_handlers() {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) return false;
    const py::object main = py::module_::import("threading").attr("main_thread")();
    return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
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

HttpResponse send_unlocked(const HttpRequest& request) {
    const bool watch_signals = runs_signal_handlers();
    try {
        LockReleased released;
        StopCheck should_stop;
        if (watch_signals) should_stop = [&released] { return released.signal_handler_raised(); };
        return send(request, should_stop);
    } catch (const TransferError& error) {
        if (error.kind() == TransferError::Kind::Stopped) throw py::error_already_set();
        throw;
    }
}

}  // namespace ks::client
