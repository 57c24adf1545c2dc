#include "py_exit_gate.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace ks::py {

namespace {

// How long the exit hook waits for native calls to end or park: a call
// stuck in a hook, or in long native work, must not hold the exit up long.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr auto kDrainStep = std::chrono::milliseconds(1);

// Set with the GIL held: module execs never run at the same time.
bool installed = false;

PyMethodDef close_def = {"_close_native_calls", nullptr, METH_NOARGS,
                         "Run at exit: closes this module's native calls to the other threads."};

}  // namespace

std::atomic<bool> ExitGate::closed_{false};
std::atomic<unsigned long> ExitGate::closer_{0};
std::ptrdiff_t ExitGate::threads_inside_ = 0;
std::atomic<std::ptrdiff_t> ExitGate::threads_parked_{0};
thread_local unsigned ExitGate::depth_ = 0;

void ExitGate::install() {
    if (installed) return;
    close_def.ml_meth = &ExitGate::close;
    pybind11::object hook = pybind11::reinterpret_steal<pybind11::object>(PyCFunction_New(&close_def, nullptr));
    if (!hook) throw pybind11::error_already_set();
    if (pthread_atfork(nullptr, nullptr, &recount_in_child) != 0) {
        throw std::runtime_error("the exit hook's fork handler could not be installed");
    }
    pybind11::module_::import("atexit").attr("register")(hook);
    installed = true;
}

void ExitGate::recount_in_child() noexcept {
    threads_inside_ = depth_ > 0 ? 1 : 0;
    threads_parked_.store(0, std::memory_order_relaxed);
}

void ExitGate::park(bool holds_gil) {
    if (holds_gil) PyEval_SaveThread();
    if (depth_ > 0) threads_parked_.fetch_add(1, std::memory_order_release);
    // Signal handlers may wake it: it sleeps again.
    for (;;) ::pause();
}

PyObject* ExitGate::close(PyObject*, PyObject*) {
    closer_.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    closed_.store(true, std::memory_order_release);
    const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
    while (threads_inside_ - (depth_ > 0 ? 1 : 0) > threads_parked_.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < limit) {
        PyThreadState* me = PyEval_SaveThread();
        std::this_thread::sleep_for(kDrainStep);
        PyEval_RestoreThread(me);
    }
    Py_RETURN_NONE;
}

void NativeCallScope::park_if_closed() {
    // With the GIL held, only the thread running the shutdown gets here
    // once it has begun.
    if (!ExitGate::closed_to(PyThread_get_thread_ident()) || _Py_IsFinalizing() || _PyOS_IsMainThread()) return;
    ExitGate::park(/*holds_gil=*/true);
}

}  // namespace ks::py
