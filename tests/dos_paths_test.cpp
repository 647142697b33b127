/*
 * Turns DOS path names into host paths through a table of mapped drives and checks the outcome
 * against real folders. Each case is filled in with its own temporary folder, resolved with a
 * current folder that lies outside the mapped one, and compared for the path and for whether its
 * parent exists. The later tests try the drive table alone, then file calls that go through a
 * mapped drive.
 */
#include "platform/dos/dos_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos_files.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct PathCase {
  const char* what;
  std::string dosPath;  // "{dir}" stands for the test's folder, without its leading "/"
  std::string host;     // "{dir}" stands for the test's folder
  bool parentExists = true;
};

// A board at {dir}/srv/bbs with C: mapped to it; the door runs in {dir}/node.
class DrivePaths : public ::testing::TestWithParam<PathCase> {
 protected:
  DrivePaths() {
    std::filesystem::create_directories(dir_.File("srv/bbs/display"));
    std::filesystem::create_directories(dir_.File("node"));
    // Mapped with a closing "/", yet the case of the bare root expects "{dir}/srv/bbs" without
    // one.
    drives_.Map('c', dir_.File("srv/bbs") + "/");
  }
  // The search starts from the front again after each replacement, so a folder whose own path held
  // "{dir}" would keep the loop going for ever. The 5 is the length of "{dir}".
  std::string Fill(std::string text, const std::string& dir) const {
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
      text.replace(at, 5, dir);
    }
    return text;
  }
  TempDir dir_;
  platform::DriveMap drives_;
};

TEST_P(DrivePaths, ResolveToTheirHostFolders) {
  const PathCase& c = GetParam();
  // The DOS side gets the folder without its first "/" because the cases write the separator
  // themselves: with /tmp/x, "D:\\{dir}\\SRV" becomes "D:\\tmp/x\\SRV".
  const platform::HostPath got =
      platform::ResolveDosPath(Fill(c.dosPath, dir_.path().substr(1)), dir_.File("node"), drives_);
  EXPECT_EQ(got.path, Fill(c.host, dir_.path()));
  EXPECT_EQ(got.parentExists, c.parentExists);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrivePaths,
    ::testing::Values(PathCase{"a mapped drive", "C:\\DISPLAY\\ORVAN.BBS", "{dir}/srv/bbs/display/ORVAN.BBS"},
                      PathCase{"a mapped drive with slashes", "c:/Display/orvan.bbs",
                               "{dir}/srv/bbs/display/orvan.bbs"},
                      PathCase{"the mapped root itself", "C:\\", "{dir}/srv/bbs"},
                      PathCase{"no climbing above a mapped root", "C:\\..\\..\\DISPLAY\\X", "{dir}/srv/bbs/display/X"},
                      PathCase{"a drive not mapped is the host's root", "D:\\{dir}\\SRV", "{dir}/srv"},
                      PathCase{"no drive starts at the host's root", "/{dir}/srv/BBS/display", "{dir}/srv/bbs/display"},
                      PathCase{"a drive without a separator is the current folder", "C:FOO", "{dir}/node/FOO"},
                      PathCase{"a relative path", "..\\SRV\\BBS\\X", "{dir}/srv/bbs/X"},
                      PathCase{"a missing folder on a mapped drive", "C:\\NOSUCH\\X", "{dir}/srv/bbs/NOSUCH/X", false}),
    testing_support::NameByWhat());

TEST(DriveMap, MapsEveryLetterInEitherCaseAndNothingElse) {
  platform::DriveMap drives;
  EXPECT_EQ(drives.Root('C'), "/");
  drives.Map('e', "/srv/e");
  // A digit is no drive letter: the call changes nothing, and Root('1') below still answers "/".
  drives.Map('1', "/nowhere");
  EXPECT_EQ(drives.Root('E'), "/srv/e");
  EXPECT_EQ(drives.Root('e'), "/srv/e");
  EXPECT_EQ(drives.Root('1'), "/");
  drives.Map('E', "/");
  EXPECT_EQ(drives.Root('e'), "/");
}

TEST(DriveMap, TheDosFilesOfAMachineUseIt) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("bbs/display"));
  platform::DosFiles files(dir.File("bbs"));
  files.MapDrive('C', dir.File("bbs"));
  std::uint16_t handle = 0;
  ASSERT_EQ(files.Create("C:\\DISPLAY\\ORVAN.BBS", 0, handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_TRUE(dir.Exists("bbs/display/ORVAN.BBS"));
  std::string name;
  // The search pattern is in small letters and the file in capitals; the name comes back as the
  // folder spells it.
  EXPECT_EQ(files.FindFirst("C:\\DISPLAY\\orvan.*", 0x3F, name), 0);
  EXPECT_EQ(name, "ORVAN.BBS");
  EXPECT_EQ(files.HostPathOf("c:\\display\\orvan.bbs"), dir.File("bbs/display/ORVAN.BBS"));
}

}  // namespace
