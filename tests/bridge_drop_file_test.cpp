// The host bridges end to end: a host's drop file of each kind read, the
// BWDOORS.DAT written from it, and the door's visit that follows on that file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/records.h"
#include "bridge/bwdoors_writer.h"
#include "bridge/host_drop_file.h"
#include "tests/support/caller_run.h"
#include "tests/support/case_names.h"
#include "tests/support/door_run.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::CallerRun;
using testing_support::DoorRun;
using testing_support::NameByWhat;
using testing_support::SampleQuestions;
using testing_support::TempDir;

using Lines = std::vector<std::string>;
using Changes = std::vector<std::pair<int, std::string>>;

// Builds host drop files of three kinds line by line, has the bridge read them, and checks what
// comes out at both ends. The same table of rows runs twice: once against the lines of the
// BWDOORS.DAT written, and once by letting the door run on that file and looking at the globals it
// filled. A second table holds files that must be refused with a one-line message. The base files
// are good as they stand, and a row changes only the lines it is about. This password goes into
// the DOOR.SYS text so that the tests can search for it where it must not appear.
const std::string kPassword = "SECRETPW";

// Line numbers count from 1, as in the bridge's own messages, so {1, "0"} replaces lines[0]. The
// lines are taken by value, which keeps one row's changes out of the next, and at() throws on a
// number past the end instead of writing outside the vector.
Lines Changed(Lines lines, const Changes& changes) {
  for (const auto& [number, text] : changes) lines.at(static_cast<std::size_t>(number - 1)) = text;
  return lines;
}

// A telnet caller of a DOOR32 host: comm type 2 on socket 7.
Lines Door32(const Changes& changes = {}) {
  // The lines the rows rely on are 1 comm type, 2 socket, 3 rate, 6 name, 7 handle, 8 security, 9
  // minutes and 10 emulation.
  return Changed({"2", "7", "115200", "Mystic BBS 1.12", "12", "Hedy Lamarr", "hedy", "30", "45", "1", "3"}, changes);
}

// DOOR.SYS as hosts write it in full; `count` 31 for the older short form.
Lines DoorSys(const Changes& changes = {}, std::size_t count = 52) {
  // The lines the rows rely on are 1 port, 2 connect rate, 5 port rate, 10 name, 14 password, 15
  // security, 19 minutes, 20 graphics and 36 handle.
  Lines lines = {
      "COM2:",  "19200",    "8",        "2",       "38400",     "Y",   "Y",        "Y",    "Y",  "ADA LOVELACE",
      "London", "555-0100", "555-0101", kPassword, "110",       "42",  "12/10/26", "1980", "33", "GR",
      "25",     "N",        "1,2",      "1",       "12/31/27",  "17",  "Z",        "0",    "0",  "0",
      "0",      "0",        "0",        "0",       "The Sysop", "ada", "00:00",    "Y"};
  // Filled up to 52 before the changes are made, so a change may name a line past the 38 written
  // out above.
  lines.resize(52, "0");
  lines = Changed(lines, changes);
  lines.resize(count);
  return lines;
}

Lines Dorinfo(const Changes& changes = {}) {
  return Changed({"Orvandiq Test BBS", "THE", "SYSOP", "COM3", "9600 BAUD,N,8,1", "0", "JOHN", "DOE", "Springfield",
                  "1", "20", "12", "-1"},
                 changes);
}

// The last line gets its line end as well, so an empty list gives an empty text.
std::string Text(const Lines& lines, const std::string& lineEnd = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

// What the door should be told, field by field.
struct Told {
  std::string name;
  int connectRate;
  int comPort;
  bool ansi;
  int security;
  int minutes;
  int portRate;
  int socket = -1;
};

struct BridgeCase {
  const char* what;
  const char* fileName;
  std::string text;
  Told told;
};

// The BWDOORS.DAT lines the door reads.
constexpr int kNameLine = 2, kRateLine = 5, kPortLine = 6, kAnsiLine = 10, kSecurityLine = 11, kMinutesLine = 14,
              kRateFlagLine = 19, kPortRateLine = 20;

class BridgedDropFile : public ::testing::TestWithParam<BridgeCase> {
 protected:
  // Reads the host's file and writes BWDOORS.DAT into `folder`.
  bridge::HostDropFile Bridge(const std::string& folder) {
    // The host's file goes into a folder of its own, apart from the one BWDOORS.DAT is written to,
    // so the door can only learn about the caller from the bridged file.
    host_.Write(GetParam().fileName, GetParam().text);
    bridge::HostDropFile file;
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(bridge::ReadHostDropFile(host_.File(GetParam().fileName), file, error)) << error;
    EXPECT_TRUE(bridge::WriteBwdoors(folder, file.facts, error)) << error;
    return file;
  }
  // GoogleTest makes a new fixture for each test, so no row finds the drop file of another.
  TempDir host_;
};

TEST_P(BridgedDropFile, WritesTheTwentyLinesTheDoorReads) {
  TempDir node;
  const bridge::HostDropFile file = Bridge(node.path());
  const std::string written = node.Read("BWDOORS.DAT");
  Lines lines;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find("\r\n", at);
    // This must stop the loop: npos + 2 wraps round to 1, and the search would start again near
    // the top of the text without end.
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(written.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 20u);
  const auto line = [&](int n) { return lines[static_cast<std::size_t>(n - 1)]; };
  const Told& told = GetParam().told;
  EXPECT_EQ(line(kNameLine), told.name);
  EXPECT_EQ(line(kRateLine), std::to_string(told.connectRate));
  // A local caller's port line is 0 whatever port the row gives. The local rows say comPort 1 and
  // rate 0, and the line expected is "0".
  EXPECT_EQ(line(kPortLine), std::to_string(told.connectRate == 0 ? 0 : told.comPort));
  EXPECT_EQ(line(kAnsiLine), told.ansi ? "TRUE" : "FALSE");
  EXPECT_EQ(line(kSecurityLine), std::to_string(told.security));
  EXPECT_EQ(line(kMinutesLine), std::to_string(told.minutes));
  EXPECT_EQ(line(kRateFlagLine), "FALSE");
  EXPECT_EQ(line(kPortRateLine), std::to_string(told.portRate));
  EXPECT_EQ(file.socketHandle, told.socket);
  EXPECT_EQ(written.find(kPassword), std::string::npos) << "the password is never copied";
}

TEST_P(BridgedDropFile, TheDoorPlaysTheVisitItDescribes) {
  const Told& told = GetParam().told;
  // A connect rate of 0 marks a local caller throughout the table, so no row needs a flag for it.
  const bool local = told.connectRate == 0;
  // A caller on the port the file names, or the sysop at the console.
  std::unique_ptr<DoorRun> console;
  std::unique_ptr<CallerRun> caller;
  if (local) {
    console = std::make_unique<DoorRun>();
    console->AnswerPrompts("Q");
  } else {
    // The caller waits on the very port the row expects. If the bridge wrote a different one, the
    // door's prompt would not reach this caller and the count of prompts below would be off.
    caller = std::make_unique<CallerRun>(platform::HayesSettings{}, told.comPort);
    caller->CallerAnswers("Q");
  }
  // Just one of the two is set, and the steps both share go through this pointer. Those that only
  // a remote caller has use `caller` itself.
  DoorRun* run = local ? console.get() : caller.get();
  run->WriteQuestions(SampleQuestions(5));
  // The bridged file goes into the folder the door runs in, and has to be there before Run.
  Bridge(run->dir().path());
  EXPECT_EQ(run->Run(), 0);
  // CallerInfo and RemoteActive are globals, looked at after the run to see what the door took
  // from the file.
  EXPECT_EQ(CallerInfo.callerName.View(), told.name);
  EXPECT_EQ(CallerInfo.localFlag, local);
  EXPECT_EQ(RemoteActive, !local);
  EXPECT_EQ(CallerInfo.connectRate, told.connectRate);
  EXPECT_EQ(CallerInfo.securityLevel, told.security);
  // The row with -5 minutes shows both steps: the bridge writes 0, and the door then allows 10.
  EXPECT_EQ(CallerInfo.minutesAllowed, told.minutes == 0 ? 10 : told.minutes) << "0 minutes: the door's 10";
  EXPECT_EQ(CallerInfo.ansiFlag, told.ansi);
  if (caller) {
    EXPECT_EQ(CallerInfo.comPortNumber, told.comPort);
    // The one answer, "Q", ends the visit at the first prompt, so exactly one is expected.
    EXPECT_EQ(caller->PromptsSent(), 1) << "the caller plays on COM" << told.comPort;
    if (told.ansi) {
      // ESC and '[' open an ANSI sequence, so counting them tells colour from plain text without
      // fixing which colours are used.
      EXPECT_GT(caller->CountSent("\x1b["), 0) << "an ANSI caller gets colour";
    } else {
      EXPECT_EQ(caller->CountSent("\x1b["), 0);
    }
  } else {
    EXPECT_EQ(run->PromptsShown(), 1) << "the sysop plays at the console";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BridgedDropFile,
    ::testing::Values(
        BridgeCase{"DOOR32 socket", "DOOR32.SYS", Text(Door32()), {"Hedy Lamarr", 115200, 1, true, 30, 45, 115200, 7}},
        BridgeCase{"DOOR32 local",
                   "door32.sys",
                   Text(Door32({{1, "0"}, {2, "0"}, {3, "0"}})),
                   {"Hedy Lamarr", 0, 1, true, 30, 45, 0}},
        BridgeCase{"DOOR32 serial, handle only, ASCII",
                   "DOOR32.SYS",
                   Text(Door32({{1, "1"}, {3, "2400"}, {6, "  "}, {7, "hedy"}, {10, "0"}})),
                   {"hedy", 2400, 1, false, 30, 45, 2400}},
        BridgeCase{"DOOR32 of eleven LF lines, UTF-8 name",
                   "DOOR32.SYS",
                   Text(Door32({{6, "J\xC3\xBCrgen \xC3\x96sterreicher"}}), "\n"),
                   {"J\x81rgen \x99sterreicher", 115200, 1, true, 30, 45, 115200, 7}},
        BridgeCase{"DOOR32 telnet rate 0 AVATAR",
                   "DOOR32.SYS",
                   Text(Door32({{3, "0"}, {10, "2"}})),
                   {"Hedy Lamarr", 38400, 1, true, 30, 45, 38400, 7}},
        BridgeCase{"DOOR SYS full", "DOOR.SYS", Text(DoorSys()), {"ADA LOVELACE", 19200, 2, true, 110, 33, 38400}},
        BridgeCase{"DOOR SYS short of 31 lines",
                   "DOOR.SYS",
                   Text(DoorSys({{5, "N"}, {20, "NG"}}, 31)),
                   {"ADA LOVELACE", 19200, 2, false, 110, 33, 19200}},
        BridgeCase{"DOOR SYS LF only",
                   "door.sys",
                   Text(DoorSys({{1, "COM4"}, {20, "RIP"}}), "\n"),
                   {"ADA LOVELACE", 19200, 4, true, 110, 33, 38400}},
        BridgeCase{"DOOR SYS local COM0",
                   "DOOR.SYS",
                   Text(DoorSys({{1, "COM0:"}, {2, "0"}})),
                   {"ADA LOVELACE", 0, 1, true, 110, 33, 0}},
        BridgeCase{"DOOR SYS handle only, out of range",
                   "DOOR.SYS",
                   Text(DoorSys({{10, ""}, {15, "70000"}, {19, "-5"}})),
                   {"ada", 19200, 2, true, 32767, 0, 38400}},
        BridgeCase{"DORINFO1", "DORINFO1.DEF", Text(Dorinfo()), {"JOHN DOE", 9600, 3, true, 20, 12, 9600}},
        BridgeCase{"DORINFO of node 4, handle as first name",
                   "dorinfo4.def",
                   Text(Dorinfo({{4, "COM1"}, {5, "38400 BAUD,N,8,1"}, {7, "Nightowl"}, {8, ""}, {10, "0"}}), "\n"),
                   {"Nightowl", 38400, 1, false, 20, 12, 38400}},
        BridgeCase{"DORINFO local",
                   "DORINFO1.DEF",
                   Text(Dorinfo({{4, "COM0"}, {5, "0 BAUD,N,8,1"}})),
                   {"JOHN DOE", 0, 1, true, 20, 12, 0}},
        BridgeCase{"control characters in the name",
                   "DORINFO1.DEF",
                   Text(Dorinfo({{7, "JOHN\x1B[2J\x07"}, {8, "DOE\rX"}})),
                   {"JOHN?[2J? DOE?X", 9600, 3, true, 20, 12, 9600}}),
    NameByWhat{});

// The message is a part of the error and not the whole, because the error also names the file's
// path, which differs from run to run.
struct GarbageCase {
  const char* what;
  const char* fileName;
  std::string text;
  const char* message;
};

class GarbageDropFile : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(GarbageDropFile, IsRefusedWithOneLineThatSaysWhereAndWritesNothing) {
  TempDir dir;
  dir.Write(GetParam().fileName, GetParam().text);
  bridge::HostDropFile file;
  std::string error;
  EXPECT_FALSE(bridge::ReadHostDropFile(dir.File(GetParam().fileName), file, error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().fileName), std::string::npos) << "names the file: " << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // Matters for the DOOR.SYS rows built from the full sample: a message that quotes a bad line
  // must not bring the password along.
  EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
  // The file would have been put beside the drop file; reading alone must not create it.
  EXPECT_FALSE(dir.Exists("BWDOORS.DAT"));
}

// The smallest sizes are 10 lines for DOOR32.SYS and 20 for DOOR.SYS, so the row of 19 lines is
// one short. The binary row gives its length, 10, because the text would otherwise end at the
// first NUL. Its literal is split after \x7F since the E that follows would be read as another hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, GarbageDropFile,
    ::testing::Values(
        GarbageCase{"empty", "DOOR32.SYS", "", "has 0 lines, not the 10 or more"},
        GarbageCase{"DOOR32 cut short", "DOOR32.SYS", Text({"2", "7", "38400", "BBS"}), "has 4 lines"},
        GarbageCase{"DOOR32 comm type a word", "DOOR32.SYS", Text(Door32({{1, "telnet"}})),
                    "line 1: comm type 'telnet' is not a number"},
        GarbageCase{"DOOR32 comm type 5", "DOOR32.SYS", Text(Door32({{1, "5"}})), "line 1: comm type 5 is not 0"},
        GarbageCase{"DOOR32 negative socket", "DOOR32.SYS", Text(Door32({{2, "-1"}})), "line 2: socket handle -1"},
        GarbageCase{"DOOR32 emulation 9", "DOOR32.SYS", Text(Door32({{10, "9"}})), "line 10: emulation 9"},
        GarbageCase{"DOOR32 without names", "DOOR32.SYS", Text(Door32({{6, ""}, {7, " "}})), "line 6: no caller name"},
        GarbageCase{"DOOR SYS of 19 lines", "DOOR.SYS", Text(DoorSys({}, 19)), "has 19 lines, not the 20"},
        GarbageCase{"DOOR SYS on a printer port", "DOOR.SYS", Text(DoorSys({{1, "LPT1:"}})),
                    "line 1: the port 'LPT1:' is not COM0 to COM4"},
        GarbageCase{"DOOR SYS on COM9", "DOOR.SYS", Text(DoorSys({{1, "COM9:"}})), "line 1: COM9 is past COM4"},
        GarbageCase{"DOOR SYS security a word", "DOOR.SYS", Text(DoorSys({{15, "high"}})),
                    "line 15: security level 'high' is not a number"},
        GarbageCase{"DOOR SYS minutes missing", "DOOR.SYS", Text(DoorSys({{19, ""}})), "line 19: minutes left ''"},
        GarbageCase{"DORINFO rate a word", "DORINFO1.DEF", Text(Dorinfo({{5, "FAST,N,8,1"}})),
                    "line 5: 'FAST,N,8,1' does not start with the baud rate"},
        GarbageCase{"DORINFO graphics a word", "DORINFO2.DEF", Text(Dorinfo({{10, "ANSI"}})), "line 10: graphics"},
        GarbageCase{"binary", "DOOR.SYS",
                    std::string("\x7F"
                                "ELF\x02\x01\x01\0\0\0",
                                10) +
                        std::string(200, '\xFF'),
                    "holds NUL bytes"},
        GarbageCase{"far too large", "DOOR.SYS", std::string(100000, 'x'), "too large"},
        GarbageCase{"a name no host writes", "NODE1.DROP", Text(Door32()), "cannot tell the drop file"}),
    NameByWhat{});

TEST(HostDropFile, ThatCannotBeReadIsNamedWithTheReason) {
  TempDir dir;
  bridge::HostDropFile file;
  std::string error;
  EXPECT_FALSE(bridge::ReadHostDropFile(dir.File("DOOR32.SYS"), file, error));
  EXPECT_EQ(error, "cannot read the drop file " + dir.File("DOOR32.SYS") + ": No such file or directory");
  // A folder can be found under the name but not read as a file, so it gets a message of its own
  // in place of the system's reason.
  ASSERT_EQ(mkdir(dir.File("DOOR.SYS").c_str(), 0755), 0);
  EXPECT_FALSE(bridge::ReadHostDropFile(dir.File("DOOR.SYS"), file, error));
  EXPECT_EQ(error, "the drop file " + dir.File("DOOR.SYS") + " is not a file");
}

TEST(HostDropFile, DosEndOfFileAndAByteOrderMarkAreNotPartOfTheText) {
  TempDir dir;
  dir.Write("DOOR32.SYS", "\xEF\xBB\xBF" + Text(Door32()) + "\x1A" + "junk that is not a line\r\n");
  bridge::HostDropFile file;
  std::string error;
  ASSERT_TRUE(bridge::ReadHostDropFile(dir.File("DOOR32.SYS"), file, error)) << error;
  EXPECT_EQ(file.socketHandle, 7) << "line 1 read as 2 despite the mark before it";
}

}  // namespace
