// The names in a host folder, for the DOS calls that search one.  Read with
// a small buffer: the C library's opendir takes 32 kB of the heap for its
// own, and in a door server's node, forked by the thousand, the pages it
// touched once would stay the node's own for good.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Calls `each` with every name in `folder` but "." and "..", and its kind
// as the file system tells it (DT_DIR, DT_REG, DT_LNK ..., DT_UNKNOWN when
// it does not), in the order the file system gives them; false when the
// folder cannot be read.
bool ForEachName(const std::string& folder, const std::function<void(const char* name, unsigned char kind)>& each);

}  // namespace platform
