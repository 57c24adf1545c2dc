// Room left on the calling thread's stack, for code whose depth follows its
// input. The host's recursion limit counts levels, not bytes: on a thread
// with a small stack (threading.stack_size) a deep value overflows the stack
// long before the limit is reached.
#pragma once

namespace ks::keys {

// Raises the host's RecursionError, its message completed by `where` as
// the host's own limit does it (" while encoding a JSON object"), when less
// than a reserve is left: a quarter of the thread's stack, at most 64 KiB,
// for the host code and error handling that run below the deepest level.
void ensure_stack_room(const char* where);

}  // namespace ks::keys
