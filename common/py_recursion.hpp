// One level of the host's recursion budget, held for a scope: deep input
// ends in the host's RecursionError instead of overflowing the C stack.
#pragma once

#include <pybind11/pybind11.h>

namespace ks::py {

class RecursionGuard {
public:
    // `where` completes the host's message, as in " while encoding a JSON object".
    explicit RecursionGuard(const char* where) {
        if (Py_EnterRecursiveCall(where)) throw pybind11::error_already_set();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

}  // namespace ks::py
