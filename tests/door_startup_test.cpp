/*
 * Checks what the door settles before play begins: the settings taken from its arguments, the
 * names of its list, limits and drop files, the journal's notes about a /P path, and the end of a
 * run without questions. Most tests write a question file, run only the loading and start-up steps
 * on the simulated machine and then read the globals these leave behind, such as CallerInfo and
 * TopTenFile. The question file has to come first, because start-up ends with code 1 without a
 * whole record. The missing-file cases run the entire door instead, since its messages and exit
 * count matter there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "base/records.h"
#include "door/door.h"
#include "platform/pc/program.h"
#include "shfile/shfile.h"
#include "tests/support/case_names.h"
#include "tests/support/door_run.h"
#include "tests/support/journal_capture.h"

namespace {

using testing_support::DoorRun;
using testing_support::SampleQuestions;

// The program body handed to RunProgram. It returns before any play, so the run ends with code 0
// and the globals can still be inspected.
void StartUpOnly() {
  LoadProgram();
  StartUp();
}

struct CommandLineCase {
  const char* what;
  std::vector<std::string> arguments;
  bool local;
  std::int16_t answerLimit;
  std::string base;
  std::string extension;
  bool bulletinMode;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// A failed start-up stops the test here, as the settings would then mean nothing. The last check
// ties the settings to their use: the top-ten file must be bound to the base name and extension
// just worked out.
TEST_P(CommandLine, SetsTheRunSettings) {
  const CommandLineCase& c = GetParam();
  DoorRun run;
  run.WriteQuestions(SampleQuestions(3));
  ASSERT_EQ(platform::RunProgram(run.machine(), StartUpOnly, c.arguments), 0) << c.what;
  EXPECT_EQ(CallerInfo.localFlag, c.local) << c.what;
  EXPECT_EQ(CallerInfo.answerTimeLimit, c.answerLimit) << c.what;
  EXPECT_EQ(std::string(CallerInfo.bulletinBaseName.View()), c.base) << c.what;
  EXPECT_EQ(std::string(CallerInfo.bulletinExtension.View()), c.extension) << c.what;
  EXPECT_EQ(CallerInfo.bulletinMode, c.bulletinMode) << c.what;
  EXPECT_EQ(std::string(TopTenFile.path), c.base + c.extension) << c.what;
}

// At 90 characters this is cut twice. The first 79 end in "veryl", which also loses the extension,
// and then the folder is cut from 74 characters to 67, leaving "C:\", 64 letters and "VERYL".
const std::string kLongDirectory = "c:\\" + std::string(70, 'd') + "\\verylongname.txt";

// Switches are looked for anywhere in an argument, in either case, and path arguments are searched
// too. That is why NONLOCAL turns local play on and a path holding /D touches the limit. The
// number is read from the third character: "/D$1e" gives 30, while "X/D5" yields "D5", which is no
// number and sets the default of 10. So does a value beyond 16 bits. /P needs a separate,
// non-empty argument after it, the last one wins, and the path's own extension gives way to .BBS.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{"no arguments", {}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"lower case /d5", {"/d5"}, false, 5, "BWORVAND", ".TOP", false},
        CommandLineCase{"/D alone", {"/D"}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/DX", {"/DX"}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/D5X", {"/D5X"}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/D0", {"/D0"}, false, 0, "BWORVAND", ".TOP", false},
        CommandLineCase{"a negative /D-3", {"/D-3"}, false, -3, "BWORVAND", ".TOP", false},
        CommandLineCase{"/D$1E in hex", {"/D$1e"}, false, 30, "BWORVAND", ".TOP", false},
        CommandLineCase{"/D beyond 16 bits", {"/D40000"}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"X/D5 reads from its third character", {"X/D5"}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/P as the last argument", {"/P"}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/P with a bulletin path",
                        {"/P", "c:\\bw\\display\\dorbul1.xyz"},
                        false,
                        10,
                        "C:\\BW\\DISPLAY\\DORBUL1",
                        ".BBS",
                        true},
        CommandLineCase{"/P glued to its path", {"/PC:\\BW"}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"NONLOCAL", {"NONLOCAL"}, true, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/local", {"/local"}, true, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/L and a limit", {"/L", "/D20"}, true, 20, "BWORVAND", ".TOP", false},
        CommandLineCase{"a /P path holding LOCAL", {"/P", "c:\\local\\bul"}, true, 10, "C:\\LOCAL\\BUL", ".BBS", true},
        CommandLineCase{"a /P path holding /D", {"/D5", "/P", "C:\\A/D\\BUL"}, false, 10, "C:\\A/D\\BUL", ".BBS", true},
        CommandLineCase{"/P twice", {"/P", "A:\\ONE", "/P", "B:\\TWO"}, false, 10, "B:\\TWO", ".BBS", true},
        CommandLineCase{"/P with an empty path", {"/P", ""}, false, 10, "BWORVAND", ".TOP", false},
        CommandLineCase{"/P cuts its parts",
                        {"/P", kLongDirectory},
                        false,
                        10,
                        std::string("C:\\") + std::string(64, 'D') + "VERYL",
                        ".BBS",
                        true},
        CommandLineCase{
            "a Unix /P path", {"/P", "/srv/bbs/bul/orvan.txt"}, false, 10, "/SRV/BBS/BUL/ORVAN", ".BBS", true},
        CommandLineCase{"a /P path with both separators",
                        {"/P", "c:\\bbs/bul.d\\orvan"},
                        false,
                        10,
                        "C:\\BBS/BUL.D\\ORVAN",
                        ".BBS",
                        true},
        CommandLineCase{"a /P path ending in a separator", {"/P", "/srv/bul/"}, false, 10, "/SRV/BUL/", ".BBS", true}),
    testing_support::NameByWhat());

// --- what a /P path does besides, told in the journal ---

struct PathNoteCase {
  const char* what;
  std::vector<std::string> arguments;
  // Expected texts in journal order; an empty list demands that nothing be noted.
  std::vector<std::string> notes;
};

class PathNotes : public ::testing::TestWithParam<PathNoteCase> {};

TEST_P(PathNotes, SayWhatThePathDidAndHowToWriteIt) {
  const PathNoteCase& c = GetParam();
  // Set up before the door starts, so that notes made during start-up are caught.
  testing_support::JournalCapture journal;
  DoorRun run;
  run.WriteQuestions(SampleQuestions(3));
  ASSERT_EQ(platform::RunProgram(run.machine(), StartUpOnly, c.arguments), 0);
  // The folders named are not on the test machine; that note has its own test.
  std::vector<std::string> notes = journal.Texts();
  // Matching at position 0 drops only notes that begin with these words, so a note about a path's
  // contents or length still counts.
  std::erase_if(notes, [](const std::string& note) { return note.rfind("the /P folder ", 0) == 0; });
  EXPECT_EQ(notes, c.notes);
}

TEST(PathNotes, AFolderThatIsNotThereIsToldWithItsHostPath) {
  testing_support::JournalCapture journal;
  DoorRun run;
  run.WriteQuestions(SampleQuestions(3));
  std::filesystem::create_directories(run.dir().File("display"));
  // The first two reach the lower-case folder made above, whatever the case or separator. The
  // other two name no folder and so mean the door's own. The journal spans all the runs, so one
  // check afterwards covers the four.
  for (const char* path : {"DISPLAY\\ORVAN", "display/orvan", "C:ORVAN", "ORVAN"}) {
    ASSERT_EQ(platform::RunProgram(run.machine(), StartUpOnly, {"/P", path}), 0);
  }
  EXPECT_EQ(journal.Texts(), std::vector<std::string>{}) << "folders that are there";
  ASSERT_EQ(platform::RunProgram(run.machine(), StartUpOnly, {"/P", "BULLETIN\\ORVAN"}), 0);
  EXPECT_EQ(journal.Texts(),
            std::vector<std::string>{"the /P folder \"BULLETIN\\\" (" + run.dir().File("BULLETIN") +
                                     ") is not there, so the top-ten lists can be neither read nor written; make the "
                                     "folder, or give /P a path to one that is"});
}

const std::string kLocalNote =
    " contains LOCAL, which asks for local play as well: when no drop file is found, the door now plays locally "
    "instead of ending with the usage text; to keep it from that, ";
const std::string kLNote =
    " contains /L, which asks for local play as well: when no drop file is found, the door now plays locally "
    "instead of ending with the usage text; ";

// A note is due only when the path changed something the sysop did not ask for. With /D20 before
// "/srv/display/orvan" the limit falls back to 10 and is told; with /D20 after it the limit ends
// at 20 and nothing is said, just as when /L was given anyway. The last case has 81 characters:
// the cut to 79 leaves "orv" as the name, and the folder then shrinks to 67, which is "/SRV/" and
// 62 letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathNotes,
    ::testing::Values(
        PathNoteCase{"a path of the door's own kind", {"/D15", "/P", "C:\\SRV\\BBS\\DISPLAY\\ORVAN"}, {}},
        PathNoteCase{"a Unix path without a switch in it", {"/P", "/srv/bbs/bulletin/orvan"}, {}},
        PathNoteCase{"/D in a Unix path",
                     {"/D20", "/P", "/srv/display/orvan"},
                     {"the /P path \"/srv/display/orvan\" contains /D, which sets the time per answer as well: it is "
                      "10 seconds now; write the path with \"\\\" (\\srv\\display\\orvan) to keep the time given"}},
        PathNoteCase{"/D in a path that a later /D overrides", {"/P", "/srv/display/orvan", "/D20"}, {}},
        PathNoteCase{"/L in a Unix path",
                     {"/P", "/srv/lists/orvan"},
                     {"the /P path \"/srv/lists/orvan\"" + kLNote +
                      "write the path with \"\\\" (\\srv\\lists\\orvan) to keep it from that"}},
        PathNoteCase{"LOCAL in a folder of the path",
                     {"/P", "/usr/local/bbs/orvan"},
                     {"the /P path \"/usr/local/bbs/orvan\"" + kLocalNote +
                      "name it without the word: relative to the door's folder (as ..\\display\\orvan), through a "
                      "link, or with orvandiq-pc and a drive for the folder (--drive=D:/usr/local and /P "
                      "D:\\bbs\\orvan)"}},
        PathNoteCase{"LOCAL asked for anyway", {"/L", "/P", "/usr/local/bbs/orvan"}, {}},
        PathNoteCase{"a name longer than eight characters",
                     {"/P", "C:\\BBS\\ORVANDIQTOP"},
                     {"the /P path \"C:\\BBS\\ORVANDIQTOP\" is longer than DOS takes (8 characters for the name), so "
                      "the lists are \"C:\\BBS\\ORVANDIQ.BBS\" and \"C:\\BBS\\ORVANDIQ.CLR\""}},
        PathNoteCase{"a folder longer than 67 characters",
                     {"/P", "/srv/" + std::string(70, 'f') + "/orvan"},
                     {"the /P path \"/srv/" + std::string(70, 'f') +
                      "/orvan\" is longer than DOS takes (79 characters in all and 67 for the folder), so the lists "
                      "are \"/SRV/" +
                      std::string(62, 'F') + "ORV.BBS\" and \"/SRV/" + std::string(62, 'F') +
                      "ORV.CLR\"; a shorter way to the folder is a link, or orvandiq-pc with a drive for it "
                      "(--drive=D:/srv/" +
                      std::string(70, 'f') + " and /P D:\\orvan)"}}),
    testing_support::NameByWhat());

struct DropFileCase {
  const char* what;
  // File names as written to the folder. Some are lower case, to show that the search does not
  // depend on case while the chosen name is in capitals.
  std::vector<std::string> present;
  std::string chosen;
};

class FindDropFileTest : public ::testing::TestWithParam<DropFileCase> {};

// Start-up just settles the name, so a token line is enough as content. With no file there it
// still succeeds and keeps BWDOORS.DAT as the name.
TEST_P(FindDropFileTest, PicksTheFirstOfTheFourNames) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(1));
  for (const std::string& name : GetParam().present) run.dir().Write(name, "0\r\n");
  ASSERT_EQ(platform::RunProgram(run.machine(), StartUpOnly, {}), 0);
  EXPECT_EQ(std::string(CallerInfo.dropFileName.View()), GetParam().chosen);
  EXPECT_EQ(std::string(DropFile.path), GetParam().chosen);
}

// BWFILE.DAT is written first in the mixed cases and still loses, so the door's own order decides
// and not that of the folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindDropFileTest,
    ::testing::Values(DropFileCase{"none there", {}, "BWDOORS.DAT"},
                      DropFileCase{"BWMESS alone", {"BWMESS.DAT"}, "BWMESS.DAT"},
                      DropFileCase{"BWMAIN before BWFILE", {"BWFILE.DAT", "bwmain.dat"}, "BWMAIN.DAT"},
                      DropFileCase{"BWDOORS before BWFILE", {"BWFILE.DAT", "bwdoors.dat"}, "BWDOORS.DAT"},
                      DropFileCase{"BWFILE beside another file", {".hidden", "BWFILE.DAT"}, "BWFILE.DAT"}),
    testing_support::NameByWhat());

TEST(StartUp, BindsTheLimitsFileAndCountsWholeRecords) {
  DoorRun run;
  // The 100 spare bytes are less than a record and must not count. Four whole records are numbered
  // from 0, so the last is 3.
  run.WriteQuestions(SampleQuestions(4), std::string(100, 'x'));  // a partial fifth record
  ASSERT_EQ(platform::RunProgram(run.machine(), StartUpOnly, {}), 0);
  EXPECT_EQ(CallerInfo.lastRecordNumber, 3);
  EXPECT_EQ(std::string(LimitsFile.path), "BWORVAND.LMT");
  EXPECT_EQ(OpenMode, 0x02);
  EXPECT_FALSE(run.console().CheckBreak());
}

struct MissingQuestionsCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string fileBytes;  // empty: no file at all
  // The farewell to the board is for a remote caller; local play has no board to go back to.
  bool returningShown;
};

class MissingQuestionFile : public ::testing::TestWithParam<MissingQuestionsCase> {};

// Runs the door from start to end. Besides the code and the messages, the exit chain must have run
// exactly once, so stopping this early still goes through the normal way out.
TEST_P(MissingQuestionFile, StopsWithCodeOneAndItsMessages) {
  const MissingQuestionsCase& c = GetParam();
  DoorRun run;
  if (!c.fileBytes.empty()) run.dir().Write("BWORVAND.DAT", c.fileBytes);
  EXPECT_EQ(run.Run(c.arguments), 1) << c.what;
  EXPECT_EQ(run.Count("Orvandiq data file not found!\r\n"), 1) << c.what;
  EXPECT_EQ(run.Count("Returning to BRAMWELT!\r\n"), c.returningShown ? 1 : 0) << c.what;
  // ANSI is still off: plain text, no sequence, light grey.
  EXPECT_EQ(run.Count("\x1b"), 0) << c.what;
  EXPECT_EQ(run.console().At(0, 0).attr, 0x07) << c.what;
  EXPECT_EQ(run.runtimeExitRuns(), 1) << c.what;
}

// A file too short for one record, even at 246 bytes, is treated the same as no file. Each
// situation comes once with a caller and once in local play, where only the farewell differs.
INSTANTIATE_TEST_SUITE_P(Cases, MissingQuestionFile,
                         ::testing::Values(MissingQuestionsCase{"no file", {}, "", true},
                                           MissingQuestionsCase{"no file, local", {"/L"}, "", false},
                                           MissingQuestionsCase{"no whole record", {}, std::string(246, 'q'), true},
                                           MissingQuestionsCase{
                                               "no whole record, local", {"LOCAL"}, std::string(10, 'q'), false}),
                         testing_support::NameByWhat());

}  // namespace
