// A helper process of the server (the launcher, the zygote) holds only the
// descriptors it needs, and so do the nodes forked from it: whatever the
// server inherited from whoever started it (a shell's open files, a pipe, a
// socket of a supervisor) and whatever the server itself had open when the
// helper was forked (callers' sockets, listeners) stays out of reach of a
// node that is talking to a stranger.
#pragma once

#include <vector>

namespace server {

// Closes every descriptor of this process but those in `keep` (negative
// numbers in it are ignored) and the standard input, output and error.
void KeepOnlyDescriptors(std::vector<int> keep);

}  // namespace server
