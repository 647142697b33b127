// The sysop's journal of one visit: a line for each event the sysop wants
// to know of -- the start, each winner entered or not saved, the end -- each
// naming the node and the caller:
//
//   start: node 2, ADA LOVELACE, security level 20, 45 minutes, COM1 at 9600 baud (standard input/output)
//   winner: node 2, ADA LOVELACE, 71% (22 of 31 right), entered in C:\DISPLAY\ORVAN.BBS (/srv/...)
//   exit 0 (normal end: the player quit): node 2, ADA LOVELACE, 31 answers, 22 right, after 14m31s
//
// The node is what the executable names it (Machine::journalNode: "node 2"
// from the host's drop file), else the door's folder ("folder /srv/bbs/x").
// The caller is the name the door read from its drop file, or the one the
// executable knew before the door ran; "no caller read" until either is.
//
// The door tells the facts as it learns them; the start and the end are
// journaled only by a machine that keeps its visit's journal
// (Machine::journalVisit), since the door server journals its nodes' starts
// and ends itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hw/clock.h"

namespace platform {

class Machine;

struct VisitStart {
  std::string_view caller;  // in the door's code page, CP437
  int securityLevel = 0;
  int minutes = 0;
  int comPort = 0;  // 0: local play at the console
  std::int32_t rate = 0;
};

// The door has read who plays: the caller is named from now on, and a
// machine that keeps its visit's journal writes the start line.  A caller on
// no port while a line is plugged into one gets nothing: that is said too.
void NoteVisitStart(const VisitStart& start);
// The score as it stands; the end gives the last one noted after the start.
void NoteVisitScore(int answers, int right);
// The port the door opened for its caller had no caller behind it, and why
// ("COM1 had no caller: ..."); the end's reason says it.
void NoteMissingCaller(std::string_view why);

// "EVENT: NODE, CALLER, DETAILS" as a journal line.
void JournalVisitEvent(std::string_view event, std::string_view details);

// --- for RunProgram ---
// A run begins on `machine` at its clock's `now`: nothing is known of it
// but what the machine was told.
void BeginVisitJournal(Machine& machine, MicroTime now);
// What the reason of the end adds: "; COM1 had no caller: ..." when it had
// none, else nothing.
std::string MissingCallerText();
// ", 31 answers, 22 right" once the game has begun, else nothing.
std::string VisitScoreText();
// "NODE, CALLER[, 31 answers, 22 right], after 14m31s" at the clock's `now`.
std::string VisitEndFacts(MicroTime now);

// The end of a run that an executable refused before the door began, as
// the journal ends a run: "exit 1 (REASON): NODE, CALLER".  `node` and
// `caller` as Machine::journalNode and journalCaller.
std::string RefusedRunLine(int code, std::string_view reason, std::string_view node, std::string_view caller);

// "14m31s", "1h02m05s": a stretch of time as the journals write it.
std::string JournalDuration(MicroTime length);

}  // namespace platform
