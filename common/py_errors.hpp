// Host errors: raising them from C++, and turning C++ exceptions into them.
//
// The idiom: code that touches the host raises a host error with
// throw_host_error(); host-free code throws its own C++ exception types, and
// each module registers once, at load, which host error each of them
// becomes (ModuleState::translate). Call sites never catch to convert.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>
#include <vector>

namespace ks::py {

// Sets the host error `kind` (an exception class) and throws, for the
// published function's catch to hand back to the host.
[[noreturn]] void throw_host_error(pybind11::handle kind, std::string_view message);
// The same with a host object as the error's value, as PyErr_SetObject
// takes it: an instance of `kind`, a tuple of its arguments, or its one
// argument.
[[noreturn]] void throw_host_error(pybind11::handle kind, pybind11::handle value);

namespace detail {
// Sets the host error `kind` with a UTF-8 message, bad bytes replaced.
void set_error_text(pybind11::handle kind, std::string_view message) noexcept;
}  // namespace detail

// Call only inside a catch block: sets the host error for the exception
// being handled. Host errors are restored, pybind11's error types become
// their host kinds, std::bad_alloc becomes MemoryError, anything else
// RuntimeError.
void set_host_error_from_current_exception() noexcept;

class ModuleStateBase;

// A module's table of native exception types and the host errors they
// become; consulted in registration order, before the defaults above.
class ErrorTable {
public:
    // Tries the rule on the exception being handled; true when it set the
    // host error. A rule may run host code (a converter building the error),
    // so the host's ending of the thread may pass out of it.
    using Rule = bool (*)(pybind11::handle kind, ModuleStateBase& state);

    void add(Rule rule, pybind11::handle kind) {
        rules_.push_back({rule, pybind11::reinterpret_borrow<pybind11::object>(kind)});
    }

    // Call only inside a catch block. `state` may be null (no module rules).
    static void set_host_error(ModuleStateBase* state);

    int traverse(visitproc visit, void* arg) const;

private:
    struct Entry {
        Rule rule;
        pybind11::object kind;
    };
    std::vector<Entry> rules_;
};

}  // namespace ks::py
