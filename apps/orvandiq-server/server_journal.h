// The server's journal: one line for each connect, login, node start and
// end, refusal, and each fault of the server's own, with the time in front.
#pragma once

#include <string>
#include <string_view>

namespace server {

void Journal(std::string_view text);

// Makes `path` the journal (appended to), in place of whatever standard
// error was; again on each call, so a rotated log is opened anew.  False
// and the reason in `error` when it cannot be opened.
bool OpenJournalFile(const std::string& path, std::string& error);

}  // namespace server
