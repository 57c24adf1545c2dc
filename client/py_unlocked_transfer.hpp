// Running a transfer without the interpreter lock, so that other threads go
// on, while Ctrl-C still ends it at once.
#pragma once

#include "http_transfer.hpp"

namespace ks::client {

// send() with the interpreter lock released. On the main thread the lock is
// taken back about every kStopCheckIntervalMs to run pending signal handlers;
// when one raises (KeyboardInterrupt for Ctrl-C), the transfer ends with
// TransferError::Kind::Stopped and the handler's exception stays set, for
// raise_transfer_error. Other threads never take the lock during the
// transfer: only the main thread runs signal handlers. Once the process
// exits, another thread's transfer stops there and the thread parks
// (common/py_exit_gate.hpp).
HttpResponse send_unlocked(const HttpRequest& request);

}  // namespace ks::client
