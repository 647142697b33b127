/*
 * Checks the DOS-style text files against a real folder: the open modes, the reading and writing
 * of lines, and the error codes. Each test gets a temporary folder and a machine that takes it as
 * its disk, then calls the file functions as a program would. The functions report through their
 * results and through the shared OpenMode and LastDosError, so the order of calls matters. Written
 * files are also looked at from outside, both while still open and after the close.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "shfile/shfile.h"
#include "tests/support/case_names.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

class SharedFileTest : public ::testing::Test {
 protected:
  SharedFileTest() : machine_(platform::Machine::ForTest(dir_.path())), current_(*machine_) {
    // These two are not members of the fixture, so every test puts them at a known start.
    OpenMode = 0x02;
    LastDosError = 0;
  }

  // Bytes of the replacement the door is writing, which DOS holds beside the target.
  std::string PendingBytes(const std::string& name) const {
    DIR* d = opendir(dir_.path().c_str());
    std::string found;
    while (dirent* e = readdir(d)) {
      const std::string entry = e->d_name;
      // The replacement's name is the target's between dots with something after it, as in
      // ".OUT128.TXT." and more. rfind from 0 matches only at the start of the entry.
      if (entry.rfind("." + name + ".", 0) == 0) found = entry;
    }
    closedir(d);
    return found.empty() ? std::string("<none>") : dir_.Read(found);
  }

  // The order counts: the machine is built on the folder's path and the scope on the machine, and
  // they are destroyed in reverse.
  TempDir dir_;
  std::unique_ptr<platform::Machine> machine_;
  platform::ScopedMachine current_;
};

struct ShareCase {
  const char* what;
  std::uint8_t kind;
  std::uint8_t dosMajor;
  std::uint8_t expected;
};

class SetShareModeTest : public SharedFileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(SetShareModeTest, GivesTheModeOfItsVersionTable) {
  machine_->dosMajor = GetParam().dosMajor;
  // No known kind gives 0x77, so finding it afterwards shows that an unknown kind left the mode
  // alone.
  OpenMode = 0x77;
  SetShareMode(GetParam().kind);
  EXPECT_EQ(OpenMode, GetParam().expected);
}

// From DOS 3 on the high digit carries the sharing and the low one the access. DOS 2 keeps the
// access alone: ReadOnlyDenyWrite is 0x20 on DOS 5 and 0x00 on DOS 2.
INSTANTIATE_TEST_SUITE_P(Kinds, SetShareModeTest,
                         ::testing::Values(ShareCase{"ReadOnlyDenyWrite, DOS 5", ReadOnlyDenyWrite, 5, 0x20},
                                           ShareCase{"WriteOnlyDenyAll, DOS 3", WriteOnlyDenyAll, 3, 0x11},
                                           ShareCase{"ReadWriteCompat, DOS 5", ReadWriteCompat, 5, 0x02},
                                           ShareCase{"ReadOnlyDenyNone, DOS 4", ReadOnlyDenyNone, 4, 0x40},
                                           ShareCase{"WriteOnlyDenyNone, DOS 3", WriteOnlyDenyNone, 3, 0x41},
                                           ShareCase{"ReadWriteDenyNone, DOS 5", ReadWriteDenyNone, 5, 0x42},
                                           ShareCase{"ReadOnlyDenyWrite, DOS 2", ReadOnlyDenyWrite, 2, 0x00},
                                           ShareCase{"WriteOnlyDenyAll, DOS 2", WriteOnlyDenyAll, 2, 0x01},
                                           ShareCase{"ReadWriteCompat, DOS 2", ReadWriteCompat, 2, 0x02},
                                           ShareCase{"ReadWriteDenyNone, DOS 2", ReadWriteDenyNone, 2, 0x02},
                                           ShareCase{"unknown kind, DOS 5", 9, 5, 0x77},
                                           ShareCase{"unknown kind, DOS 2", 9, 2, 0x77}),
                         testing_support::NameByWhat());

TEST_F(SharedFileTest, OpenModeIsCompatibilityAfterEveryOpenAndClose) {
  dir_.Write("THERE.TXT", "x\r\n");
  SharedFile f;
  AssignShared(f, "THERE.TXT");
  SetShareMode(ReadOnlyDenyNone);
  EXPECT_EQ(TextReset(f), 0);
  EXPECT_EQ(OpenMode, 0x02);
  // The mode is changed again while the file is open, so the next check shows that closing resets
  // it too. The failed opens below must do the same, with DOS errors 2 for a missing file and 3
  // for a missing folder.
  SetShareMode(ReadOnlyDenyNone);
  TextClose(f);
  EXPECT_EQ(OpenMode, 0x02);

  SharedFile missing;
  AssignShared(missing, "MISSING.TXT");
  SetShareMode(ReadOnlyDenyNone);
  EXPECT_EQ(TextReset(missing), 2);
  EXPECT_EQ(OpenMode, 0x02);
  EXPECT_EQ(missing.state, SharedState::Closed);

  SharedFile noDir;
  AssignShared(noDir, "NODIR\\X.TXT");
  SetShareMode(ReadOnlyDenyNone);
  EXPECT_EQ(TextRewrite(noDir), 3);
  EXPECT_EQ(OpenMode, 0x02);
}

TEST_F(SharedFileTest, ReadingFollowsDosTextRules) {
  // The last literal is split after \x1a because the "af" of "after" would otherwise be read as
  // more hex digits.
  dir_.Write("LINES.TXT", std::string("short\r\n") + std::string(300, 'a') + "\r\n" + "next\rlf\nonly\n\r\nline\r\n" +
                              "last\x1a"
                              "after the end\r\n");
  SharedFile f;
  AssignShared(f, "lines.txt");  // any letter case finds the file
  ASSERT_EQ(TextReset(f), 0);
  Text255 line;
  TextReadLn(f, line);
  EXPECT_EQ(line.View(), "short");
  CountedString<10> cut;
  TextReadLn(f, cut);
  EXPECT_EQ(cut.View(), std::string(10, 'a'));  // the rest of the long line is skipped
  TextReadLn(f, line);
  EXPECT_EQ(line.View(), "next");  // a CR alone ends a line
  // A LF alone ends a line too, as Unix editors write them; LF then CR LF is
  // two line ends with an empty line between.
  for (std::string_view expected : {"lf", "only", "", "line"}) {
    TextReadLn(f, line);
    EXPECT_EQ(line.View(), expected);
  }
  EXPECT_FALSE(TextEof(f));
  TextReadLn(f, line);
  EXPECT_EQ(line.View(), "last");
  EXPECT_TRUE(TextEof(f));  // Ctrl-Z ends the file
  // A read at the end empties the line; it does not leave "last" in it.
  TextReadLn(f, line);
  EXPECT_TRUE(line.Empty());
  TextClose(f);
}

TEST_F(SharedFileTest, WrittenBytesReachDosOnlyWhenTheBufferFillsOrAtClose) {
  for (std::size_t count : {127u, 128u, 129u}) {
    SCOPED_TRACE(count);
    const std::string name = "OUT" + std::to_string(count) + ".TXT";
    SharedFile f;
    AssignShared(f, name);
    ASSERT_EQ(TextRewrite(f), 0);
    TextWrite(f, std::string(count, 'z'));
    const std::string pending = PendingBytes(name);
    EXPECT_EQ(pending.size(), count >= 128 ? 128u : 0u);
    EXPECT_FALSE(dir_.Exists(name));  // the new file appears whole, at close
    TextClose(f);
    EXPECT_EQ(dir_.Read(name), std::string(count, 'z'));
  }
}

TEST_F(SharedFileTest, LinesAreWrittenWithCrLfAndNoEndMark) {
  SharedFile f;
  AssignShared(f, "LIST.TXT");
  ASSERT_EQ(TextRewrite(f), 0);
  TextWriteLn(f, "one");
  TextWriteLn(f, "two");
  TextClose(f);
  EXPECT_EQ(dir_.Read("LIST.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(f.state, SharedState::Closed);
}

TEST_F(SharedFileTest, AReadOnlyFileIsReadAndNeverWritten) {
  dir_.Write("RO.TXT", "x\r\n");
  chmod(dir_.File("RO.TXT").c_str(), 0444);
  for (const std::uint8_t dosMajor : {5, 2}) {
    SCOPED_TRACE(dosMajor);
    machine_->dosMajor = dosMajor;
    SharedFile f;
    AssignShared(f, "RO.TXT");
    ASSERT_EQ(TextReset(f), 0);  // reading asks for no more than reading
    EXPECT_EQ(OpenMode, 0x02);
    Text255 line;
    TextReadLn(f, line);
    EXPECT_EQ(line.View(), "x");
    // This writes by the handle, past the text functions, so the refusal (5, access denied) has to
    // come from the open file itself.
    DosWrite(f.handle, reinterpret_cast<const std::uint8_t*>("y"), 1);
    EXPECT_EQ(LastDosError, 5);
    TextClose(f);
    // Putting a new file in place of an old one needs permission on the folder only, so the file's
    // own mode has to be respected separately.
    EXPECT_EQ(TextRewrite(f), 5);
    EXPECT_EQ(dir_.Read("RO.TXT"), "x\r\n");
  }
}

TEST_F(SharedFileTest, StandardHandlesAreNeverClosed) {
  for (std::uint16_t handle = 0; handle <= 4; ++handle) {
    // 99 is no expected result, so a 0 afterwards was set by DosClose. Handles 0 to 4 are the ones
    // DOS opens for every program.
    LastDosError = 99;
    DosClose(handle);
    EXPECT_EQ(LastDosError, 0);
  }
  DosClose(17);  // a handle nobody opened
  EXPECT_EQ(LastDosError, 6);
}

TEST_F(SharedFileTest, OpeningAnOpenFileClosesItFirst) {
  SharedFile f;
  AssignShared(f, "TWICE.TXT");
  ASSERT_EQ(TextRewrite(f), 0);
  TextWrite(f, "first");
  // The text is still in the buffer here. Only a proper close brings it to the file under its
  // name, where the reset can find it.
  ASSERT_EQ(TextReset(f), 0);  // closes the written file, then reads it
  Text255 line;
  TextReadLn(f, line);
  EXPECT_EQ(line.View(), "first");
  TextClose(f);
  // A count of 0 shows that the first handle was given back as well when the file was opened
  // again.
  EXPECT_EQ(machine_->files().OpenCount(), 0);
}

}  // namespace
