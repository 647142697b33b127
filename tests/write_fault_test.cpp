// A winner's entry with each write, sync and rename of it failing in turn,
// as a full disk, a failing disk, or a disk that fills half way through a
// write would: the lists stay as they were, byte for byte and agreeing, the
// caller's screen is as always, the sysop's journal names the lost winner,
// and no temporary is left behind.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_files.h"
#include "tests/support/file_faults.h"
#include "tests/support/journal_capture.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/topten_fixture.h"

namespace {

using testing_support::CallName;
using testing_support::DefaultEntries;
using testing_support::Entry;
using testing_support::FaultName;
using testing_support::FaultyFileCalls;
using testing_support::FileCall;
using testing_support::FileFault;
using testing_support::kDefault;
using testing_support::kEnterPromptRow;
using testing_support::PlainList;
using testing_support::SplitCrLf;
using testing_support::TellsOfUnsavedWinner;
using testing_support::TopTenFixture;

struct Board {
  std::string what;
  std::optional<std::string> plain;   // none: no such file
  std::optional<std::string> colour;  // none: no such file
};

std::vector<std::string> WithDefaults(std::vector<std::string> head) {
  head.resize(10, kDefault);
  return head;
}

// A colour list file of the same texts as a plain one.
std::string ColourOf(const std::string& plain) {
  std::string colour;
  for (const std::string& text : SplitCrLf(plain)) colour += "\x1b[33;40;1m" + text + "\x1b[0;40m\r\n";
  return colour;
}

class WriteFaults : public TopTenFixture {
 protected:
  void LayOut(const Board& board) {
    for (const auto& file : std::filesystem::directory_iterator(directory_)) std::filesystem::remove(file.path());
    if (board.plain) WriteFile("BWORVAND.TOP", *board.plain);
    if (board.colour) WriteFile("BWORVAND.CLR", *board.colour);
  }

  // A caller's visit from the start review on, with a game of 15 right out
  // of 20 and the entry, its file calls going to `calls`: what the sysop's
  // journal got.
  std::string Visit(platform::FileCalls* calls) {
    StartMachine();
    AnswerPrompts("\r\r");
    ShowTopTen(false);
    machine().files().SetFileCalls(calls);
    ClearScreen();
    GameScore.rightCount = 15;
    GameScore.wrongCount = 5;
    testing_support::StderrCapture journal;
    EnterTopTen();
    return testing_support::JournalWithoutStamps(journal.Text());
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(directory_)) {
      names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The texts of the colour list file, which must all be framed.
  std::vector<std::string> ColourTexts() const { return testing_support::ColourListTexts(Colour()); }
};

TEST_F(WriteFaults, EveryFailingCallOfAWinnersEntryLeavesTheListsAsTheyWereAndTellsTheSysop) {
  const std::vector<std::string> oldEntries = WithDefaults({Entry(50, "old one"), Entry(40, "old two")});
  const std::string oldPlain = PlainList(oldEntries);
  const std::vector<Board> boards = {
      {"both lists", oldPlain, ColourOf(oldPlain)},
      {"no colour list yet", oldPlain, std::nullopt},
      {"a new board", std::nullopt, std::nullopt},
  };
  const std::string winner = Entry(75, "jane doe");

  for (const Board& board : boards) {
    SCOPED_TRACE(board.what);
    const std::vector<std::string> shownBefore = board.plain ? oldEntries : DefaultEntries();
    std::vector<std::string> entered = shownBefore;  // the list with the winner, as written
    entered.insert(entered.begin(), winner);
    entered.resize(10);

    LayOut(board);
    FaultyFileCalls counting;
    const std::string entry = Visit(&counting);
    ASSERT_EQ(entry.rfind("winner: ", 0), 0u) << entry;
    ASSERT_EQ(Plain(), PlainList(entered));
    const std::vector<FileCall> calls = counting.calls();
    // Each list's writes end with its sync; the renames come after both.
    const auto firstSync = std::find(calls.begin(), calls.end(), FileCall::kSync);
    ASSERT_NE(firstSync, calls.end());
    const auto secondSync = std::find(firstSync + 1, calls.end(), FileCall::kSync);
    ASSERT_NE(secondSync, calls.end());
    ASSERT_EQ(std::vector<FileCall>(secondSync + 1, calls.end()),
              (std::vector<FileCall>{FileCall::kRename, FileCall::kRename}));
    ASSERT_GE(firstSync - calls.begin(), 4);  // the plain list is more than one buffer

    // Whichever file a call belongs to, the plain list's name stands for the commit.
    auto fileOf = [&](std::size_t n) {
      const auto at = calls.begin() + static_cast<long>(n - 1);
      return at > firstSync && at <= secondSync ? std::string("BWORVAND.CLR") : std::string("BWORVAND.TOP");
    };
    // A new board's start review made both lists, holding the default list.
    const std::string plainBefore = board.plain.value_or(PlainList(DefaultEntries()));
    const bool colourBefore = board.colour || !board.plain;
    std::vector<std::string> namesBefore = {"BWORVAND.LCK", "BWORVAND.TOP"};
    if (colourBefore) namesBefore.insert(namesBefore.begin(), "BWORVAND.CLR");

    for (std::size_t n = 1; n <= calls.size(); ++n) {
      std::vector<FileFault> faults = {FileFault::kNoSpace, FileFault::kIoError};
      if (calls[n - 1] == FileCall::kWrite) faults.push_back(FileFault::kShortWrite);
      for (const FileFault fault : faults) {
        SCOPED_TRACE(std::string(FaultName(fault)) + " at call " + std::to_string(n) + ", a " + CallName(calls[n - 1]) +
                     " of " + fileOf(n));
        LayOut(board);
        FaultyFileCalls faulty(static_cast<int>(n), fault);
        const std::string journal = Visit(&faulty);

        EXPECT_EQ(ReadFile("BWORVAND.TOP"), plainBefore);
        if (board.colour) {
          EXPECT_EQ(ReadFile("BWORVAND.CLR"), board.colour);
        }
        if (colourBefore) {
          EXPECT_EQ(ColourTexts(), SplitCrLf(Plain()));
        }
        EXPECT_TRUE(TellsOfUnsavedWinner(journal, fileOf(n), platform::dos_error::kWriteFault, winner));
        EXPECT_EQ(Names(), namesBefore);

        // The list is read back and shown as it stands.
        const std::vector<std::string> screen = Screen();
        EXPECT_EQ(screen[0], "CONGRATULATIONS... You have entered the TOP TEN WINNERS!");
        EXPECT_EQ(std::vector<std::string>(screen.begin() + 4, screen.begin() + 14), shownBefore);
        EXPECT_EQ(screen[15], kEnterPromptRow);
      }
    }

    // A write the system takes in two pieces is no failure at all.
    for (std::size_t n = 1; n <= calls.size(); ++n) {
      if (calls[n - 1] != FileCall::kWrite) continue;
      SCOPED_TRACE("a write taken in two pieces at call " + std::to_string(n));
      LayOut(board);
      FaultyFileCalls faulty(static_cast<int>(n), FileFault::kShortComplete);
      EXPECT_EQ(Visit(&faulty).rfind("winner: ", 0), 0u);
      EXPECT_EQ(Plain(), PlainList(entered));
      EXPECT_EQ(ColourTexts(), SplitCrLf(Plain()));
    }
  }
}

}  // namespace
