// The one rule by which a name is found in a folder in any letter case, and
// the programs that follow it: the door's DOS and the host bridge take the
// same file of a folder as the rule does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/host_drop_file.h"
#include "platform/dos/dos_files.h"
#include "platform/posix/folder_names.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::NameByWhat;
using testing_support::TempDir;

struct SpellingCase {
  const char* what;
  std::vector<std::string> entries;
  const char* asked;
  std::optional<std::string> taken;
};

class FolderNameRule : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(FolderNameRule, TakesTheExactSpellingElseTheFirstInByteOrder) {
  const SpellingCase& c = GetParam();
  EXPECT_EQ(platform::PickSpelling(c.entries, c.asked), c.taken);
  TempDir dir;
  for (const std::string& entry : c.entries) dir.Write(entry, entry);
  EXPECT_EQ(platform::FindInFolder(dir.path(), c.asked), c.taken) << "the folder itself, read by the same rule";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderNameRule,
    ::testing::Values(
        SpellingCase{
            "the exact spelling", {"bworvand.dat", "BWORVAND.DAT", "Bworvand.dat"}, "BWORVAND.DAT", "BWORVAND.DAT"},
        SpellingCase{"the exact spelling though others sort first",
                     {"BWORVAND.DAT", "bworvand.dat"},
                     "bworvand.dat",
                     "bworvand.dat"},
        SpellingCase{"the first in byte order, whatever the folder's order",
                     {"bWORVAND.DAT", "BWORVAND.daT"},
                     "BWORVAND.DAT",
                     "BWORVAND.daT"},
        SpellingCase{"the first in byte order listed last",
                     {"bworvand.dat", "bWORVAND.DAT", "BworVAND.DAT"},
                     "BWORVAND.DAT",
                     "BworVAND.DAT"},
        SpellingCase{"none of the same length", {"BWORVAND.DA", "BWORVAND.DATA"}, "BWORVAND.DAT", std::nullopt},
        SpellingCase{"letter case of ASCII only", {"\xC3\xA4.DAT"}, "\xC3\x84.DAT", std::nullopt},
        SpellingCase{"an empty folder", {}, "BWDOORS.DAT", std::nullopt}),
    NameByWhat{});

// A folder as a host might leave it, with several spellings of each name.
class FolderOfSpellings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"bWORVAND.DAT", "BWORVAND.daT", "door32.sys", "Door32.SYS", "bwdoors.DAT", "BWDOORS.dat"}) {
      dir_.Write(name, name);
    }
    // The door's own drop file newer than the host's: nothing is bridged,
    // whichever spelling of it the door reads.
    SetTime("door32.sys", 1'700'000'000);
    SetTime("Door32.SYS", 1'700'000'000);
    SetTime("bwdoors.DAT", 1'700'000'100);
    SetTime("BWDOORS.dat", 1'700'000'100);
  }
  void SetTime(const std::string& name, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.File(name).c_str(), times, 0), 0);
  }
  TempDir dir_;
};

TEST_F(FolderOfSpellings, TheDoorsDosTakesTheFileTheRuleTakes) {
  platform::DosFiles files(dir_.path());
  for (const char* name : {"BWORVAND.DAT", "DOOR32.SYS", "BWDOORS.DAT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.HostPathOf(name), dir_.File(*platform::FindInFolder(dir_.path(), name)));
  }
}

TEST_F(FolderOfSpellings, TheBridgeTakesTheDropFileTheRuleTakes) {
  // The door's own drop file that the rule takes (BWDOORS.dat) made older
  // than the host's: the host's file is bridged again, in its spelling by
  // the rule.
  SetTime("BWDOORS.dat", 1'600'000'000);
  EXPECT_EQ(bridge::FindHostDropFile(dir_.path()), dir_.File("Door32.SYS"));
  // The other spelling is not the file the door reads, so it counts for nothing.
  SetTime("BWDOORS.dat", 1'700'000'100);
  SetTime("bwdoors.DAT", 1'600'000'000);
  EXPECT_EQ(bridge::FindHostDropFile(dir_.path()), std::nullopt);
}

// What a search tells of the entry it found, which the DOS layer then uses
// in place of a look of its own: it must be what the file system holds.
TEST(FolderNameLook, TellsTheEntryAsItIsOrThatNoSpellingIsThere) {
  TempDir dir;
  dir.Write("BWORVAND.BBS", "list");
  dir.Write("bwdoors.dat", "drop");
  ASSERT_EQ(symlink("BWORVAND.BBS", dir.File("BWORVAND.CLR").c_str()), 0);

  platform::EntryLook look;
  EXPECT_EQ(platform::FindInFolder(dir.path(), "BWORVAND.BBS", &look), "BWORVAND.BBS");
  EXPECT_TRUE(look.known);
  EXPECT_TRUE(S_ISREG(look.info.st_mode));
  EXPECT_EQ(look.info.st_size, 4);

  // A link is told as the link, not as the file it leads to.
  look = {};
  EXPECT_EQ(platform::FindInFolder(dir.path(), "BWORVAND.CLR", &look), "BWORVAND.CLR");
  EXPECT_TRUE(look.known);
  EXPECT_TRUE(S_ISLNK(look.info.st_mode));

  // Found in another spelling: the search looked at no entry of it.
  look = {};
  EXPECT_EQ(platform::FindInFolder(dir.path(), "BWDOORS.DAT", &look), "bwdoors.dat");
  EXPECT_FALSE(look.known);
  EXPECT_FALSE(look.missing);

  look = {};
  EXPECT_EQ(platform::FindInFolder(dir.path(), "BWORVAND.LCK", &look), std::nullopt);
  EXPECT_FALSE(look.known);
  EXPECT_TRUE(look.missing);

  // A folder that is not there holds nothing, but it was never read: no
  // name is known to be missing from it.
  look = {};
  EXPECT_EQ(platform::FindInFolder(dir.File("gone"), "BWORVAND.LCK", &look), std::nullopt);
  EXPECT_FALSE(look.missing);
}

}  // namespace
