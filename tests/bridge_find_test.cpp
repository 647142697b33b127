// Which host drop file the front end bridges when it is not told one: the
// precedence of the kinds, letter case, and the door's own drop file that is
// as new (the host wrote it) or older (an earlier bridge left it).
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/host_drop_file.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::NameByWhat;
using testing_support::TempDir;

// A file and the second its modification time is set to.
struct File {
  std::string name;
  time_t modified = 1'700'000'000;
};

struct FindCase {
  const char* what;
  std::vector<File> files;
  const char* chosen;  // nullptr: nothing to bridge
};

class FindHostDropFile : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindHostDropFile, ChoosesByKindAndAge) {
  TempDir dir;
  for (const File& f : GetParam().files) {
    dir.Write(f.name, "x\r\n");
    const timespec times[2] = {{f.modified, 0}, {f.modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File(f.name).c_str(), times, 0), 0);
  }
  const std::optional<std::string> found = bridge::FindHostDropFile(dir.path());
  if (GetParam().chosen) {
    EXPECT_EQ(found, dir.File(GetParam().chosen));
  } else {
    EXPECT_FALSE(found.has_value()) << *found;
  }
}

constexpr time_t kEarlier = 1'600'000'000;

INSTANTIATE_TEST_SUITE_P(
    Cases, FindHostDropFile,
    ::testing::Values(FindCase{"empty folder", {}, nullptr},
                      FindCase{"only the questions", {{"BWORVAND.DAT"}}, nullptr},
                      FindCase{"every kind", {{"DORINFO1.DEF"}, {"DOOR.SYS"}, {"DOOR32.SYS"}}, "DOOR32.SYS"},
                      FindCase{"DOOR SYS before DORINFO", {{"DORINFO1.DEF"}, {"door.sys"}}, "door.sys"},
                      FindCase{"DORINFO1 before other nodes", {{"DORINFO3.DEF"}, {"DORINFO1.DEF"}}, "DORINFO1.DEF"},
                      FindCase{"the first other node", {{"DORINFOB.DEF"}, {"dorinfo2.def"}}, "dorinfo2.def"},
                      FindCase{"a look-alike is none", {{"DORINFO12.DEF"}, {"DOOR32.SYS.BAK"}}, nullptr},
                      FindCase{"the door's own as new", {{"DOOR32.SYS"}, {"BWDOORS.DAT"}}, nullptr},
                      FindCase{
                          "the door's own newer in lower case", {{"DOOR.SYS", kEarlier}, {"bwdoors.dat"}}, nullptr},
                      FindCase{"a sister file newer", {{"DOOR.SYS", kEarlier}, {"BWMESS.DAT"}}, nullptr},
                      FindCase{"left by an earlier bridge", {{"BWDOORS.DAT", kEarlier}, {"DOOR32.SYS"}}, "DOOR32.SYS"}),
    NameByWhat{});

TEST(FindHostDropFile, PassesOverAFolderNamedLikeADropFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("DOOR32.SYS").c_str(), 0755), 0);
  dir.Write("DOOR.SYS", "x\r\n");
  EXPECT_EQ(bridge::FindHostDropFile(dir.path()), dir.File("DOOR.SYS"));
  EXPECT_FALSE(bridge::FindHostDropFile(dir.File("no-such-folder")).has_value());
}

}  // namespace
