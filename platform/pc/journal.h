// The sysop's journal: one line for each thing the sysop must know that no
// caller is told -- a winner the door could not save, a list it could not
// write, what the screen of a node nobody watches showed, how a run ended.
//
// Each entry is one line of the form
//
//   2026-12-23 14:05:09 bworvand[4711]: exit 0 (the caller quit the game)
//
// the local date and time to the second, the program's name and process id,
// then the text.  A line goes out in one write() of at most kMaxLineBytes, so
// lines of several nodes sharing a log file (opened for appending) or a pipe
// never tear each other apart.  Control characters in the text are written
// as spaces: one entry is always one line, and a log shown on a terminal
// cannot be made to act on escape sequences.
//
// Lines go to the standard error stream unless a journal file is opened.
// While the sysop's terminal shows the PC screen on the same terminal as the
// standard error stream, lines are held and written once the terminal is
// given back, so that they neither tear up the screen nor vanish under it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A pipe takes a write of this many bytes whole, whoever else writes to it.
inline constexpr std::size_t kMaxLineBytes = 4096;

// Writes `text` as one line; a text too long for one line is cut.
void JournalLine(std::string_view text);

// The name each line carries; "orvandiq" until an executable names itself.
void SetJournalName(std::string_view name);

// From now on lines are appended to the file at `path` (made when missing).
// False, with the reason in `error`, when it cannot be opened; the journal
// then stays where it was.
bool OpenJournalFile(const std::string& path, std::string& error);
// Back to the standard error stream, closing a journal file.
void JournalToStandardError();
// True while the journal goes to the standard error stream.
bool JournalOnStandardError();
// The descriptor lines are written to, for a child process that closes
// every descriptor it does not need.
int JournalDescriptor();

// The caller's line is the terminal `lineFd` (a host that runs the door on
// a pty): no journal line may reach the caller's screen.  A journal on the
// standard error stream that is that terminal writes nothing from now on;
// --log is the way to keep it then.
void KeepJournalOffTerminal(int lineFd);
// True when the standard error stream is a terminal and not the caller's:
// the sysop's own, where a program may say what it does.
bool StandardErrorIsSysopsTerminal();

// Holds the lines while the terminal is taken by the sysop's screen, when
// that terminal is the one the standard error stream writes to.
void HoldJournalWhileTerminalShown(int terminalFd);
// Writes the held lines and stops holding.
void ReleaseJournal();

}  // namespace platform
