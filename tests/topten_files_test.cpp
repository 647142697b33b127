// The plain and the colour list files: reading by the rules, whatever a file
// holds; writing both whole; failures that leave the old files; the lock.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/dos.h"
#include "tests/support/file_faults.h"
#include "tests/support/journal_capture.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/topten_fixture.h"

namespace {

using testing_support::DefaultEntries;
using testing_support::Entry;
using testing_support::JoinLines;
using testing_support::JournalWithoutStamps;
using testing_support::kDefault;
using testing_support::kEnterPromptRow;
using testing_support::kHeading;
using testing_support::kTitle;
using testing_support::PlainList;
using testing_support::ResetDoorRecords;
using testing_support::SplitCrLf;
using testing_support::TellsOfUnsavedWinner;
using testing_support::TopTenFixture;
using testing_support::Unframe;

using TopTenRead = TopTenFixture;
using TopTenWrite = TopTenFixture;
using TopTenWriteFailure = TopTenFixture;
using TopTenLock = TopTenFixture;

// Exercises the Top Ten list on disk: the plain list, its colour twin and the lock file that
// guards them. A typical write test resets the global TopTenList to the defaults, puts a winner in
// the last position (index 9) and calls WriteTopTenFiles, which merges that winner with the
// entries on disk, sorts, replaces both files and leaves the result in memory. The tests then
// compare whole files, the list in memory, the screen or the journal, which goes to stderr. Faults
// come from file modes, size limits, links, a second lock holder, or a child process killed at a
// chosen file call.
std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (const TopTenPosition& p : TopTenList.positions) lines.emplace_back(p.line.View());
  return lines;
}

// Nothing but the lists and the lock: no half-written replacement lying about.
void ExpectOnlyTheListFiles(const std::string& directory) {
  for (const auto& file : std::filesystem::directory_iterator(directory)) {
    // Temporaries have names such as .BWORVAND.TOP.a1B2c3, so a leading dot gives away one left
    // behind. Other names, the lock file's among them, pass.
    EXPECT_NE(file.path().filename().string().front(), '.') << file.path();
  }
}

// The board shows the lists as bulletins: where there is none yet, the one
// made holds the default list, in both forms, so that no bulletin is empty.
TEST_F(TopTenRead, NoFileMakesOneHoldingTheDefaultListAndLeavesTheList) {
  SetDefaultTopTen();
  // This line differs from the defaults, so a read that made the file and then also loaded it
  // would wipe it out and be noticed.
  TopTenList.positions[0].line.Assign(Entry(60, "in memory"));
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Created);
  EXPECT_EQ(Plain(), PlainList(DefaultEntries()));
  EXPECT_EQ(testing_support::ColourListTexts(Colour()), SplitCrLf(Plain()));
  EXPECT_EQ(TopTenList.positions[0].line.View(), Entry(60, "in memory")) << "the list is left as it was";
  SetDefaultTopTen();
  // The second read finds the file the first one made, so the outcome changes from Created to Read
  // and this time the list in memory is filled from it.
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
  EXPECT_EQ(Lines(), DefaultEntries());
  ExpectOnlyTheListFiles(directory_);
}

TEST_F(TopTenRead, AColourListAlreadyThereIsLeftAsItIs) {
  // Only the colour list exists here, so the plain one still has to be made. The two are handled
  // separately: a missing plain list is no reason to overwrite a colour list.
  WriteFile("BWORVAND.CLR", "the sysop's own\r\n");
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Created);
  EXPECT_EQ(Plain(), PlainList(DefaultEntries()));
  EXPECT_EQ(Colour(), "the sysop's own\r\n");
}

TEST_F(TopTenRead, AListThatIsThereButCannotBeReadIsUnavailable) {
  WriteFile("BWORVAND.TOP", PlainList({Entry(90, "kept")}));
  // Refused to the door as an unreadable file would be, whoever runs the tests.
  std::filesystem::remove(HostPath("BWORVAND.TOP"));
  // The name exists but leads nowhere, so opening it fails much as for a missing file. The door
  // has to tell the two apart: taking this for a missing list would make a default one at NOWHERE
  // or in place of the link.
  std::filesystem::create_symlink(HostPath("NOWHERE"), HostPath("BWORVAND.TOP"));
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Unavailable);
  EXPECT_TRUE(std::filesystem::is_symlink(HostPath("BWORVAND.TOP"))) << "nothing is made in its place";
  EXPECT_FALSE(ReadFile("NOWHERE").has_value());
}

TEST_F(TopTenRead, AReadOnlyFileIsRead) {
  WriteFile("BWORVAND.TOP", PlainList({Entry(90, "kept")}));
  // Reading must not ask for write access, or a list the sysop has protected could not be shown at
  // all.
  chmod(HostPath("BWORVAND.TOP").c_str(), 0444);
  SetDefaultTopTen();
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
  std::vector<std::string> expected = DefaultEntries();
  expected[0] = Entry(90, "kept");
  EXPECT_EQ(Lines(), expected);
}

TEST_F(TopTenRead, AFileThatCanBeNeitherOpenedNorMadeIsUnavailable) {
  // A directory under the list's name can neither be read as a file nor be replaced by a new one,
  // which leaves Unavailable as the outcome, with the list in memory untouched.
  std::filesystem::create_directory(HostPath("BWORVAND.TOP"));
  SetDefaultTopTen();
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Unavailable);
  EXPECT_EQ(Lines(), DefaultEntries());
}

TEST_F(TopTenRead, FilesOfEveryShapeReadByTheRules) {
  struct Case {
    std::string what;
    std::string bytes;
    std::vector<std::string> expected;  // positions 1 to 10 after the defaults and the read
  };
  std::vector<std::string> eleven;
  // Fifteen entries from 99 down to 85, so five more than the list has places. The read must stop
  // after the tenth, at 90, without writing past the last position.
  for (int i = 1; i <= 15; ++i) eleven.push_back(Entry(100 - i, "line " + std::to_string(i)));
  std::vector<std::string> firstTen(eleven.begin(), eleven.begin() + 10);

  // A read changes only the positions the file has lines for; the rest keep what SetDefaultTopTen
  // put there. A short file is therefore expected to give its own lines followed by default
  // entries up to ten.
  auto withDefaults = [](std::vector<std::string> head) {
    head.resize(10, kDefault);
    return head;
  };
  // Far longer than the 255 characters a line can hold. The excess is dropped and does not spill
  // into the next position: after two long heading lines, the entries are 255 times L, "after",
  // and 255 times L again.
  const std::string longLine(10000, 'L');
  // The lengths are given explicitly because a string built from a bare literal would end at the
  // first NUL. The line has 5 + 3 + 3 = 11 bytes, and all of them must survive the read.
  const std::string nulLine = std::string("9\0 5%", 5) + std::string(3, '\0') + "NUL";

  // The first two lines are skipped as headings whatever they hold, and no entry line is rejected
  // for its form: "a" or an empty line takes up a position just as a real entry does. Both CR LF
  // and a lone LF end a line, and \x1a ends the file, so "two" after it is not read.
  const std::vector<Case> cases = {
      {"only the two heading lines", JoinLines({kTitle, kHeading}), DefaultEntries()},
      {"anything in the heading lines", JoinLines({"junk", "", Entry(5, "x")}), withDefaults({Entry(5, "x")})},
      {"more than ten entry lines", PlainList(eleven), firstTen},
      {"three entries and no last line end", JoinLines({kTitle, kHeading, "a", "b"}) + "c",
       withDefaults({"a", "b", "c"})},
      {"10,000-character lines", JoinLines({longLine, longLine, longLine, "after", longLine}),
       withDefaults({std::string(255, 'L'), "after", std::string(255, 'L')})},
      {"NUL bytes", JoinLines({kTitle, kHeading, nulLine, std::string(1, '\0')}),
       withDefaults({nulLine, std::string(1, '\0')})},
      {"LF line ends, as a list edited on Unix", "t\nh\n" + Entry(50, "a") + "\n" + Entry(40, "b") + "\n",
       withDefaults({Entry(50, "a"), Entry(40, "b")})},
      {"Ctrl-Z ends the file", JoinLines({kTitle, kHeading, "one"}) + "\x1a" + JoinLines({"two"}),
       withDefaults({"one"})},
      {"empty lines stand as entries", JoinLines({kTitle, kHeading, "", "", "x"}), withDefaults({"", "", "x"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("BWORVAND.TOP", c.bytes);
    SetDefaultTopTen();
    ASSERT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
    EXPECT_EQ(Lines(), c.expected);
    EXPECT_EQ(TopTenFile.state, SharedState::Closed);
  }
}

TEST_F(TopTenRead, BinaryGarbageReadsWithoutHarmAndShowsTheReview) {
  std::string garbage;
  // A fixed start value gives the same bytes on every run, so a failure can be repeated.
  std::uint64_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    garbage.push_back(static_cast<char>(x >> 56));
  }
  // About one random byte in 256 would be \x1a, which ends the file for the reader; without this
  // step nearly all of the garbage would go unread.
  garbage.erase(std::remove(garbage.begin(), garbage.end(), '\x1a'), garbage.end());
  WriteFile("BWORVAND.TOP", garbage);
  SetDefaultTopTen();
  ASSERT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
  for (const TopTenPosition& p : TopTenList.positions) EXPECT_LE(p.line.length, 255);
  MarkTime();
  ShowTopTen(false);
  // Counted from MarkTime on the machine's clock. Garbage that cut the showing short or held it up
  // would change the figure.
  EXPECT_EQ(SecondsSinceStart(), 46.0);
}

TEST_F(TopTenWrite, BothFilesHoldTheTwelveLinesFramedAndPlainComesFirst) {
  std::vector<std::string> entries = DefaultEntries();
  entries[0] = Entry(75, "jane doe");
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(entries[0]);
  // The sort goes by this field, not by the text of the line, so a test that plants a winner sets
  // both.
  TopTenList.positions[9].percentage = 75;
  WriteTopTenFiles();

  EXPECT_EQ(Plain(), PlainList(entries));
  const std::vector<std::string> colourLines = SplitCrLf(Colour());
  // Title, heading and ten entries. The colour list has the same twelve texts as the plain one,
  // each inside its own colour sequence, which Unframe takes off again.
  ASSERT_EQ(colourLines.size(), 12u);
  ASSERT_EQ(Colour().substr(Colour().size() - 2), "\r\n");
  const std::vector<std::string> plainLines = SplitCrLf(Plain());
  for (std::size_t i = 0; i < colourLines.size(); ++i) {
    int colour = 0;
    std::string text;
    ASSERT_TRUE(Unframe(colourLines[i], colour, text)) << colourLines[i];
    EXPECT_EQ(text, plainLines[i]);
  }
  // Read back: the list in memory is the file's.
  EXPECT_EQ(Lines(), entries);
  // The shared file record must still name the plain list after the colour list is written, or a
  // later read would open the wrong file.
  EXPECT_EQ(TopTenFile.path, std::string("BWORVAND.TOP"));
}

TEST_F(TopTenWrite, ABulletinPathGivesBbsAndClrBesideIt) {
  std::filesystem::create_directory(HostPath("DISPLAY"));
  // The test gives the place twice, as base name and extension in CallerInfo and as the full path
  // in TopTenFile, and the two must agree. The DOS path DISPLAY\DORBUL1 is DISPLAY/DORBUL1 on the
  // host; the colour list and the lock take the same base name with .CLR and .LCK.
  CallerInfo.bulletinBaseName.Assign("DISPLAY\\DORBUL1");
  CallerInfo.bulletinExtension.Assign(".BBS");
  AssignShared(TopTenFile, "DISPLAY\\DORBUL1.BBS");
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(60, "x"));
  TopTenList.positions[9].percentage = 60;
  WriteTopTenFiles();
  std::vector<std::string> entries = DefaultEntries();
  entries[0] = Entry(60, "x");
  EXPECT_EQ(ReadFile("DISPLAY/DORBUL1.BBS").value_or(""), PlainList(entries));
  EXPECT_EQ(SplitCrLf(ReadFile("DISPLAY/DORBUL1.CLR").value_or("")).size(), 12u);
  EXPECT_TRUE(ReadFile("DISPLAY/DORBUL1.LCK").has_value());
  EXPECT_FALSE(ReadFile("BWORVAND.TOP").has_value());
}

TEST_F(TopTenWrite, ColoursAreDrawnEvenlyFromThirtyOneToThirtySeven) {
  std::map<int, int> counts;
  for (int round = 0; round < 200; ++round) {
    // Without the old plain list each round starts from the defaults again, so its winner is the
    // only entry that is not a default. The colour list stays and is replaced every round.
    std::filesystem::remove(HostPath("BWORVAND.TOP"));
    SetDefaultTopTen();
    TopTenList.positions[9].line.Assign(Entry(round % 100 + 1, "n"));
    TopTenList.positions[9].percentage = static_cast<std::uint8_t>(round % 100 + 1);
    WriteTopTenFiles();
    for (const std::string& line : SplitCrLf(Colour())) {
      int colour = 0;
      std::string text;
      ASSERT_TRUE(Unframe(line, colour, text)) << line;
      ++counts[colour];
    }
  }
  // Seven different numbers with 31 the lowest and 37 the highest can only be 31 to 37 without a
  // gap.
  ASSERT_EQ(counts.size(), 7u);
  EXPECT_EQ(counts.begin()->first, 31);
  EXPECT_EQ(counts.rbegin()->first, 37);
  // 2400 draws: each colour expected 343 times; 250 to 440 is far outside chance.
  for (const auto& [number, count] : counts) {
    // With 2400 draws and a chance of 1 in 7 the standard deviation is about 17, so both bounds
    // lie more than five deviations from 343.
    EXPECT_GT(count, 250) << number;
    EXPECT_LT(count, 440) << number;
  }
}

// A visit in a child process whose files may grow to `sizeLimit` bytes: the
// start review, then a winner of 75.  The journal goes to `journalFd`.
void VisitUnderSizeLimit(const std::string& directory, rlim_t sizeLimit, int journalFd) {
  // The limit stays with the process for good, hard limit included, which is why this runs in a
  // child. It applies to regular files and not to pipes, so the journal still gets through when
  // the limit is 0.
  const rlimit limit{sizeLimit, sizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
  // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that the door can handle and report.
  signal(SIGXFSZ, SIG_IGN);
  dup2(journalFd, STDERR_FILENO);
  auto machine = platform::Machine::ForTest(directory);
  platform::ScopedMachine current(*machine);
  ResetDoorRecords("FULL DISK");
  ShowTopTen(false);
  // 15 right and 5 wrong give 15 * 100 / 20 = 75, better than the listed 50 and 40, so EnterTopTen
  // has an entry to save.
  GameScore.rightCount = 15;
  GameScore.wrongCount = 5;
  EnterTopTen();
}

TEST_F(TopTenWriteFailure, AFailingWriteLeavesBothOldFilesByteForByte) {
  struct Case {
    std::string what;
    rlim_t sizeLimit;
  };
  // The plain list file is 547 bytes, the colour list file more than 700.
  const std::vector<Case> cases = {
      {"no room at all", 0},
      {"room for part of the plain list", 100},
      {"room for the plain list, not the colour list", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string oldPlain = PlainList({Entry(50, "old one"), Entry(40, "old two")});
    const std::string oldColour = "\x1b[31;40;1mold colour\x1b[0;40m\r\n";
    WriteFile("BWORVAND.TOP", oldPlain);
    WriteFile("BWORVAND.CLR", oldColour);

    int journal[2];
    ASSERT_EQ(pipe(journal), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(journal[0]);
      VisitUnderSizeLimit(directory_, c.sizeLimit, journal[1]);
      // Leaves at once, without the destructors and exit handlers copied from the parent, which
      // could clear up the test's own folder while the parent still needs it.
      _exit(0);
    }
    // The parent must give up its copy of the write end, or the read loop below would wait for
    // ever instead of reaching the end of the journal.
    close(journal[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child has to get through the visit and exit by itself; being ended by a signal would
    // mean the failed write took the door down.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    std::string journalText;
    char buffer[512];
    for (ssize_t n; (n = read(journal[0], buffer, sizeof buffer)) > 0;) journalText.append(buffer, n);
    close(journal[0]);

    EXPECT_EQ(Plain(), oldPlain);
    EXPECT_EQ(Colour(), oldColour);
    // Limits 0 and 100 stop the new plain list, which needs 547 bytes. With 600 it fits and the
    // colour list fails, yet the old plain list must still stand: neither old file is replaced
    // until both new ones are completely written.
    const std::string failed = c.sizeLimit < 600 ? "BWORVAND.TOP" : "BWORVAND.CLR";
    EXPECT_TRUE(TellsOfUnsavedWinner(JournalWithoutStamps(journalText), failed, platform::dos_error::kWriteFault,
                                     Entry(75, "full disk")));
    ExpectOnlyTheListFiles(directory_);
  }
}

TEST_F(TopTenWriteFailure, AColourFileThatCannotBeReplacedLeavesBothAsTheyWere) {
  const std::string oldPlain = PlainList({Entry(50, "old")});
  WriteFile("BWORVAND.TOP", oldPlain);
  WriteFile("BWORVAND.CLR", "old colour\r\n");
  // A rename needs permission on the folder, not on the file it replaces, so this mode would not
  // stop one. The door has to look at the file itself, and do so before it replaces the plain
  // list, which must also stay as it was.
  chmod(HostPath("BWORVAND.CLR").c_str(), 0444);
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(20, "x"));
  TopTenList.positions[9].percentage = 20;
  testing_support::StderrCapture journal;
  WriteTopTenFiles();
  EXPECT_TRUE(TellsOfUnsavedWinner(JournalWithoutStamps(journal.Text()), "BWORVAND.CLR",
                                   platform::dos_error::kAccessDenied, Entry(20, "x")));
  EXPECT_EQ(Plain(), oldPlain);
  EXPECT_EQ(Colour(), "old colour\r\n");
  ExpectOnlyTheListFiles(directory_);
}

TEST_F(TopTenWriteFailure, AReadOnlyListIsShownAndTheLostWinnerReported) {
  std::vector<std::string> oldEntries = DefaultEntries();
  oldEntries[0] = Entry(50, "old");
  const std::string oldPlain = PlainList(oldEntries);
  WriteFile("BWORVAND.TOP", oldPlain);
  WriteFile("BWORVAND.CLR", "old colour\r\n");
  chmod(HostPath("BWORVAND.TOP").c_str(), 0444);
  AnswerPrompts("\r\r");
  ShowTopTen(false);
  EXPECT_EQ(Screen()[3], Entry(50, "old"));  // the start review
  // Empties the screen after the first showing, so that the rows checked below come from
  // EnterTopTen alone.
  ClearScreen();
  GameScore.rightCount = 15;
  GameScore.wrongCount = 5;
  testing_support::StderrCapture journal;
  EnterTopTen();
  EXPECT_TRUE(TellsOfUnsavedWinner(JournalWithoutStamps(journal.Text()), "BWORVAND.TOP",
                                   platform::dos_error::kAccessDenied, Entry(75, "jane doe")));
  EXPECT_EQ(Plain(), oldPlain);
  EXPECT_EQ(Colour(), "old colour\r\n");
  // The caller's screen is as before: congratulated, then the list as it stands.
  const std::vector<std::string> screen = Screen();
  EXPECT_EQ(screen[0], "CONGRATULATIONS... You have entered the TOP TEN WINNERS!");
  // The winner's 75 would stand above this 50 if the list in memory were shown. The caller sees
  // what is in the file, and the lost entry is reported in the journal only.
  EXPECT_EQ(screen[4], Entry(50, "old"));
  EXPECT_EQ(screen[5], kDefault);
  EXPECT_EQ(screen[15], kEnterPromptRow);
}

// A node killed at each write, sync and rename of a winner's entry in turn:
// each list stays whole and the two agree, except when the kill falls between
// the two renames; then the next winner's entry, on another node, removes what
// the dead node left and makes the two agree again.
TEST_F(TopTenWriteFailure, ANodeKilledWhileWritingLeavesWholeListsAndTheNextWinnerTidiesUp) {
  const std::vector<std::string> oldEntries = {Entry(50, "old one"), Entry(40, "old two")};
  std::vector<std::string> withFirst = DefaultEntries();
  withFirst[0] = Entry(75, "first");
  withFirst[1] = Entry(50, "old one");
  withFirst[2] = Entry(40, "old two");
  // Plays one node: a new machine, fresh door records and a default list with the winner in the
  // last position. The entries already on disk are not in memory, so they can reach the result
  // only if WriteTopTenFiles reads them from the file. A FaultyFileCalls passed in records the
  // file calls or breaks off at one of them.
  auto enterWinner = [&](const std::string& name, int percentage, platform::FileCalls* calls = nullptr) {
    StartMachine();
    machine().files().SetFileCalls(calls);
    ResetDoorRecords(name);
    SetDefaultTopTen();
    TopTenList.positions[9].line = FormatTopTenEntry(static_cast<std::int16_t>(percentage), name);
    TopTenList.positions[9].percentage = static_cast<std::uint8_t>(percentage);
    WriteTopTenFiles();
  };
  // Every run must start from the same files, with no lock or temporary left over, or the numbered
  // calls would not match those of the counting run.
  auto reset = [&] {
    for (const auto& file : std::filesystem::directory_iterator(directory_)) std::filesystem::remove(file.path());
    WriteFile("BWORVAND.TOP", PlainList(oldEntries));
    WriteFile("BWORVAND.CLR", "old colour\r\n");
  };

  reset();
  // A first run without a fault records the file calls in order, and every call in that record
  // then serves as a point to kill at. Steps added to the write later are covered without changing
  // the loop.
  testing_support::FaultyFileCalls counting;
  enterWinner("first", 75, &counting);
  const std::vector<testing_support::FileCall> calls = counting.calls();
  ASSERT_EQ(std::count(calls.begin(), calls.end(), testing_support::FileCall::kRename), 2);
  // With exactly two renames and one of them last, being killed at the final call means that the
  // plain list is already replaced and the colour list is not.
  ASSERT_EQ(calls.back(), testing_support::FileCall::kRename);

  for (std::size_t n = 1; n <= calls.size(); ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + ", a " + testing_support::CallName(calls[n - 1]));
    reset();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing_support::FaultyFileCalls killing(static_cast<int>(n), testing_support::FileFault::kCrash);
      enterWinner("first", 75, &killing);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The crash ends the child by a signal. A child that got as far as _exit(0) would mean that
    // call n was not reached and the round proved nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    const bool betweenTheRenames = n == calls.size();
    EXPECT_EQ(Plain(), PlainList(betweenTheRenames ? withFirst : oldEntries));
    // The colour list is still the old one in every round, since its rename is the last call and
    // the kill comes before that takes effect.
    EXPECT_EQ(Colour(), "old colour\r\n");

    enterWinner("second", 60);
    std::vector<std::string> after = betweenTheRenames ? withFirst : DefaultEntries();
    if (!betweenTheRenames) {
      after[0] = Entry(50, "old one");
      after[1] = Entry(40, "old two");
    }
    // The expected place of 60 depends on what the dead node managed to save: second if 75 is in
    // the plain list (75, 60, 50, 40), otherwise first (60, 50, 40). Inserting makes eleven
    // entries, and the resize drops the last default.
    after.insert(after.begin() + (betweenTheRenames ? 1 : 0), Entry(60, "second"));
    after.resize(10);
    EXPECT_EQ(Plain(), PlainList(after));
    std::vector<std::string> colourTexts;
    for (const std::string& line : SplitCrLf(Colour())) {
      int colour = 0;
      std::string text;
      EXPECT_TRUE(Unframe(line, colour, text)) << line;
      colourTexts.push_back(text);
    }
    // The second winner's write rebuilds the colour list from the merged entries, so the two agree
    // again even after a kill between the renames.
    EXPECT_EQ(colourTexts, SplitCrLf(Plain()));
    ExpectOnlyTheListFiles(directory_);
  }
}

TEST_F(TopTenWriteFailure, APlainFileThatCannotBeMadeStopsBeforeTheColourFile) {
  const std::string oldPlain = PlainList({Entry(50, "old")});
  WriteFile("BWORVAND.TOP", oldPlain);
  WriteFile("BWORVAND.CLR", "old colour\r\n");
  // Here the plain list is the protected one. Since the journal names it and not the colour list,
  // the write must have stopped at the first of the two.
  chmod(HostPath("BWORVAND.TOP").c_str(), 0444);
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(20, "x"));
  TopTenList.positions[9].percentage = 20;
  testing_support::StderrCapture journal;
  WriteTopTenFiles();
  EXPECT_TRUE(TellsOfUnsavedWinner(JournalWithoutStamps(journal.Text()), "BWORVAND.TOP",
                                   platform::dos_error::kAccessDenied, Entry(20, "x")));
  EXPECT_EQ(Plain(), oldPlain);
  EXPECT_EQ(Colour(), "old colour\r\n");
}

using TopTenLinks = TopTenFixture;

// Why a list's link was not written through, as the sysop is told it.
std::string LinkRefusal(const std::string& link, const std::string& how) {
  return link + " is a symbolic link that " + how +
         "; a file is written through a link only to an existing file of the link's owner: give the door /P with "
         "the lists' own place instead";
}

// Links planted in the door's folder in place of the lists or the lock: the
// door writes nothing where they point, and tells the sysop.
TEST_F(TopTenLinks, NoFileIsMadeWhereAPlantedLinkPoints) {
  for (const std::string name : {"BWORVAND.LCK", "BWORVAND.TOP", "BWORVAND.CLR"}) {
    SCOPED_TRACE(name);
    testing_support::TempDir elsewhere;
    for (const auto& file : std::filesystem::directory_iterator(directory_)) std::filesystem::remove(file.path());
    // The target does not exist. Opening a dangling link with leave to create would make a file at
    // the far end, outside the door's folder, which is what the check for TARGET looks for.
    std::filesystem::create_symlink(elsewhere.File("TARGET"), HostPath(name));
    // A new machine for each name, so that nothing the previous round opened or locked plays a
    // part.
    StartMachine();
    SetDefaultTopTen();
    TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
    TopTenList.positions[9].percentage = 75;
    testing_support::StderrCapture journal;
    WriteTopTenFiles();
    const std::string lines = JournalWithoutStamps(journal.Text());
    if (name == "BWORVAND.LCK") {
      EXPECT_TRUE(TellsOfUnsavedWinner(lines, name, platform::dos_error::kAccessDenied, Entry(75, "jane doe")));
    } else {
      // The link is named, with where it leads and what to do instead.
      EXPECT_TRUE(TellsOfUnsavedWinner(
          lines, name, platform::dos_error::kAccessDenied, Entry(75, "jane doe"),
          LinkRefusal(HostPath(name), "leads to " + elsewhere.File("TARGET") + ", which is not there")));
    }
    EXPECT_FALSE(elsewhere.Exists("TARGET"));
    EXPECT_TRUE(std::filesystem::is_symlink(HostPath(name)));
    if (name == "BWORVAND.TOP") {
      // Reading is tried too, because a read that finds no list makes one. The dangling link must
      // count as a list that is there but unreadable, so that nothing is made at its target.
      EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Unavailable);
      EXPECT_FALSE(elsewhere.Exists("TARGET"));
    }
  }
}

// A sysop links the list into the board's display folder: each winner goes
// into the file the board shows.
TEST_F(TopTenLinks, AListLinkedToAFileOfItsOwnerIsWrittenThroughTheLink) {
  testing_support::TempDir display;
  const std::string old = PlainList({Entry(80, "their list")});
  // The target has the same owner as the link, which is the condition for writing through it.
  display.Write("ORVAN.TOP", old);
  std::filesystem::create_symlink(display.File("ORVAN.TOP"), HostPath("BWORVAND.TOP"));
  SetDefaultTopTen();
  ASSERT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
  EXPECT_EQ(TopTenList.positions[0].line.View(), Entry(80, "their list"));
  TopTenList.positions[9].line.Assign(Entry(90, "jane doe"));
  TopTenList.positions[9].percentage = 90;
  testing_support::StderrCapture journal;
  WriteTopTenFiles();
  EXPECT_EQ(JournalWithoutStamps(journal.Text()).find("not saved"), std::string::npos) << journal.Text();
  EXPECT_NE(display.Read("ORVAN.TOP").find("JANE DOE"), std::string::npos) << display.Read("ORVAN.TOP");
  // A rename onto the link's own name would swap the link for an ordinary file and cut the board's
  // copy off from later winners. The new list has to take the place of the target instead.
  EXPECT_TRUE(std::filesystem::is_symlink(HostPath("BWORVAND.TOP")));
  EXPECT_TRUE(ReadFile("BWORVAND.CLR").has_value());
}

TEST_F(TopTenLinks, AListLinkedToAnotherUsersFileIsReadButNeverReplaced) {
  // Only root may give a file away. The link itself still belongs to root, so link and target have
  // different owners, the one thing that sets this test apart from the one before.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  testing_support::TempDir elsewhere;
  const std::string theirs = PlainList({Entry(80, "their list")});
  elsewhere.Write("LIST", theirs);
  ASSERT_EQ(chown(elsewhere.File("LIST").c_str(), 65534, 65534), 0);
  std::filesystem::create_symlink(elsewhere.File("LIST"), HostPath("BWORVAND.TOP"));
  SetDefaultTopTen();
  ASSERT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
  TopTenList.positions[9].line.Assign(Entry(90, "jane doe"));
  TopTenList.positions[9].percentage = 90;
  testing_support::StderrCapture journal;
  WriteTopTenFiles();
  EXPECT_TRUE(TellsOfUnsavedWinner(
      JournalWithoutStamps(journal.Text()), "BWORVAND.TOP", platform::dos_error::kAccessDenied, Entry(90, "jane doe"),
      LinkRefusal(HostPath("BWORVAND.TOP"),
                  "leads to " + elsewhere.File("LIST") + ", which belongs to another user than the link")));
  EXPECT_EQ(elsewhere.Read("LIST"), theirs);
  EXPECT_TRUE(std::filesystem::is_symlink(HostPath("BWORVAND.TOP")));
  // The refusal comes before either file is replaced, so no colour list appears for a winner that
  // the plain list does not have.
  EXPECT_FALSE(ReadFile("BWORVAND.CLR").has_value());
}

TEST_F(TopTenWrite, ReplacedListsKeepTheirModes) {
  WriteFile("BWORVAND.TOP", PlainList(DefaultEntries()));
  WriteFile("BWORVAND.CLR", "old colour\r\n");
  chmod(HostPath("BWORVAND.TOP").c_str(), 0644);
  // A replaced list is a new file that would otherwise get its mode from the way it was created.
  // The two modes differ, so giving one list the other's mode would show as well.
  chmod(HostPath("BWORVAND.CLR").c_str(), 0604);
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
  TopTenList.positions[9].percentage = 75;
  WriteTopTenFiles();
  // Makes sure the files were really replaced; on untouched files the mode checks below would
  // prove nothing.
  ASSERT_NE(Colour(), "old colour\r\n");
  struct stat plain {};
  struct stat colour {};
  stat(HostPath("BWORVAND.TOP").c_str(), &plain);
  stat(HostPath("BWORVAND.CLR").c_str(), &colour);
  EXPECT_EQ(plain.st_mode & 07777, 0644u);
  EXPECT_EQ(colour.st_mode & 07777, 0604u);
}

// Another node holding the list lock: an open file description of its own
// with a write lock on the lock file's first byte.
class OtherNodeLock {
 public:
  // The lock belongs to the open file description and not to the process, so it shuts out the
  // door's own lock even though both run in this one process. F_OFD_SETLK does not wait: if the
  // byte is already locked the call fails and held() stays false. The braces zero the rest of the
  // structure, as this kind of lock requires l_pid to be 0.
  explicit OtherNodeLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~OtherNodeLock() { Release(); }
  bool held() const { return held_; }
  // Closing the only descriptor drops the lock. Setting fd_ to -1 makes a second call harmless,
  // which matters because the destructor calls this again after an early release.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = false;
  }

 private:
  int fd_;
  bool held_ = false;
};

TEST_F(TopTenLock, ANodeThatCannotGetTheLockWritesNothingAndShowsTheListAsItIs) {
  std::vector<std::string> oldEntries = DefaultEntries();
  oldEntries[0] = Entry(50, "old");
  const std::string oldPlain = PlainList(oldEntries);
  WriteFile("BWORVAND.TOP", oldPlain);
  WriteFile("BWORVAND.CLR", "old colour\r\n");
  OtherNodeLock other(HostPath("BWORVAND.LCK"));
  ASSERT_TRUE(other.held());

  AnswerPrompts("\r\r");
  ShowTopTen(false);
  GameScore.rightCount = 15;
  GameScore.wrongCount = 5;
  // Counting starts after the first showing of the list, so the seconds checked below are those of
  // EnterTopTen, with its wait for the lock.
  MarkTime();
  ClearScreen();
  testing_support::StderrCapture journal;
  EnterTopTen();
  // A bound of a few seconds, then it gives up, telling only the sysop.
  EXPECT_GE(SecondsSinceStart(), 4.0);
  EXPECT_LE(SecondsSinceStart(), 6.0);
  EXPECT_TRUE(TellsOfUnsavedWinner(JournalWithoutStamps(journal.Text()), "BWORVAND.LCK",
                                   platform::dos_error::kLockViolation, Entry(75, "jane doe")));
  EXPECT_EQ(Plain(), oldPlain);
  EXPECT_EQ(Colour(), "old colour\r\n");
  const std::vector<std::string> screen = Screen();
  EXPECT_EQ(screen[0], "CONGRATULATIONS... You have entered the TOP TEN WINNERS!");
  EXPECT_EQ(screen[4], Entry(50, "old"));
  EXPECT_EQ(screen[5], kDefault);
  // The winner is congratulated, but the name must appear nowhere on the screen: the list shown is
  // the one on disk, which does not have it.
  EXPECT_EQ(ScreenText().find("JANE DOE"), std::string::npos);
}

TEST_F(TopTenLock, ANodeWaitsForTheLockWhileAnotherHoldsItBriefly) {
  OtherNodeLock other(HostPath("BWORVAND.LCK"));
  ASSERT_TRUE(other.held());
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
  TopTenList.positions[9].percentage = 75;
  MarkTime();
  // One thread plays both nodes, so the lock can only be released from within the door's own wait.
  // The hook does this once a second has passed on the machine's clock; finishing before 1.5 shows
  // that the door tries again at short intervals and does not sit out its full time limit.
  machine().SetIdleHook([&] {
    if (SecondsSinceStart() >= 1.0) other.Release();
  });
  WriteTopTenFiles();
  EXPECT_GE(SecondsSinceStart(), 1.0);
  EXPECT_LT(SecondsSinceStart(), 1.5);
  std::vector<std::string> entries = DefaultEntries();
  entries[0] = Entry(75, "jane doe");
  EXPECT_EQ(Plain(), PlainList(entries));
}

TEST_F(TopTenLock, TemporariesOfTheListsAreRemovedOnlyUnderTheLock) {
  // What counts as a list's temporary is a dot, the list's name in either case, a dot and six
  // letters or digits. Each name in the second set misses by one point: the lock's name, an ending
  // of three characters, no leading dot, another list.
  const std::vector<std::string> abandoned = {".BWORVAND.TOP.a1B2c3", ".BWORVAND.CLR.Zz09Qx", ".bworvand.top.QQQQQQ"};
  const std::vector<std::string> others = {".BWORVAND.LCK.a1B2c3", ".BWORVAND.TOP.bak", "BWORVAND.TOP.a1B2c3",
                                           ".OTHER.TOP.a1B2c3"};
  for (const std::string& name : abandoned) WriteFile(name, "half a list");
  for (const std::string& name : others) WriteFile(name, "not the door's");
  auto present = [&](const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(), [&](const std::string& n) { return ReadFile(n).has_value(); });
  };
  auto enterWinner = [&] {
    SetDefaultTopTen();
    TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
    TopTenList.positions[9].percentage = 75;
    WriteTopTenFiles();
  };
  {
    OtherNodeLock other(HostPath("BWORVAND.LCK"));
    ASSERT_TRUE(other.held());
    testing_support::StderrCapture journal;
    // The write gives up without the lock and must do so before any tidying, as a temporary
    // removed now could be the one the other node is about to rename into place.
    enterWinner();  // the node holding the lock may be writing them right now
    EXPECT_TRUE(present(abandoned));
  }
  // The other lock went with the end of the block, so the same write now gets through and clears
  // the abandoned files.
  enterWinner();
  for (const std::string& name : abandoned) EXPECT_FALSE(ReadFile(name).has_value()) << name;
  EXPECT_TRUE(present(others));
  std::vector<std::string> entries = DefaultEntries();
  entries[0] = Entry(75, "jane doe");
  EXPECT_EQ(Plain(), PlainList(entries));
}

TEST_F(TopTenLock, TheLockIsFreeAgainAfterTheWrite) {
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
  TopTenList.positions[9].percentage = 75;
  WriteTopTenFiles();
  // This attempt does not wait, so it succeeds only if the write has already let go of the lock.
  OtherNodeLock other(HostPath("BWORVAND.LCK"));
  EXPECT_TRUE(other.held());
  // The lock file must be closed along with the lists. The descriptor of `other` was opened
  // directly and not through the machine, so it does not count here.
  EXPECT_EQ(machine().files().OpenCount(), 0);
}

}  // namespace
