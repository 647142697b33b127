// The sysop's journal: one line for each thing the sysop must know that no
// caller is told -- a winner the door could not save, how a run ended on a
// node nobody watches.  Each line goes whole to the standard error stream.
#pragma once

#include <string_view>

namespace platform {

// Writes `text` as one line; a line end inside it is written as a space, so
// one entry is always one line.
void JournalLine(std::string_view text);

}  // namespace platform
