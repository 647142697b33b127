// The node zygote, the pristine process every node is forked from, and what
// the launcher's helper processes share.  The zygote forks each spare -- a
// node forked ahead of need, waiting for its caller -- as a child of the
// launcher (node_launcher.h says how they work together).
#pragma once

#include "apps/orvandiq-server/node_request.h"

namespace server {

// A helper forked from the server takes the signals as they were before the
// server set its own.
void ResetHelperSignals();
// Opens the journal file anew, as the server asked after a log rotation.
void ReopenHelperJournal(const NodeSettings& settings);
// The zygote, forked by the launcher; `launcher` is its channel to it.
[[noreturn]] void RunZygote(const NodeSettings& settings, int launcher);

}  // namespace server
