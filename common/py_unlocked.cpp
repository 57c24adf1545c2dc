#include "py_unlocked.hpp"

namespace ks::py {

bool runs_signal_handlers() { return _PyOS_IsMainThread() != 0; }

Unlocked::Unlocked()
    : ident_(PyThread_get_thread_ident()), never_ended_(_Py_IsFinalizing() || _PyOS_IsMainThread()) {
    give_back();
}

void Unlocked::give_back() noexcept { thread_ = PyEval_SaveThread(); }

bool Unlocked::closing() const noexcept {
    return !never_ended_ && (ExitGate::closed_to(ident_) || _Py_IsFinalizing());
}

void Unlocked::take_back() {
    park_if_closing();
    try {
        PyEval_RestoreThread(thread_);
    } catch (abi::__forced_unwind&) {
        // The shutdown began while this thread waited for the GIL, and the
        // host ended the thread: it stops here, before anything above runs
        // without the GIL. Leaving this block would abort the process.
        ExitGate::park(/*holds_gil=*/false);
    }
}

}  // namespace ks::py
