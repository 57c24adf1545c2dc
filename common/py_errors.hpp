// Turning a C++ exception into the host's error indicator, for the places
// where C++ code is called straight from the host's C interface (module exec
// steps, constructors written as plain C functions).
#pragma once

namespace ks::py {

// Call only inside a catch block: sets the host error for the exception
// being handled. Host errors are restored, pybind11's error types become
// their host kinds, std::bad_alloc becomes MemoryError, anything else
// RuntimeError.
void set_host_error_from_current_exception() noexcept;

}  // namespace ks::py
