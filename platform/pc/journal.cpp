/*
 * Formats journal entries and writes them to one descriptor, kept with the hold queue in a single
 * process-wide state. JournalLine stamps an entry, then either queues it or writes it at once;
 * ReleaseJournal drains the queue. KeepJournalOffTerminal judges the descriptor in use when it is
 * called, so it must come after any JournalToStandardError, which would undo it.
 */
#include "platform/pc/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

struct JournalState {
  std::string name = "orvandiq";
  int fd = STDERR_FILENO;  // -1: the journal is kept nowhere
  bool ownsFd = false;
  int callerTerminal = -1;  // the caller's line, when it is a terminal
  bool holding = false;
  std::vector<std::string> held;
};

JournalState& Journal() {
  static JournalState state;
  return state;
}

std::string Timestamp() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

std::string FormatLine(std::string_view text) {
  JournalState& j = Journal();
  std::string line = Timestamp() + " " + j.name + "[" + std::to_string(getpid()) + "]: ";
  // One byte is kept back for the newline: a 36-byte prefix leaves 4096 - 1 - 36 = 4059 for the
  // text. The test stops an overlong name from wrapping the unsigned subtraction.
  std::size_t room = line.size() < kMaxLineBytes - 1 ? kMaxLineBytes - 1 - line.size() : 0;
  if (text.size() > room) {
    // Cut between characters, not inside a UTF-8 sequence.
    while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
    text = text.substr(0, room);
  }
  line.append(text);
  // Runs before the newline goes on, which it would turn into a space; bytes from 0x80 up pass, so
  // UTF-8 survives.
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  line += '\n';
  return line;
}

// One write: a short one is not finished later, where it would land inside
// another node's line.
void WriteLine(const std::string& line) {
  if (Journal().fd < 0) return;
  ssize_t written = -1;
  do {
    written = write(Journal().fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

// Comparing device numbers matches two descriptors opened separately on one terminal; a failed
// check counts as different.
bool SameTerminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

void JournalLine(std::string_view text) {
  JournalState& j = Journal();
  // Stamped before the hold check, so a held line shows when it was noted, not when it was
  // released.
  std::string line = FormatLine(text);
  if (j.holding) {
    j.held.push_back(std::move(line));
    return;
  }
  WriteLine(line);
}

void SetJournalName(std::string_view name) { Journal().name = std::string(name); }

bool OpenJournalFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  JournalState& j = Journal();
  if (j.ownsFd) close(j.fd);
  j.fd = fd;
  j.ownsFd = true;
  return true;
}

void JournalToStandardError() {
  JournalState& j = Journal();
  if (j.ownsFd) close(j.fd);
  j.fd = STDERR_FILENO;
  j.ownsFd = false;
  j.callerTerminal = -1;
}

void KeepJournalOffTerminal(int lineFd) {
  JournalState& j = Journal();
  if (isatty(lineFd) != 1) return;
  // Remembered even when the journal goes to a file, since StandardErrorIsSysopsTerminal needs it.
  j.callerTerminal = lineFd;
  if (j.fd == STDERR_FILENO && SameTerminal(STDERR_FILENO, lineFd)) j.fd = -1;
}

bool StandardErrorIsSysopsTerminal() {
  const int caller = Journal().callerTerminal;
  return isatty(STDERR_FILENO) == 1 && !(caller >= 0 && SameTerminal(STDERR_FILENO, caller));
}

bool JournalOnStandardError() { return Journal().fd == STDERR_FILENO; }

int JournalDescriptor() { return Journal().fd; }

void HoldJournalWhileTerminalShown(int terminalFd) {
  if (JournalOnStandardError() && SameTerminal(STDERR_FILENO, terminalFd)) Journal().holding = true;
}

void ReleaseJournal() {
  JournalState& j = Journal();
  j.holding = false;
  // WriteLine looks up the descriptor now, so held lines go to a journal file opened in the
  // meantime.
  for (const std::string& line : j.held) WriteLine(line);
  j.held.clear();
}

}  // namespace platform
