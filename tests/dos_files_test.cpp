/*
 * Runs DOS-style file calls against real temporary folders and checks both the DOS error code
 * returned and what is then on the host's disk. A call returns 0 for success and hands its handle,
 * byte count or name back through a reference. A created file is written to a temporary beside its
 * target and takes its name at Close, or at CommitReplacements when it belongs to a group, so many
 * tests look at the folder between those steps and list it afterwards for leftovers. Failures are
 * brought about with permissions, links, a size limit in a child process, or a replaced set of
 * file calls given to SetFileCalls.
 */
#include "platform/dos/dos_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DosFiles;
using testing_support::FaultyFileCalls;
using testing_support::FileFault;
using testing_support::TempDir;
namespace dos_error = platform::dos_error;

// Reads in pieces of 64 bytes until a read gives nothing. A read error ends the loop the same way
// as the end of the file, so a caller notices it as missing text. The handle stays open for the
// caller to close.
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

  // The folder is matched to the existing lower-case one, but the file is new and so keeps the
  // capitals it was given.
  ASSERT_EQ(files.Create("DISPLAY\\DORBUL1.BBS", 0, h), 0);
  files.Close(h);
  EXPECT_TRUE(dir.Exists("display/DORBUL1.BBS"));

  // substr(1) drops the leading slash, which the drive prefix replaces. The path then mixes
  // backslashes with the host's slashes, and both have to work as separators.
  ASSERT_EQ(files.Create("C:\\" + dir.path().substr(1) + "\\Display\\dorbul1.bbs", 0, h), 0);
  files.Close(h);  // a drive letter starts at the root; the existing file is matched
  EXPECT_FALSE(dir.Exists("display/dorbul1.bbs"));

  std::string name;
  // The name handed back is the one on the disk, not the spelling that was asked for.
  EXPECT_EQ(files.FindFirst("BWDOORS.DAT", 0x3F, name), 0);
  EXPECT_EQ(name, "bwdoors.dat");
}

struct FindCase {
  const char* what;
  std::vector<std::string> files;  // made in the folder; a trailing '/' makes a folder
  const char* pattern;
  // The cases below show two bits at work: 0x10 lets folders be found and 0x02 lets names with a
  // leading dot be found. With 0 both are passed over.
  std::uint8_t attributes;
  std::uint16_t error;
  // Compared only when error is 0, so the failing cases leave it empty.
  const char* found;
};

class DosFindFirst : public ::testing::TestWithParam<FindCase> {};

TEST_P(DosFindFirst, GivesTheFirstMatchInSortedOrderIgnoringCase) {
  const FindCase& c = GetParam();
  TempDir dir;
  for (const std::string& file : c.files) {
    if (file.back() == '/') {
      std::filesystem::create_directories(dir.File(file));
    } else {
      dir.Write(file, "x");
    }
  }
  DosFiles files(dir.path());
  std::string name;
  EXPECT_EQ(files.FindFirst(c.pattern, c.attributes, name), c.error);
  if (c.error == 0) {
    EXPECT_EQ(name, c.found);
  }
}

// Sorting is by byte value, so capitals come before small letters: of B.TXT and a.txt the first is
// B.TXT. That order wins even over an exact spelling, as bwdoors.dat finds BWDOORS.DAT when both
// exist. A plain name that is missing gives 2, while a wildcard that matches nothing gives 18.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosFindFirst,
    ::testing::Values(
        FindCase{"the name as spelled", {"BWDOORS.DAT", "OTHER.DAT"}, "BWDOORS.DAT", 0, 0, "BWDOORS.DAT"},
        FindCase{"capitals before small letters", {"bwdoors.dat", "BWDOORS.DAT"}, "BWDOORS.DAT", 0, 0, "BWDOORS.DAT"},
        FindCase{"another spelling", {"BwDoors.dat", "bwdoors.dat"}, "BWDOORS.DAT", 0, 0, "BwDoors.dat"},
        FindCase{"a small-letter pattern", {"BWDOORS.DAT", "bwdoors.dat"}, "bwdoors.dat", 0, 0, "BWDOORS.DAT"},
        FindCase{"missing", {"OTHER.DAT"}, "BWDOORS.DAT", 0, 2, ""},
        FindCase{"a folder is not a file", {"DOOR/"}, "DOOR", 0, 2, ""},
        FindCase{"a folder asked for", {"DOOR/"}, "DOOR", 0x10, 0, "DOOR"},
        FindCase{"a folder and a file of the name", {"DOOR/", "door"}, "DOOR", 0, 0, "door"},
        FindCase{"hidden", {".HIDDEN"}, ".HIDDEN", 0, 2, ""},
        FindCase{"hidden asked for", {".HIDDEN"}, ".HIDDEN", 0x02, 0, ".HIDDEN"},
        FindCase{"wildcards", {"B.TXT", "a.txt", "C.DAT"}, "*.TXT", 0, 0, "B.TXT"},
        FindCase{"wildcards, nothing", {"C.DAT"}, "*.TXT", 0, 18, ""},
        FindCase{"every file", {"Z.A", "SUB.D/", "m.b"}, "*.*", 0, 0, "Z.A"}),
    testing_support::NameByWhat());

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
  // The permission is taken away after the file has been written. Root may write to a 0444 file on
  // the host, so under root the refusals hold only if the mode bits themselves are looked at.
  chmod(dir.File("READONLY.DAT").c_str(), 0444);
  std::filesystem::create_directories(dir.File("SUBDIR"));
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  // The handle is not looked at here. The one case that succeeds leaves it open until files goes
  // out of scope.
  EXPECT_EQ(files.Open(GetParam().path, GetParam().mode, h), GetParam().error) << GetParam().what;
}

// A missing last part of the path is told apart from a missing folder before it, with different
// codes. The same read-only file is used with four modes: reading is granted, writing and
// read-write are denied, and 0x03 is rejected as an access code.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosOpenErrors,
    ::testing::Values(OpenErrorCase{"no such file", "NOFILE.DAT", 0x02, dos_error::kFileNotFound},
                      OpenErrorCase{"no such directory", "NODIR\\X.DAT", 0x02, dos_error::kPathNotFound},
                      OpenErrorCase{"read-write of a read-only file", "READONLY.DAT", 0x42, dos_error::kAccessDenied},
                      OpenErrorCase{"write of a read-only file", "READONLY.DAT", 0x01, dos_error::kAccessDenied},
                      OpenErrorCase{"read of a read-only file", "READONLY.DAT", 0x20, dos_error::kNone},
                      OpenErrorCase{"a directory", "SUBDIR", 0x00, dos_error::kAccessDenied},
                      OpenErrorCase{"bad access code", "READONLY.DAT", 0x03, dos_error::kInvalidAccess}),
    testing_support::NameByWhat());

TEST(DosHandles, DoOnlyWhatTheyWereOpenedFor) {
  TempDir dir;
  dir.Write("READONLY.DAT", "kept");
  chmod(dir.File("READONLY.DAT").c_str(), 0444);
  dir.Write("WRITE.DAT", "w");
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  // Starting from 9 shows that the refused write sets the count to 0 itself and does not leave the
  // old value.
  std::uint16_t done = 9;
  ASSERT_EQ(files.Open("READONLY.DAT", 0x40, h), 0);
  EXPECT_EQ(files.Write(h, "xx", 2, done), dos_error::kAccessDenied);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(ReadAll(files, h), "kept");
  files.Close(h);
  EXPECT_EQ(dir.Read("READONLY.DAT"), "kept");

  char buffer[4];
  ASSERT_EQ(files.Open("WRITE.DAT", 0x41, h), 0);
  EXPECT_EQ(files.Read(h, buffer, sizeof buffer, done), dos_error::kAccessDenied);
  // The refused read does no harm to the handle: the write after it still works and overwrites the
  // single byte in place.
  EXPECT_EQ(files.Write(h, "W", 1, done), 0);
  files.Close(h);
  EXPECT_EQ(dir.Read("WRITE.DAT"), "W");
}

// The same file is opened again and again without a close, so each success uses up one more
// handle. The low numbers are kept back, as DOS gives them to the standard devices, and the count
// of successes must equal the rest of the table.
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
  // The loop ends on whatever error comes first, so the code is checked to make sure that it was
  // the full table.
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
  // This reader opens while the replacement is still being written and so gets the old file.
  // Closing the writer puts a different file under the name, which leaves the reader's own file
  // untouched.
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
  // The refusal has to come from Create. The host lets a rename replace a read-only file when the
  // folder can be written, so waiting for the close would lose the protection.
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
    // Going over the limit raises SIGXFSZ, which by default would kill the child. Ignored, it
    // turns into a failed write that the code can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    DosFiles files(dir.path());
    std::uint16_t h = 0;
    // Code 2 tells a refused Create apart from a wrong result later, which gives 1.
    if (files.Create("LIST.TOP", 0, h) != 0) _exit(2);
    // 3000 bytes against a limit of 1000 means that at most a third can reach the disk.
    const std::string fresh(3000, 'n');
    std::uint16_t done = 0;
    files.Write(h, fresh.data(), static_cast<std::uint16_t>(fresh.size()), done);
    // The result of Write is not looked at, because Close has to report the earlier failure as
    // well. _exit leaves without running the exit handlers and output buffers inherited from the
    // test runner.
    _exit(files.Close(h) == dos_error::kWriteFault && done < fresh.size() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit code means something only if the child ended by itself, so that is asserted first.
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
    // The inner scope destroys the object while the handle is still open. Its destructor must drop
    // the half-written text and not put it in place as Close would.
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
  // The two texts differ in letter and in length, so an empty, cut or mixed file equals neither of
  // them.
  const std::string a(3000, 'a');
  const std::string b(4500, 'b');
  dir.Write("LIST.TOP", a);
  const pid_t writer = fork();
  if (writer == 0) {
    DosFiles files(dir.path());
    for (int i = 0; i < 300; ++i) {
      std::uint16_t h = 0;
      if (files.Create("LIST.TOP", 0, h) != 0) _exit(1);
      // Even rounds write b and odd rounds write a, so each round changes the contents; the first
      // one replaces the initial a with b.
      const std::string& text = i % 2 ? a : b;
      // Small pieces stretch the time in which a half-written file could be seen. The 3000 bytes
      // of a take 23 pieces of 128 and a last one of 56.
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
  // waitpid with WNOHANG gives 0 as long as the writer runs. The second condition forces one read
  // even if the writer is already done at the first look; the next waitpid then fails and leaves
  // status as it was.
  for (int reads = 0; waitpid(writer, &status, WNOHANG) == 0 || reads == 0; ++reads) {
    const std::string seen = dir.Read("LIST.TOP");
    if (seen != a && seen != b) ++bad;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The names in a directory, sorted.
std::vector<std::string> Names(const TempDir& dir, const std::string& sub = "") {
  // Names with a leading dot are listed too, which is how the tests notice temporaries. Sorting
  // makes the result comparable, since the directory gives its entries in no fixed order.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? dir.path() : dir.File(sub))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether this process may give a file to another user (it runs as root).
bool CanGiveFilesAway() { return geteuid() == 0; }

// Each case puts a link in door/ that leads into elsewhere/ and then tries to create through it.
// The refusal must leave the link, the target and both folders as they were. 6Ch refuses even a
// link to an ordinary file of the same owner, which 3Ch accepts in the test after this one.
TEST(DosLinks, CreatingRefusesALinkToNothingToAnotherUsersFileOrToAFolder) {
  struct Case {
    const char* what;
    const char* target;   // what the link leads to, in elsewhere/: "" for nothing
    bool foreign;         // the target is another user's
    bool openOrCreate;    // 6Ch rather than 3Ch
    const char* refusal;  // the start of why, after the link's name
  };
  for (const Case c : {Case{"3Ch, dangling link", "", false, false, "leads to "},
                       Case{"3Ch, a folder", "FOLDER", false, false, "leads to "},
                       Case{"3Ch, another user's file", "TARGET", true, false, "leads to "},
                       Case{"6Ch, dangling link", "", false, true, nullptr},
                       Case{"6Ch, link to a file", "TARGET", false, true, nullptr}}) {
    SCOPED_TRACE(c.what);
    // Only root can give a file to another user, so that single case is passed over otherwise
    // while the rest still run.
    if (c.foreign && !CanGiveFilesAway()) continue;
    TempDir dir;
    std::filesystem::create_directories(dir.File("door"));
    std::filesystem::create_directories(dir.File("elsewhere"));
    const std::string target = c.target;
    if (target == "TARGET") dir.Write("elsewhere/TARGET", "theirs");
    if (target == "FOLDER") std::filesystem::create_directories(dir.File("elsewhere/FOLDER"));
    if (c.foreign) {
      ASSERT_EQ(chown(dir.File("elsewhere/TARGET").c_str(), 65534, 65534), 0);
    }
    // An empty target becomes a link to NONE, a name that is not made, so the link dangles.
    std::filesystem::create_symlink(dir.File("elsewhere/" + (target.empty() ? std::string("NONE") : target)),
                                    dir.File("door/LIST.TOP"));
    // Taken before the call, so that a file created through the dangling link would show up as a
    // difference.
    const std::vector<std::string> before = Names(dir, "elsewhere");
    DosFiles files(dir.File("door"));
    std::uint16_t h = 0;
    const std::uint16_t error =
        c.openOrCreate ? files.OpenOrCreate("LIST.TOP", 0x42, h) : files.Create("LIST.TOP", 0, h);
    EXPECT_EQ(error, dos_error::kAccessDenied);
    // A refused call must not keep a handle in use.
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(Names(dir, "elsewhere"), before);
    if (target == "TARGET") {
      EXPECT_EQ(dir.Read("elsewhere/TARGET"), "theirs");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("door/LIST.TOP")));
    EXPECT_EQ(Names(dir, "door"), std::vector<std::string>{"LIST.TOP"});
    // The 6Ch cases carry a null refusal, so their text is not checked.
    if (c.refusal) {
      // rfind with position 0 tests for a prefix, which leaves the rest of the message free.
      EXPECT_EQ(files.LastFailure().rfind(dir.File("door/LIST.TOP") + " is a symbolic link that " + c.refusal, 0), 0u)
          << files.LastFailure();
      EXPECT_NE(files.LastFailure().find("give the door /P"), std::string::npos) << files.LastFailure();
    }
  }
}

TEST(DosLinks, CreatingThroughALinkToAFileOfItsOwnerReplacesThatFileWhole) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("door"));
  std::filesystem::create_directories(dir.File("display"));
  dir.Write("display/ORVAN.TOP", "old list");
  // 0640 differs from the 0644 a new file gets under the usual mask, so a mode that was not
  // carried over would be noticed.
  chmod(dir.File("display/ORVAN.TOP").c_str(), 0640);
  // A relative link, as a sysop makes one with ln -s.
  std::filesystem::create_symlink("../display/ORVAN.TOP", dir.File("door/LIST.TOP"));
  DosFiles files(dir.File("door"));
  std::uint16_t h = 0;
  ASSERT_EQ(files.Create("LIST.TOP", 0, h), 0) << files.LastFailure();
  // Until the close, readers see the old list, through the link too.
  std::uint16_t done = 0;
  ASSERT_EQ(files.Write(h, "new list", 8, done), 0);
  // Reading by way of the link shows that it still leads to the old file while the new text waits
  // in its temporary.
  EXPECT_EQ(dir.Read("door/LIST.TOP"), "old list");
  EXPECT_EQ(Names(dir, "door"), std::vector<std::string>{"LIST.TOP"}) << "the new text is made beside the target";
  ASSERT_EQ(files.Close(h), 0);
  EXPECT_EQ(dir.Read("display/ORVAN.TOP"), "new list");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("door/LIST.TOP"))) << "the link stays";
  EXPECT_EQ(Names(dir, "display"), std::vector<std::string>{"ORVAN.TOP"});
  struct stat st {};
  ASSERT_EQ(stat(dir.File("display/ORVAN.TOP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(files.WhyNotWritable("LIST.TOP"), "") << "the lists can be written through the link";
}

TEST(DosLinks, AGroupOfReplacementsGoesThroughLinksAndTheirLeftoversAreFoundBesideTheTargets) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("door"));
  std::filesystem::create_directories(dir.File("display"));
  dir.Write("display/ORVAN.TOP", "old plain");
  // The leftover carries the name of the target, ORVAN.TOP, and lies in the target's folder. To
  // find it, the removal has to follow the link from LIST.TOP first.
  dir.Write("display/.ORVAN.TOP.abc123", "left by a crash");
  std::filesystem::create_symlink(dir.File("display/ORVAN.TOP"), dir.File("door/LIST.TOP"));
  DosFiles files(dir.File("door"));
  files.RemoveAbandonedReplacements("LIST.TOP");
  EXPECT_EQ(Names(dir, "display"), std::vector<std::string>{"ORVAN.TOP"});
  files.BeginReplacements();
  std::uint16_t plain = 0;
  std::uint16_t colour = 0;
  ASSERT_EQ(files.Create("LIST.TOP", 0, plain), 0);
  // LIST.CLR does not exist yet, so the group mixes a replacement through a link with a file that
  // is new.
  ASSERT_EQ(files.Create("LIST.CLR", 0, colour), 0);
  std::uint16_t done = 0;
  ASSERT_EQ(files.Write(plain, "new plain", 9, done), 0);
  ASSERT_EQ(files.Write(colour, "new colour", 10, done), 0);
  ASSERT_EQ(files.Close(plain), 0);
  ASSERT_EQ(files.Close(colour), 0);
  ASSERT_EQ(files.CommitReplacements(), 0);
  EXPECT_EQ(dir.Read("display/ORVAN.TOP"), "new plain");
  EXPECT_EQ(dir.Read("door/LIST.CLR"), "new colour");
  EXPECT_EQ(Names(dir, "display"), std::vector<std::string>{"ORVAN.TOP"});
  EXPECT_EQ(Names(dir, "door"), (std::vector<std::string>{"LIST.CLR", "LIST.TOP"}));
}

TEST(DosLinks, ReadingGoesThroughALink) {
  TempDir dir;
  dir.Write("SHARED.DAT", "questions");
  std::filesystem::create_symlink(dir.File("SHARED.DAT"), dir.File("BWORVAND.DAT"));
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  ASSERT_EQ(files.Open("BWORVAND.DAT", 0x20, h), 0);
  EXPECT_EQ(ReadAll(files, h), "questions");
}

TEST(DosReplace, TheNewFileKeepsTheModeOfTheOldOneOrGetsTheDefault) {
  TempDir dir;
  // The mask belongs to the whole process, so it is put back at the end. A fixed 022 makes the
  // default predictable: 0666 without those bits is 0644.
  const mode_t oldMask = umask(022);
  // 0664 and 0606 have write bits that the mask would strip at creation, giving 0644 and 0604.
  // They pass only if the old mode is set on the new file explicitly.
  for (const mode_t mode : {0600, 0640, 0644, 0664, 0606}) {
    dir.Write("LIST.TOP", "old");
    chmod(dir.File("LIST.TOP").c_str(), mode);
    DosFiles files(dir.path());
    std::uint16_t h = 0;
    ASSERT_EQ(files.Create("LIST.TOP", 0, h), 0);
    ASSERT_EQ(files.Close(h), 0);
    struct stat st {};
    stat(dir.File("LIST.TOP").c_str(), &st);
    // The mask 07777 removes the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  ASSERT_EQ(files.Create("NEW.TOP", 0, h), 0);
  ASSERT_EQ(files.Close(h), 0);
  struct stat st {};
  stat(dir.File("NEW.TOP").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  umask(oldMask);
}

// Two files replaced as one group, as the top-ten lists are.
class DosReplaceGroup : public ::testing::Test {
 protected:
  // One test also calls this again halfway to bring both files back to their old text.
  void SetUp() override {
    dir_.Write("ONE.TOP", "old one");
    dir_.Write("TWO.CLR", "old two");
  }
  // Creates and writes both, closing each; the result of the commit.
  std::uint16_t WriteBoth(DosFiles& files) {
    // Between this call and the commit, a Close finishes a temporary without putting it in place.
    // Any error from Create or Close abandons the group, so the member that was finished earlier
    // is dropped too. Write's result is not tested here because Close reports a failed write.
    files.BeginReplacements();
    const std::pair<std::string, std::string> texts[] = {{"ONE.TOP", "new one"}, {"TWO.CLR", "new two"}};
    for (const auto& [name, text] : texts) {
      std::uint16_t h = 0;
      if (const std::uint16_t error = files.Create(name, 0, h); error != 0) {
        files.AbandonReplacements();
        return error;
      }
      std::uint16_t done = 0;
      files.Write(h, text.data(), static_cast<std::uint16_t>(text.size()), done);
      if (const std::uint16_t error = files.Close(h); error != 0) {
        files.AbandonReplacements();
        return error;
      }
    }
    return files.CommitReplacements();
  }
  // The list of names matters as much as the contents: a temporary left behind would be a third
  // entry.
  void ExpectOld() {
    EXPECT_EQ(dir_.Read("ONE.TOP"), "old one");
    EXPECT_EQ(dir_.Read("TWO.CLR"), "old two");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"ONE.TOP", "TWO.CLR"}));
  }
  TempDir dir_;
};

TEST_F(DosReplaceGroup, NothingIsReplacedBeforeTheCommitAndBothAtIt) {
  DosFiles files(dir_.path());
  files.BeginReplacements();
  std::uint16_t h = 0;
  std::uint16_t done = 0;
  ASSERT_EQ(files.Create("ONE.TOP", 0, h), 0);
  files.Write(h, "new one", 7, done);
  ASSERT_EQ(files.Close(h), 0);
  ASSERT_EQ(files.Create("TWO.CLR", 0, h), 0);
  files.Write(h, "new two", 7, done);
  ASSERT_EQ(files.Close(h), 0);
  // Both members are closed by now, yet the old text must still be there, since the group waits
  // for the commit.
  EXPECT_EQ(dir_.Read("ONE.TOP"), "old one");
  EXPECT_EQ(dir_.Read("TWO.CLR"), "old two");
  ASSERT_EQ(files.CommitReplacements(), 0);
  EXPECT_EQ(dir_.Read("ONE.TOP"), "new one");
  EXPECT_EQ(dir_.Read("TWO.CLR"), "new two");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"ONE.TOP", "TWO.CLR"}));
}

TEST_F(DosReplaceGroup, AFileThatCannotBeReplacedLeavesBothAsTheyWere) {
  // ONE.TOP has already been written and closed when Create refuses TWO.CLR, so abandoning the
  // group has to undo finished work.
  chmod(dir_.File("TWO.CLR").c_str(), 0444);
  DosFiles files(dir_.path());
  EXPECT_EQ(WriteBoth(files), dos_error::kAccessDenied);
  ExpectOld();
}

TEST_F(DosReplaceGroup, EveryFailingWriteSyncOrRenameLeavesBothAsTheyWere) {
  // A first run without a fault records the file calls, so that the loops below can make every one
  // of them fail in turn. It is declared outside the block because DosFiles holds a pointer to it.
  FaultyFileCalls counting;
  {
    DosFiles files(dir_.path());
    files.SetFileCalls(&counting);
    ASSERT_EQ(WriteBoth(files), 0);
  }
  const std::size_t calls = counting.calls().size();
  // The number is pinned so that a change in the sequence of calls is noticed here and the loops
  // keep covering all of it.
  ASSERT_EQ(calls, 6u);  // a write and a sync of each, then two renames
  // Two states of the second file, six calls and two kinds of fault make 24 runs.
  for (const bool secondIsNew : {false, true}) {
    for (std::size_t n = 1; n <= calls; ++n) {
      for (const FileFault fault : {FileFault::kNoSpace, FileFault::kIoError}) {
        SCOPED_TRACE(std::string(testing_support::FaultName(fault)) + " at call " + std::to_string(n) +
                     (secondIsNew ? ", the second file new" : ""));
        // The starting state is made anew in each run, as the counting run has replaced both
        // files.
        dir_.Write("ONE.TOP", "old one");
        if (secondIsNew) {
          std::filesystem::remove(dir_.File("TWO.CLR"));
        } else {
          dir_.Write("TWO.CLR", "old two");
        }
        FaultyFileCalls faulty(static_cast<int>(n), fault);
        DosFiles files(dir_.path());
        files.SetFileCalls(&faulty);
        EXPECT_EQ(WriteBoth(files), dos_error::kWriteFault);
        // This is hardest when call 6 fails: the first rename has then been done, and the old
        // ONE.TOP must be brought back.
        EXPECT_EQ(dir_.Read("ONE.TOP"), "old one");
        const std::vector<std::string> before =
            secondIsNew ? std::vector<std::string>{"ONE.TOP"} : std::vector<std::string>{"ONE.TOP", "TWO.CLR"};
        // When the second file was new, going back means that it must not exist at all, not that
        // it is empty.
        EXPECT_EQ(Names(dir_), before);
        if (!secondIsNew) {
          EXPECT_EQ(dir_.Read("TWO.CLR"), "old two");
        }
      }
    }
  }
}

// A file system that cannot swap two names (RENAME_EXCHANGE), whose
// `failingRename`-th plain rename fails.
class NoSwapCalls final : public platform::FileCalls {
 public:
  // The default of 0 fails no plain rename, because the counter is raised before it is compared
  // and so starts at 1.
  explicit NoSwapCalls(int failingRename = 0) : failingRename_(failingRename) {}
  int Rename(const char* from, const char* to, unsigned flags) override {
    // A rename with flags is turned down with EINVAL, as by a file system that lacks the
    // operation, and it is not counted. A plain rename picked to fail reports EIO, which does not
    // look like a missing feature.
    errno = EINVAL;
    if (flags != 0) return -1;
    errno = EIO;
    if (++renames_ == failingRename_) return -1;
    return FileCalls::Rename(from, to, flags);
  }

 private:
  int failingRename_;
  int renames_ = 0;
};

TEST_F(DosReplaceGroup, WithoutSwapsTheFilesAreReplacedOneByOne) {
  // Declared before files so that it outlives the object that is given its address.
  NoSwapCalls noSwaps;
  DosFiles files(dir_.path());
  files.SetFileCalls(&noSwaps);
  // The failed swap must lead to plain renames and not to an error from the commit.
  ASSERT_EQ(WriteBoth(files), 0);
  EXPECT_EQ(dir_.Read("ONE.TOP"), "new one");
  EXPECT_EQ(dir_.Read("TWO.CLR"), "new two");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"ONE.TOP", "TWO.CLR"}));

  // The one case a group cannot take back: the second rename fails after the first.
  SetUp();
  // The first plain rename replaces ONE.TOP and the second, for TWO.CLR, fails. Without swaps the
  // old ONE.TOP is gone by then, so the test expects one new and one old file, with the error
  // reported and no temporary left.
  NoSwapCalls secondFails(2);
  DosFiles again(dir_.path());
  again.SetFileCalls(&secondFails);
  EXPECT_EQ(WriteBoth(again), dos_error::kWriteFault);
  EXPECT_EQ(dir_.Read("ONE.TOP"), "new one");
  EXPECT_EQ(dir_.Read("TWO.CLR"), "old two");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"ONE.TOP", "TWO.CLR"}));
}

TEST_F(DosReplaceGroup, AMemberStillOpenAtTheCommitFailsTheGroup) {
  DosFiles files(dir_.path());
  files.BeginReplacements();
  std::uint16_t one = 0;
  std::uint16_t two = 0;
  std::uint16_t done = 0;
  ASSERT_EQ(files.Create("ONE.TOP", 0, one), 0);
  files.Write(one, "new one", 7, done);
  ASSERT_EQ(files.Close(one), 0);
  ASSERT_EQ(files.Create("TWO.CLR", 0, two), 0);
  files.Write(two, "new", 3, done);
  // TWO.CLR is still open, so its text may be incomplete, and the commit fails for both members,
  // the closed one included.
  EXPECT_EQ(files.CommitReplacements(), dos_error::kWriteFault);
  // The group has already failed, so this late close must report the fault too and must not put
  // the file in place.
  EXPECT_EQ(files.Close(two), dos_error::kWriteFault);
  ExpectOld();
}

TEST(DosReplace, TemporariesOfAFileLeftByACrashedProgramCanBeRemoved) {
  TempDir dir;
  dir.Write("LIST.TOP", "list");
  // A leftover is a dot, the file's name in any case, another dot and six letters or digits.
  const std::vector<std::string> abandoned = {".LIST.TOP.a1B2c3", ".list.top.ZZZZZZ"};
  // Each of these misses the pattern in one way: five characters, a hyphen, seven characters,
  // another name, no leading dot, another extension. All of them must survive.
  const std::vector<std::string> others = {".LIST.TOP.a1B2c",   ".LIST.TOP.a1-2c3", ".LIST.TOP.a1B2c3x",
                                           ".OTHER.TOP.a1B2c3", "LIST.TOP.a1B2c3",  ".LIST.CLR.a1B2c3"};
  for (const std::string& name : abandoned) dir.Write(name, "half");
  for (const std::string& name : others) dir.Write(name, "not ours");
  DosFiles files(dir.path());
  std::uint16_t writing = 0;
  ASSERT_EQ(files.Create("LIST.TOP", 0, writing), 0);  // a live replacement of this program

  files.RemoveAbandonedReplacements("LIST.TOP");
  std::vector<std::string> expected = others;
  expected.push_back("LIST.TOP");
  std::vector<std::string> names = Names(dir);
  // The expected names are the six others and LIST.TOP, seven in all; the temporary still being
  // written makes eight.
  ASSERT_EQ(names.size(), expected.size() + 1);  // and the live one's temporary
  // The live temporary has a random ending, so it is picked out by shape: the prefix has 10
  // characters and the ending 6, which makes 16. The name with the hyphen also fits that, so the
  // known others are ruled out.
  names.erase(std::find_if(names.begin(), names.end(), [&](const std::string& n) {
    return n.rfind(".LIST.TOP.", 0) == 0 && n.size() == 16 &&
           std::find(others.begin(), others.end(), n) == others.end();
  }));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  std::uint16_t done = 0;
  files.Write(writing, "new", 3, done);
  // The close succeeds only if the removal spared the temporary that this object is still writing.
  EXPECT_EQ(files.Close(writing), 0);
  EXPECT_EQ(dir.Read("LIST.TOP"), "new");
}

// Both opens are in one process and still conflict, so a lock belongs to the open and not to the
// process. Classic POSIX record locks would let the second request through.
TEST(DosLocks, ARegionLockedByOneOpenIsRefusedToAnother) {
  TempDir dir;
  DosFiles files(dir.path());
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  ASSERT_EQ(files.OpenOrCreate("LIST.LCK", 0x02, first), 0);
  // The file exists by now, so the same call opens it where the first one created it.
  ASSERT_EQ(files.OpenOrCreate("LIST.LCK", 0x02, second), 0);
  EXPECT_EQ(files.LockRegion(first, 0, 1), 0);
  EXPECT_EQ(files.LockRegion(second, 0, 1), dos_error::kLockViolation);
  EXPECT_EQ(files.UnlockRegion(first, 0, 1), 0);
  // The region that was refused a moment ago is granted once its holder has released it.
  EXPECT_EQ(files.LockRegion(second, 0, 1), 0);
}

}  // namespace

// --- 5Bh: creating only where no file is ---

// A file begun with 5Bh and `text` written to it, not closed yet: its handle.
std::uint16_t BeginNewFile(DosFiles& files, const std::string& name, const std::string& text) {
  // The checks use EXPECT because ASSERT needs a function that returns void, and this one returns
  // the handle.
  std::uint16_t h = 0;
  EXPECT_EQ(files.CreateNew(name, 0, h), 0);
  std::uint16_t done = 0;
  EXPECT_EQ(files.Write(h, text.data(), static_cast<std::uint16_t>(text.size()), done), 0);
  return h;
}

TEST(DosCreateNew, MakesAFileWholeAtItsCloseAndNeverReplacesOne) {
  TempDir dir;
  DosFiles files(dir.path());
  const std::uint16_t h = BeginNewFile(files, "NEW.TXT", "text");
  EXPECT_FALSE(dir.Exists("NEW.TXT")) << "nothing to be seen before the close";
  ASSERT_EQ(files.Close(h), 0);
  EXPECT_EQ(dir.Read("NEW.TXT"), "text");

  std::uint16_t again = 0;
  // The small letters match the existing NEW.TXT, so the name counts as taken in any case. The
  // message gives the spelling on the disk.
  EXPECT_EQ(files.CreateNew("new.txt", 0, again), dos_error::kFileExists);
  EXPECT_EQ(files.LastFailure(), dir.File("NEW.TXT") + " is there already");
  EXPECT_EQ(dir.Read("NEW.TXT"), "text");
}

TEST(DosCreateNew, AFileAnotherProgramMadeMeanwhileIsKept) {
  TempDir dir;
  DosFiles files(dir.path());
  const std::uint16_t h = BeginNewFile(files, "LIST.TXT", "mine");
  // The name was free at CreateNew and is taken before the close. Close must therefore put the
  // file in place in a way that fails if the name exists, and then remove its own temporary.
  dir.Write("LIST.TXT", "theirs");
  EXPECT_EQ(files.Close(h), dos_error::kFileExists);
  EXPECT_EQ(dir.Read("LIST.TXT"), "theirs");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "LIST.TXT") << "no temporary is left";
  }
}

// --- what the host said, for the sysop ---

TEST(DosFailures, AreToldWithTheHostPathAndTheSystemsReason) {
  TempDir dir;
  dir.Write("RO.TXT", "kept");
  chmod(dir.File("RO.TXT").c_str(), 0444);
  // ELSEWHERE is not made, so the link leads nowhere, and the message has to name both the link
  // and its target.
  std::filesystem::create_symlink(dir.File("ELSEWHERE"), dir.File("LINK.TXT"));
  DosFiles files(dir.path());
  std::uint16_t h = 0;
  EXPECT_EQ(files.Create("RO.TXT", 0, h), dos_error::kAccessDenied);
  EXPECT_EQ(files.LastFailure(), dir.File("RO.TXT") + " is read-only: it has no write permission");
  // WhyNotWritable gives the same text that a real attempt leaves in LastFailure, so a caller can
  // ask beforehand. The small letters are matched to the file on the disk here as well.
  EXPECT_EQ(files.WhyNotWritable("ro.txt"), files.LastFailure());
  EXPECT_EQ(files.Create("LINK.TXT", 0, h), dos_error::kAccessDenied);
  EXPECT_EQ(files.LastFailure().rfind(dir.File("LINK.TXT") + " is a symbolic link that leads to " +
                                          dir.File("ELSEWHERE") + ", which is not there;",
                                      0),
            0u)
      << files.LastFailure();
  EXPECT_EQ(files.WhyNotWritable("link.txt"), files.LastFailure());
  EXPECT_EQ(files.Open("MISSING.TXT", 0x40, h), dos_error::kFileNotFound);
  // Here the system's own reason is added in brackets, after the full host path.
  EXPECT_EQ(files.LastFailure(), "cannot open " + dir.File("MISSING.TXT") + " (No such file or directory)");
  EXPECT_EQ(files.Create("NOSUCH\\FILE.TXT", 0, h), dos_error::kPathNotFound);
  // The DOS path had a backslash, and the message shows it as a host path with a slash.
  EXPECT_EQ(files.LastFailure(), "the folder of " + dir.File("NOSUCH/FILE.TXT") + " is not there");
  EXPECT_EQ(files.WhyNotWritable("NOSUCH\\FILE.TXT"), files.LastFailure());
  // A file that does not exist in a folder that does is writable, which is told by an empty text.
  EXPECT_EQ(files.WhyNotWritable("FREE.TXT"), "");
}
