// The plain and the colour list files: reading by the rules, whatever a file
// holds; writing both whole; failures that leave the old files; the lock.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/dos.h"
#include "tests/support/topten_fixture.h"

namespace {

using testing_support::DefaultEntries;
using testing_support::Entry;
using testing_support::JoinLines;
using testing_support::PlainList;
using testing_support::ResetDoorRecords;
using testing_support::SplitCrLf;
using testing_support::TopTenFixture;
using testing_support::Unframe;
using testing_support::kDefault;
using testing_support::kHeading;
using testing_support::kTitle;

using TopTenRead = TopTenFixture;
using TopTenWrite = TopTenFixture;
using TopTenWriteFailure = TopTenFixture;
using TopTenLock = TopTenFixture;

std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (const TopTenPosition& p : TopTenList.positions) lines.emplace_back(p.line.View());
  return lines;
}

TEST_F(TopTenRead, NoFileMakesAnEmptyOneAndLeavesTheList) {
  SetDefaultTopTen();
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Created);
  EXPECT_EQ(Plain(), "");
  EXPECT_EQ(Lines(), DefaultEntries());
  EXPECT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
  EXPECT_EQ(Lines(), DefaultEntries());
}

TEST_F(TopTenRead, AReadOnlyFileThatCannotBeMadeIsUnavailable) {
  WriteFile("BWORVAND.TOP", PlainList({Entry(90, "kept")}));
  chmod(HostPath("BWORVAND.TOP").c_str(), 0444);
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
  for (int i = 1; i <= 15; ++i) eleven.push_back(Entry(100 - i, "line " + std::to_string(i)));
  std::vector<std::string> firstTen(eleven.begin(), eleven.begin() + 10);

  auto withDefaults = [](std::vector<std::string> head) {
    head.resize(10, kDefault);
    return head;
  };
  const std::string longLine(10000, 'L');
  const std::string nulLine = std::string("9\0 5%", 5) + std::string(3, '\0') + "NUL";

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
  std::uint64_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    garbage.push_back(static_cast<char>(x >> 56));
  }
  garbage.erase(std::remove(garbage.begin(), garbage.end(), '\x1a'), garbage.end());
  WriteFile("BWORVAND.TOP", garbage);
  SetDefaultTopTen();
  ASSERT_EQ(ReadTopTenFile(), TopTenOutcome::Read);
  for (const TopTenPosition& p : TopTenList.positions) EXPECT_LE(p.line.length, 255);
  MarkTime();
  ShowTopTen(false);
  EXPECT_EQ(SecondsSinceStart(), 46.0);
}

TEST_F(TopTenWrite, BothFilesHoldTheTwelveLinesFramedAndPlainComesFirst) {
  std::vector<std::string> entries = DefaultEntries();
  entries[0] = Entry(75, "jane doe");
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(entries[0]);
  TopTenList.positions[9].percentage = 75;
  WriteTopTenFiles();

  EXPECT_EQ(Plain(), PlainList(entries));
  const std::vector<std::string> colourLines = SplitCrLf(Colour());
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
  EXPECT_EQ(TopTenFile.path, std::string("BWORVAND.TOP"));
}

TEST_F(TopTenWrite, ABulletinPathGivesBbsAndClrBesideIt) {
  std::filesystem::create_directory(HostPath("DISPLAY"));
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
  ASSERT_EQ(counts.size(), 7u);
  EXPECT_EQ(counts.begin()->first, 31);
  EXPECT_EQ(counts.rbegin()->first, 37);
  // 2400 draws: each colour expected 343 times; 250 to 440 is far outside chance.
  for (const auto& [number, count] : counts) {
    EXPECT_GT(count, 250) << number;
    EXPECT_LT(count, 440) << number;
  }
}

// A visit in a child process whose files may grow to `sizeLimit` bytes: the
// start review, then a winner of 75.
void VisitUnderSizeLimit(const std::string& directory, rlim_t sizeLimit) {
  const rlimit limit{sizeLimit, sizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, SIG_IGN);
  auto machine = platform::Machine::ForTest(directory);
  platform::ScopedMachine current(*machine);
  ResetDoorRecords("FULL DISK");
  ShowTopTen(false);
  GameScore.rightCount = 15;
  GameScore.wrongCount = 5;
  EnterTopTen();
}

TEST_F(TopTenWriteFailure, AFailingWriteLeavesTheOldFilesByteForByte) {
  struct Case {
    std::string what;
    rlim_t sizeLimit;
    bool plainNew;
  };
  // The plain list file is 547 bytes, the colour list file more than 700.
  const std::vector<Case> cases = {
      {"no room at all", 0, false},
      {"room for part of the plain list", 100, false},
      {"room for the plain list, not the colour list", 600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string oldPlain = PlainList({Entry(50, "old one"), Entry(40, "old two")});
    const std::string oldColour = "\x1b[31;40;1mold colour\x1b[0;40m\r\n";
    WriteFile("BWORVAND.TOP", oldPlain);
    WriteFile("BWORVAND.CLR", oldColour);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      VisitUnderSizeLimit(directory_, c.sizeLimit);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;

    std::vector<std::string> entries = DefaultEntries();
    entries[0] = Entry(75, "full disk");
    entries[1] = Entry(50, "old one");
    entries[2] = Entry(40, "old two");
    EXPECT_EQ(Plain(), c.plainNew ? PlainList(entries) : oldPlain);
    EXPECT_EQ(Colour(), oldColour);
    // No half-written replacement is left lying about.
    for (const auto& file : std::filesystem::directory_iterator(directory_)) {
      EXPECT_NE(file.path().filename().string().front(), '.') << file.path();
    }
  }
}

TEST_F(TopTenWriteFailure, AColourFileThatCannotBeMadeLeavesItAsItWas) {
  WriteFile("BWORVAND.CLR", "old colour\r\n");
  chmod(HostPath("BWORVAND.CLR").c_str(), 0444);
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(20, "x"));
  TopTenList.positions[9].percentage = 20;
  WriteTopTenFiles();
  std::vector<std::string> entries = DefaultEntries();
  entries[0] = Entry(20, "x");
  EXPECT_EQ(Plain(), PlainList(entries));
  EXPECT_EQ(Colour(), "old colour\r\n");
}

TEST_F(TopTenWriteFailure, APlainFileThatCannotBeMadeStopsBeforeTheColourFile) {
  const std::string oldPlain = PlainList({Entry(50, "old")});
  WriteFile("BWORVAND.TOP", oldPlain);
  WriteFile("BWORVAND.CLR", "old colour\r\n");
  chmod(HostPath("BWORVAND.TOP").c_str(), 0444);
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(20, "x"));
  TopTenList.positions[9].percentage = 20;
  WriteTopTenFiles();
  EXPECT_EQ(Plain(), oldPlain);
  EXPECT_EQ(Colour(), "old colour\r\n");
}

// Another node holding the list lock: an open file description of its own
// with a write lock on the lock file's first byte.
class OtherNodeLock {
 public:
  explicit OtherNodeLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~OtherNodeLock() { Release(); }
  bool held() const { return held_; }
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
  MarkTime();
  ClearScreen();
  EnterTopTen();
  // A bound of a few seconds, then it gives up quietly.
  EXPECT_GE(SecondsSinceStart(), 4.0);
  EXPECT_LE(SecondsSinceStart(), 6.0);
  EXPECT_EQ(Plain(), oldPlain);
  EXPECT_EQ(Colour(), "old colour\r\n");
  const std::vector<std::string> screen = Screen();
  EXPECT_EQ(screen[0], "CONGRATULATIONS... You have entered the TOP TEN WINNERS!");
  EXPECT_EQ(screen[4], Entry(50, "old"));
  EXPECT_EQ(screen[5], kDefault);
  EXPECT_EQ(ScreenText().find("JANE DOE"), std::string::npos);
}

TEST_F(TopTenLock, ANodeWaitsForTheLockWhileAnotherHoldsItBriefly) {
  OtherNodeLock other(HostPath("BWORVAND.LCK"));
  ASSERT_TRUE(other.held());
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
  TopTenList.positions[9].percentage = 75;
  MarkTime();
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

TEST_F(TopTenLock, TheLockIsFreeAgainAfterTheWrite) {
  SetDefaultTopTen();
  TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
  TopTenList.positions[9].percentage = 75;
  WriteTopTenFiles();
  OtherNodeLock other(HostPath("BWORVAND.LCK"));
  EXPECT_TRUE(other.held());
  EXPECT_EQ(machine().files().OpenCount(), 0);
}

}  // namespace
