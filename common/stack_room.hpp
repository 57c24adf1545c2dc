// Whether the calling thread's stack can take more native recursion.
//
// The host's recursion limit counts levels, not bytes: on a thread made with
// a small stack (threading.stack_size), native code that recurses per level
// of its input runs off the stack long before that limit.
#pragma once

namespace ks {

// True once the calling thread has less than its reserve of stack left: the
// room that the deepest level still needs for host calls and for raising its
// error. The thread's stack bounds are looked up once per thread; where they
// cannot be, the answer is always false.
bool stack_running_low() noexcept;

}  // namespace ks
