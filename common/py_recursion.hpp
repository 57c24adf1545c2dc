// One level of the host's recursion budget, held for a scope: deep input
// ends in the host's RecursionError instead of overflowing the C stack.
#pragma once

#include <pybind11/pybind11.h>

#include "stack_room.hpp"

namespace ks::py {

// Raises the host's RecursionError, "maximum recursion depth exceeded"
// followed by `where`.
[[noreturn]] void raise_recursion_error(const char* where);

class RecursionGuard {
public:
    // `where` completes the host's message, as in " while encoding a JSON object".
    // The host counts levels only; the thread's own stack may end first.
    explicit RecursionGuard(const char* where) {
        if (Py_EnterRecursiveCall(where)) throw pybind11::error_already_set();
        if (ks::stack_running_low()) {
            Py_LeaveRecursiveCall();
            raise_recursion_error(where);
        }
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

}  // namespace ks::py
