#include "py_unlocked_transfer.hpp"

#include "py_unlocked.hpp"

namespace ks::client {

HttpResponse send_unlocked(const HttpRequest& request) {
    const bool watch_signals = ks::py::runs_signal_handlers();
    return ks::py::run_unlocked([&](ks::py::Unlocked& unlocked) {
        const StopCheck should_stop = [&unlocked, watch_signals] {
            // A silent server must not hold the process's exit up.
            unlocked.park_if_closing();
            // A handler that raises leaves its exception set for the caller.
            return watch_signals && unlocked.locked([] { return PyErr_CheckSignals() != 0; });
        };
        return send(request, should_stop);
    });
}

}  // namespace ks::client
