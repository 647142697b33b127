// BWDOORS.DAT as the bridges write it: the whole text, the caller's name made
// safe for the door, and the file replaced in one step.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bwdoors_writer.h"
#include "bridge/caller_name.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"

namespace {

using bridge::CallerFacts;
using testing_support::NameByWhat;
using testing_support::TempDir;

// Checks the path from a CallerFacts to the BWDOORS.DAT on disk: first the text made from the
// facts, then the clean-up of the name, then the writing of the file. The text tests compare exact
// lines and the limits numbers are fitted to. The file tests take a folder's listing after a write
// or a failed write, so that a temporary file left behind shows up as an extra name. The listing
// leaves out "." and "..", and its order is whatever readdir gives; the folder has to exist, since
// opendir's result is used as it comes.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(BwdoorsText, IsTwentyDosLinesInTheDoorsLayout) {
  CallerFacts facts;
  facts.name = "Hedy Lamarr";
  facts.connectRate = 33600;
  facts.portRate = 57600;
  facts.comPort = 2;
  facts.ansi = true;
  facts.securityLevel = 30;
  facts.minutesLeft = 45;
  EXPECT_EQ(bridge::BwdoorsText(facts),
            "0\r\nHedy Lamarr\r\n\r\n\r\n33600\r\n2\r\n0\r\n0\r\n\r\nTRUE\r\n30\r\n0\r\n0\r\n45\r\n0\r\n0\r\n"
            "FALSE\r\nFALSE\r\nFALSE\r\n57600\r\n");
}

TEST(BwdoorsText, FitsTheHostsNumbersToTheDoorsFields) {
  CallerFacts facts;
  facts.name = "X";
  facts.connectRate = 0;  // a caller on line with no rate would read as local
  facts.securityLevel = 1'000'000;
  facts.minutesLeft = -20;
  std::string text = bridge::BwdoorsText(facts);
  // A rate of 0 on a caller who is not local becomes 38400, and the port not set here comes out as
  // 1.
  EXPECT_NE(text.find("\r\n38400\r\n1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nFALSE\r\n32767\r\n0\r\n0\r\n0\r\n"), std::string::npos) << text;
  facts.connectRate = 9'000'000'000;
  // 9000000000 does not fit a signed 32-bit number, so its largest value is written instead of a
  // wrapped one.
  EXPECT_NE(bridge::BwdoorsText(facts).find("\r\n2147483647\r\n"), std::string::npos);
  facts.local = true;
  facts.connectRate = 2400;
  text = bridge::BwdoorsText(facts);
  // The local flag wins over the rate: 2400 is set, yet both the rate and the port line read 0.
  EXPECT_NE(text.find("\r\nX\r\n\r\n\r\n0\r\n0\r\n"), std::string::npos) << "local: rate 0 " << text;
  EXPECT_EQ(text.substr(text.size() - 3), "0\r\n");
}

struct NameCase {
  const char* what;
  std::string host;
  std::string door;
};

class DoorCallerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DoorCallerName, IsOneLineOfCp437ThatTheDoorKeepsWhole) {
  EXPECT_EQ(bridge::DoorCallerName(GetParam().host), GetParam().door);
}

// Bytes that form valid UTF-8 are turned into CP437, others are kept as CP437: C9 CD BB is kept
// because CD cannot follow C9 in UTF-8. A letter the code page lacks gives one '?', however many
// bytes it took. The cut to 255 counts converted letters: 254 N's and two Ö's are 258 bytes but
// 256 letters, so one Ö, 0x99, stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorCallerName,
    ::testing::Values(
        NameCase{"plain", "ADA LOVELACE", "ADA LOVELACE"}, NameCase{"spaces around", "  ADA  ", "ADA"},
        NameCase{"line ends inside", "ADA\r\nLOVELACE\n", "ADA??LOVELACE?"},
        NameCase{"escape and bell", "\x1B[2JADA\x07", "?[2JADA?"}, NameCase{"tab and delete", "A\tB\x7F", "A?B?"},
        NameCase{"UTF-8 letters", "J\xC3\xBCrgen \xC3\x96sterreicher", "J\x81rgen \x99sterreicher"},
        NameCase{"UTF-8 letters CP437 lacks", "Z\xC3\xB8\xC3\xAB \xE2\x82\xAC \xE6\xBC\xA2", "Z?\x89 ? ?"},
        NameCase{"UTF-8 glyph of a control code", "\xE2\x98\xBA Smiley \xE2\x86\x90", "? Smiley ?"},
        NameCase{"already CP437", "J\x81rgen \x99sterreicher", "J\x81rgen \x99sterreicher"},
        NameCase{"CP437 that reads as UTF-8 nowhere", "\xC9\xCD\xBB", "\xC9\xCD\xBB"},
        NameCase{"cut to 255", std::string(300, 'N'), std::string(255, 'N')},
        NameCase{"UTF-8 cut by letters", std::string(254, 'N') + "\xC3\x96\xC3\x96", std::string(254, 'N') + "\x99"}),
    NameByWhat{});

TEST(WriteBwdoors, ReplacesTheFileWholeAndLeavesNoTemporaryBehind) {
  TempDir dir;
  // A file already in place makes this a replacement and not a first write.
  dir.Write("BWDOORS.DAT", "an older caller\r\n");
  CallerFacts facts;
  facts.name = "NEW CALLER";
  facts.connectRate = 2400;
  std::string error;
  ASSERT_TRUE(bridge::WriteBwdoors(dir.path(), facts, error)) << error;
  EXPECT_EQ(dir.Read("BWDOORS.DAT"), bridge::BwdoorsText(facts));
  // The listing must be this one name, so a temporary file under a different name would fail it.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"BWDOORS.DAT"});
  struct stat info {};
  ASSERT_EQ(stat(dir.File("BWDOORS.DAT").c_str(), &info), 0);
  // The mask looks at the owner's read and write bits only; group and other bits are left open.
  EXPECT_EQ(info.st_mode & 0600, 0600u) << "the door opens it for reading and writing";
}

TEST(WriteBwdoors, ThatFailsSaysWhyAndLeavesTheFolderAsItWas) {
  TempDir dir;
  CallerFacts facts;
  facts.name = "X";
  std::string error;
  EXPECT_FALSE(bridge::WriteBwdoors(dir.File("missing"), facts, error));
  EXPECT_EQ(error, "cannot write BWDOORS.DAT in " + dir.File("missing") + ": No such file or directory");
  // A folder in the way of the file: the rename fails after the text was written.
  ASSERT_EQ(mkdir(dir.File("BWDOORS.DAT").c_str(), 0755), 0);
  // Something inside the folder lets the last check prove that the failed write neither emptied
  // nor replaced it.
  dir.Write("BWDOORS.DAT/keep", "x");
  EXPECT_FALSE(bridge::WriteBwdoors(dir.path(), facts, error));
  // The reason after the colon is left open here, unlike in the missing-folder case above.
  EXPECT_NE(error.find("cannot write " + dir.File("BWDOORS.DAT") + ": "), std::string::npos) << error;
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"BWDOORS.DAT"}) << "no temporary left";
  EXPECT_EQ(dir.Read("BWDOORS.DAT/keep"), "x");
}

TEST(WriteBwdoors, ADiskThatFillsHalfWayLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string old = "0\r\nAN OLDER CALLER\r\n";
  dir.Write("BWDOORS.DAT", old);
  CallerFacts facts;
  // The name alone is 200 bytes, so the new text is sure to pass the 40-byte limit, while the old
  // file of 20 bytes was written before the limit is set.
  facts.name = std::string(200, 'N');
  // Files may grow to 40 bytes: the write stops part way, as on a full disk.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, since a process without
  // privileges could not raise it again afterwards.
  const rlimit small{40, saved.rlim_max};
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, whose text is
  // the "File too large" expected below, so this has to come before the limit is set.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool written = bridge::WriteBwdoors(dir.path(), facts, error);
  // The limit holds for the whole process, so it is lifted before the checks, which may themselves
  // write output to a file. The signal's old handling comes back only after that.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write " + dir.File("BWDOORS.DAT") + ": File too large");
  EXPECT_EQ(dir.Read("BWDOORS.DAT"), old);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"BWDOORS.DAT"}) << "no temporary left";
}

}  // namespace
