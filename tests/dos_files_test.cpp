#include "platform/dos/dos_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DosFiles;
using testing_support::TempDir;
namespace dos_error = platform::dos_error;

std::string ReadAll(DosFiles& files, std::uint16_t handle) {
  std::string all;
  char buffer[64];
  std::uint16_t done = 0;
  while (files.Read(handle, buffer, sizeof buffer, done) == 0 && done > 0) all.append(buffer, done);
  return all;
}

TEST(DosNames, MatchExistingFilesInAnyCaseAndCreateAsSpelled) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("display"));
  dir.Write("bwdoors.dat", "drop");
  DosFiles files(dir.path());

  std::uint16_t h = 0;
  ASSERT_EQ(files.Open("BWDOORS.DAT", 0x42, h), 0);
  EXPECT_EQ(ReadAll(files, h), "drop");
  files.Close(h);

  ASSERT_EQ(files.Create("DISPLAY\\DORBUL1.BBS", 0, h), 0);
  files.Close(h);
  EXPECT_TRUE(dir.Exists("display/DORBUL1.BBS"));

  ASSERT_EQ(files.Create("C:\\" + dir.path().substr(1) + "\\Display\\dorbul1.bbs", 0, h), 0);
  files.Close(h);  // a drive letter starts at the root; the existing file is matched
  EXPECT_FALSE(dir.Exists("display/dorbul1.bbs"));

  std::string name;
  EXPECT_EQ(files.FindFirst("BWDOORS.DAT", 0x3F, name), 0);
  EXPECT_EQ(name, "bwdoors.dat");
}

struct OpenErrorCase {
  const char* what;
  const char* path;
  std::uint8_t mode;
  std::uint16_t error;
};

class DosOpenErrors : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(DosOpenErrors, ReportTheDosCode) {
  TempDir dir;
  dir.Write("READONLY.DAT", "r");
  chmod(dir.File("READONLY.DAT").c_str(), 0444);
  std::filesystem::create_directories(dir.File("SUBDIR"));
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  EXPECT_EQ(files.Open(GetParam().path, GetParam().mode, h), GetParam().error) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosOpenErrors,
    ::testing::Values(OpenErrorCase{"no such file", "NOFILE.DAT", 0x02, dos_error::kFileNotFound},
                      OpenErrorCase{"no such directory", "NODIR\\X.DAT", 0x02, dos_error::kPathNotFound},
                      OpenErrorCase{"read-write of a read-only file", "READONLY.DAT", 0x42,
                                    dos_error::kAccessDenied},
                      OpenErrorCase{"write of a read-only file", "READONLY.DAT", 0x01, dos_error::kAccessDenied},
                      OpenErrorCase{"read of a read-only file", "READONLY.DAT", 0x20, dos_error::kNone},
                      OpenErrorCase{"a directory", "SUBDIR", 0x00, dos_error::kAccessDenied},
                      OpenErrorCase{"bad access code", "READONLY.DAT", 0x03, dos_error::kInvalidAccess}),
    testing_support::NameByWhat());

TEST(DosHandles, StartAtFiveAndRunOut) {
  TempDir dir;
  dir.Write("A.DAT", "a");
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  int opened = 0;
  std::uint16_t error = 0;
  while ((error = files.Open("A.DAT", 0x00, h)) == 0) {
    EXPECT_GE(h, 5);
    ++opened;
  }
  EXPECT_EQ(error, dos_error::kTooManyOpenFiles);
  EXPECT_EQ(opened, DosFiles::kHandleCount - DosFiles::kFirstHandle);
}

TEST(DosReplace, ReadersSeeTheOldFileUntilTheNewOneIsClosed) {
  TempDir dir;
  dir.Write("LIST.TOP", "old contents");
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  ASSERT_EQ(files.Create("LIST.TOP", 0, h), 0);
  std::uint16_t done = 0;
  files.Write(h, "new", 3, done);
  EXPECT_EQ(dir.Read("LIST.TOP"), "old contents");
  std::uint16_t reader = 0;
  ASSERT_EQ(files.Open("LIST.TOP", 0x40, reader), 0);
  ASSERT_EQ(files.Close(h), 0);
  EXPECT_EQ(ReadAll(files, reader), "old contents");  // an open reader keeps what it opened
  EXPECT_EQ(dir.Read("LIST.TOP"), "new");
  files.Close(reader);
}

TEST(DosReplace, CreatingAReadOnlyFileIsRefused) {
  TempDir dir;
  dir.Write("LOCKED.TOP", "keep");
  chmod(dir.File("LOCKED.TOP").c_str(), 0444);
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  EXPECT_EQ(files.Create("LOCKED.TOP", 0, h), dos_error::kAccessDenied);
  EXPECT_EQ(dir.Read("LOCKED.TOP"), "keep");
}

TEST(DosReplace, AFailedWriteLeavesTheOldFileByteForByte) {
  TempDir dir;
  const std::string old(5000, 'o');
  dir.Write("LIST.TOP", old);
  // A file-size limit makes the rewrite fail half way; the child process
  // keeps the limit away from the test runner's own output.
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    DosFiles files(dir.path());
    std::uint16_t h = 0;
    if (files.Create("LIST.TOP", 0, h) != 0) _exit(2);
    const std::string fresh(3000, 'n');
    std::uint16_t done = 0;
    files.Write(h, fresh.data(), static_cast<std::uint16_t>(fresh.size()), done);
    _exit(files.Close(h) == dos_error::kWriteFault && done < fresh.size() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("LIST.TOP"), old);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // the temporary is gone
}

TEST(DosReplace, AReplacementTheProgramNeverClosedIsAbandoned) {
  TempDir dir;
  dir.Write("LIST.TOP", "old");
  {
    DosFiles files(dir.path());
    std::uint16_t h = 0;
    ASSERT_EQ(files.Create("LIST.TOP", 0, h), 0);
    std::uint16_t done = 0;
    files.Write(h, "half", 4, done);
  }
  EXPECT_EQ(dir.Read("LIST.TOP"), "old");
}

TEST(DosReplace, AReaderPollingDuringManyRewritesSeesOldOrNewOnly) {
  TempDir dir;
  const std::string a(3000, 'a');
  const std::string b(4500, 'b');
  dir.Write("LIST.TOP", a);
  const pid_t writer = fork();
  if (writer == 0) {
    DosFiles files(dir.path());
    for (int i = 0; i < 300; ++i) {
      std::uint16_t h = 0;
      if (files.Create("LIST.TOP", 0, h) != 0) _exit(1);
      const std::string& text = i % 2 ? a : b;
      for (std::size_t at = 0; at < text.size(); at += 128) {
        std::uint16_t done = 0;
        const std::size_t n = std::min<std::size_t>(128, text.size() - at);
        files.Write(h, text.data() + at, static_cast<std::uint16_t>(n), done);
      }
      files.Close(h);
    }
    _exit(0);
  }
  int bad = 0;
  int status = 0;
  for (int reads = 0; waitpid(writer, &status, WNOHANG) == 0 || reads == 0; ++reads) {
    const std::string seen = dir.Read("LIST.TOP");
    if (seen != a && seen != b) ++bad;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DosLocks, ARegionLockedByOneOpenIsRefusedToAnother) {
  TempDir dir;
  DosFiles files(dir.path());
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  ASSERT_EQ(files.OpenOrCreate("LIST.LCK", 0x02, first), 0);
  ASSERT_EQ(files.OpenOrCreate("LIST.LCK", 0x02, second), 0);
  EXPECT_EQ(files.LockRegion(first, 0, 1), 0);
  EXPECT_EQ(files.LockRegion(second, 0, 1), dos_error::kLockViolation);
  EXPECT_EQ(files.UnlockRegion(first, 0, 1), 0);
  EXPECT_EQ(files.LockRegion(second, 0, 1), 0);
}

}  // namespace
