// A file replaced whole, as the bridge, the question tool and the door's DOS
// replace theirs: the new text or the old one, never a part, and no
// temporary left behind, whichever call fails; the replaced file's mode kept
// where asked; a new-only placement never over a file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/posix/file_replacement.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/whole_io.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ReplaceFailure;
using testing_support::FaultyFileCalls;
using testing_support::FileCall;
using testing_support::FileFault;
using testing_support::TempDir;

const std::string kOld = "the old text\r\n";
// Far longer than kOld and made of one letter, so a mix of the two texts could not pass for
// either.
const std::string kNew(10000, 'n');

TEST(ReplaceFile, PutsTheNewTextInPlaceAndLeavesNothingBeside) {
  TempDir dir;
  dir.Write("LIST.TOP", kOld);
  EXPECT_EQ(platform::ReplaceFile(dir.File("LIST.TOP"), kNew, platform::NewFileMode()), std::nullopt);
  EXPECT_EQ(dir.Read("LIST.TOP"), kNew);
  EXPECT_EQ(dir.Listing(), "LIST.TOP ");
}

TEST(ReplaceFile, ThatFailsAtAnyCallLeavesTheOldFileWholeAndNoTemporary) {
  // A run without a fault records the calls that a replacement makes. Their number bounds the loop
  // below, so a call added to ReplaceFile that goes through this interface is made to fail as
  // well.
  FaultyFileCalls counting;
  {
    TempDir dir;
    ASSERT_EQ(platform::ReplaceFile(dir.File("LIST.TOP"), kNew, platform::NewFileMode(), counting), std::nullopt);
  }
  ASSERT_GE(counting.calls().size(), 3u) << "a write, the sync and the rename";
  for (std::size_t n = 1; n <= counting.calls().size(); ++n) {
    for (const FileFault fault : {FileFault::kNoSpace, FileFault::kIoError, FileFault::kShortWrite}) {
      const FileCall call = counting.calls()[n - 1];
      // Only a write can come up short; for the sync and the rename this fault has no meaning.
      if (fault == FileFault::kShortWrite && call != FileCall::kWrite) continue;
      SCOPED_TRACE(std::string(testing_support::CallName(call)) + " " + std::to_string(n) + ": " +
                   testing_support::FaultName(fault));
      TempDir dir;
      dir.Write("LIST.TOP", kOld);
      // Calls are counted from 1 here, while the recorded list starts at 0, hence calls()[n - 1]
      // above.
      FaultyFileCalls faulty(static_cast<int>(n), fault);
      const auto failure = platform::ReplaceFile(dir.File("LIST.TOP"), kNew, platform::NewFileMode(), faulty);
      ASSERT_TRUE(failure.has_value());
      // The rename is the placing; whatever fails before it counts as a failure of the text. With
      // a write, a sync and a rename, n = 1 and n = 2 expect kText and n = 3 expects kPlace.
      EXPECT_EQ(failure->step, call == FileCall::kRename ? ReplaceFailure::Step::kPlace : ReplaceFailure::Step::kText);
      // A short write is reported as a full disk, so two of the three faults expect ENOSPC.
      EXPECT_EQ(failure->error, fault == FileFault::kIoError ? EIO : ENOSPC);
      EXPECT_EQ(dir.Read("LIST.TOP"), kOld);
      // The listing has every name followed by a space, so a temporary left behind would show up
      // here.
      EXPECT_EQ(dir.Listing(), "LIST.TOP ");
    }
  }
}

// With its folder missing, the replacement stops before a byte of text is written, and the error
// of that first step is passed on.
TEST(ReplaceFile, WithoutAFolderFailsAtTheTemporary) {
  TempDir dir;
  const auto failure = platform::ReplaceFile(dir.File("missing/LIST.TOP"), kNew, platform::NewFileMode());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, ReplaceFailure::Step::kTemporary);
  EXPECT_EQ(failure->error, ENOENT);
}

TEST(ReplaceFile, GivesTheModeAskedForAndModeToKeepIsTheReplacedFilesOwn) {
  TempDir dir;
  dir.Write("KEPT.DAT", kOld);
  ASSERT_EQ(chmod(dir.File("KEPT.DAT").c_str(), 0640), 0);
  EXPECT_EQ(platform::ModeToKeep(dir.File("KEPT.DAT")), 0640u);
  ASSERT_EQ(platform::ReplaceFile(dir.File("KEPT.DAT"), kNew, platform::ModeToKeep(dir.File("KEPT.DAT"))),
            std::nullopt);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("KEPT.DAT").c_str(), &st), 0);
  // The mask drops the bits that tell the kind of file, leaving only the mode to compare.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A name that is no file yet, or a link: the mode of a new file.
  EXPECT_EQ(platform::ModeToKeep(dir.File("NEW.DAT")), platform::NewFileMode());
  // The link leads to a file of mode 0640, so a ModeToKeep that followed it would answer 0640.
  ASSERT_EQ(symlink("KEPT.DAT", dir.File("LINK.DAT").c_str()), 0);
  EXPECT_EQ(platform::ModeToKeep(dir.File("LINK.DAT")), platform::NewFileMode());
}

// The order is fixed: write through Fd(), Finish(), then place. PlaceNew() refuses when the name
// is taken at that moment, not when the replacement was begun.
TEST(FileReplacement, PlacedNewOnlyNeverTakesTheNameOfAFile) {
  TempDir dir;
  platform::FileReplacement first(dir.File("KEPT.BBS"), platform::NewFileMode());
  ASSERT_TRUE(first.Made());
  ASSERT_TRUE(platform::WriteAll(first.Fd(), kNew));
  ASSERT_TRUE(first.Finish());
  dir.Write("KEPT.BBS", kOld);  // made by another program meanwhile
  EXPECT_FALSE(first.PlaceNew());
  // Read straight after PlaceNew(), before another call can change errno.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dir.Read("KEPT.BBS"), kOld);
  // The first replacement is still alive here, so its temporary must have gone with the failed
  // placing and not only with the destructor.
  EXPECT_EQ(dir.Listing(), "KEPT.BBS ");

  platform::FileReplacement second(dir.File("OTHER.BBS"), platform::NewFileMode());
  ASSERT_TRUE(platform::WriteAll(second.Fd(), kNew));
  ASSERT_TRUE(second.Finish());
  EXPECT_TRUE(second.PlaceNew());
  EXPECT_EQ(dir.Read("OTHER.BBS"), kNew);
  EXPECT_EQ(dir.Listing(), "KEPT.BBS OTHER.BBS ");
}

TEST(FileReplacement, ThatGoesUnplacedTakesItsTemporaryWithIt) {
  TempDir dir;
  dir.Write("LIST.TOP", kOld);
  {
    platform::FileReplacement dropped(dir.File("LIST.TOP"), platform::NewFileMode());
    ASSERT_TRUE(platform::WriteAll(dropped.Fd(), kNew));
    // After the move only the new object answers for the temporary. Both go at the end of this
    // block, without being placed, and the old file must come through untouched.
    platform::FileReplacement moved = std::move(dropped);
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): what a move leaves is the point
    EXPECT_FALSE(dropped.Made());
    // The temporary's name is made for LIST.TOP but asked about in small letters: the match
    // ignores letter case.
    EXPECT_TRUE(platform::IsTemporaryOf(platform::NameOf(moved.Temporary()), "list.top"));
  }
  EXPECT_EQ(dir.Read("LIST.TOP"), kOld);
  EXPECT_EQ(dir.Listing(), "LIST.TOP ");
}

TEST(UniqueFd, ClosesWhatItOwnsOnceAndHandsItOnByMoving) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::UniqueFd reader(fds[0]);
  {
    platform::UniqueFd writer(fds[1]);
    platform::UniqueFd taken = std::move(writer);
    EXPECT_FALSE(writer.Valid());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_EQ(taken.Get(), fds[1]);
  }
  char byte = 0;
  // A pipe gives end of file only once its last writing end is closed. If the moved descriptor
  // were still open, this read would wait for ever instead of returning 0.
  EXPECT_EQ(read(reader.Get(), &byte, 1), 0) << "the writing end was closed: end of file";
  const int released = reader.Release();
  EXPECT_FALSE(reader.Valid());
  // Closing succeeds only on an open descriptor, which shows that Release() gave up the ownership
  // without closing.
  EXPECT_EQ(close(released), 0) << "released, not closed";
}

}  // namespace
