/*
 * Keeps the facts of the current visit and words the journal lines made from them.
 * BeginVisitJournal resets the facts, the Note functions fill them in as the program learns them,
 * and the text functions read them back for the end of the run. All of them share one process-wide
 * VisitFacts, so they describe the visit begun last. RefusedRunLine and JournalDuration work from
 * their arguments and leave those facts alone.
 */
#include "platform/pc/visit_journal.h"

#include <unistd.h>

#include <cstdio>

#include "net/charset/cp437.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

struct VisitFacts {
  std::string node;
  std::string caller;
  std::string missingCaller;
  bool started = false;
  int answers = 0;
  int right = 0;
  MicroTime begun = 0;
  bool journaled = false;  // the machine keeps the visit's journal
  std::array<std::string, 4> portLines;
};

VisitFacts& Facts() {
  static VisitFacts facts;
  return facts;
}

std::string Plural(int count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Who(std::string_view node, std::string_view caller) {
  return std::string(node) + ", " + (caller.empty() ? std::string("no caller read") : std::string(caller));
}

std::string Who() { return Who(Facts().node, Facts().caller); }

std::string NodeName(std::string_view journalNode, std::string_view folder) {
  return journalNode.empty() ? "folder " + std::string(folder) : std::string(journalNode);
}

// The lines plugged into the ports, each told once.
std::string PluggedLines() {
  std::string text;
  for (const std::string& line : Facts().portLines) {
    // Empty entries and text already listed are skipped, so ports holding "A", "", "A", "B" give
    // "A, B".
    if (line.empty() || text.find(line) != std::string::npos) continue;
    text += (text.empty() ? "" : ", ") + line;
  }
  return text;
}

}  // namespace

void BeginVisitJournal(Machine& machine, MicroTime now) {
  VisitFacts& f = Facts();
  // Assigning a fresh value drops the score, caller and missing-caller text of an earlier run in
  // the same process.
  f = VisitFacts{};
  f.node = NodeName(machine.journalNode, machine.files().CurrentDirectory());
  f.caller = machine.journalCaller;
  f.begun = now;
  f.journaled = machine.journalVisit;
  f.portLines = machine.portLines;
}

void NoteVisitStart(const VisitStart& start) {
  VisitFacts& f = Facts();
  f.caller = net::Cp437GlyphsAsUtf8(start.caller);
  // Set before the journaled test, because VisitScoreText needs it even when the machine writes no
  // start line.
  f.started = true;
  if (!f.journaled) return;
  std::string details = "security level " + std::to_string(start.securityLevel) + ", " +
                        Plural(start.minutes, "minute", "minutes") + ", ";
  if (start.comPort == 0) {
    details += "local play";
  } else {
    details += "COM" + std::to_string(start.comPort) + " at " + std::to_string(start.rate) + " baud";
    const auto index = static_cast<std::size_t>(start.comPort - 1);
    // The size check guards the array: COM5 gives index 4, which is out of range, so the port is
    // named without its line.
    if (index < f.portLines.size() && !f.portLines[index].empty()) details += " (" + f.portLines[index] + ")";
  }
  JournalVisitEvent("start", details);
  if (start.comPort == 0) {
    if (const std::string lines = PluggedLines(); !lines.empty()) {
      JournalLine("the drop file makes this visit local play at the console, so the caller's line (" + lines +
                  ") gets nothing: a drop file for a caller names the caller's COM port and a connect rate "
                  "above 0");
    }
  }
}

void NoteVisitScore(int answers, int right) {
  Facts().answers = answers;
  Facts().right = right;
}

void NoteMissingCaller(std::string_view why) { Facts().missingCaller = std::string(why); }

void JournalVisitEvent(std::string_view event, std::string_view details) {
  // Writes without looking at journaled; a caller that depends on that setting tests it first, as
  // NoteVisitStart does.
  JournalLine(std::string(event) + ": " + Who() + (details.empty() ? "" : ", ") + std::string(details));
}

std::string MissingCallerText() {
  const std::string& why = Facts().missingCaller;
  // The leading "; " lets the text be appended directly to a reason.
  return why.empty() ? std::string() : "; " + why;
}

std::string VisitScoreText() {
  const VisitFacts& f = Facts();
  if (!f.started) return {};
  return ", " + Plural(f.answers, "answer", "answers") + ", " + std::to_string(f.right) + " right";
}

std::string VisitEndFacts(MicroTime now) {
  const VisitFacts& f = Facts();
  // A clock reading before the start counts as zero length rather than being subtracted.
  return Who() + VisitScoreText() + ", after " + JournalDuration(now >= f.begun ? now - f.begun : 0);
}

std::string RefusedRunLine(int code, std::string_view reason, std::string_view node, std::string_view caller) {
  char folder[4096];
  // No machine is consulted here, so the process's own working directory stands in for a missing
  // node name; if getcwd fails, the folder is given as ".".
  const char* cwd = getcwd(folder, sizeof folder);
  return "exit " + std::to_string(code) + " (" + std::string(reason) +
         "): " + Who(NodeName(node, cwd ? cwd : "."), caller);
}

std::string JournalDuration(MicroTime length) {
  // Parts of a second are cut off, not rounded. 3725 seconds gives 1, then 62 % 60 = 2, then 5:
  // "1h02m05s"; 3599 seconds stays in the shorter form as "59m59s".
  const unsigned long long total = length / kMicrosPerSecond;
  char text[40];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lluh%02llum%02llus", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%llum%02llus", total / 60, total % 60);
  }
  return text;
}

}  // namespace platform
