// A door on a test machine in a fresh directory, ready for the top-ten
// procedures: bulletin names bound as the start-up binds them, a caller name,
// and helpers to write and read the list files and the screen.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/records.h"
#include "door/door.h"
#include "platform/hw/clock.h"
#include "platform/pc/error_text.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "shfile/shfile.h"
#include "tests/support/temp_dir.h"
#include "topten/topten.h"

namespace testing_support {

inline const std::string kTitle(kTitleLine);
inline const std::string kHeading(kTopTenHeading);
inline const std::string kDefault(kDefaultTopTenEntry);
// The review's two prompts as their screen rows show them.
inline const std::string kAnsiPromptRow = "     Do you want ANSI/GRAPHICS? [y/n]";
inline const std::string kEnterPromptRow = "     Press your ENTER key to continue";

// The door's records as the start-up leaves them for a board without /P.
inline void ResetDoorRecords(std::string_view callerName = "JANE DOE") {
  LoadProgram();
  ClearTopTenList();
  CallerInfo.bulletinMode = false;
  CallerInfo.bulletinBaseName.Assign("BWORVAND");
  CallerInfo.bulletinExtension.Assign(".TOP");
  CallerInfo.titleLine.Assign(kTitleLine);
  CallerInfo.callerName.Assign(callerName);
  AssignShared(TopTenFile, "BWORVAND.TOP");
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A plain list file as the door writes it, from its ten entry lines.
inline std::string PlainList(const std::vector<std::string>& entries) {
  std::vector<std::string> lines = {kTitle, kHeading};
  lines.insert(lines.end(), entries.begin(), entries.end());
  return JoinLines(lines);
}

inline std::vector<std::string> DefaultEntries() { return std::vector<std::string>(10, kDefault); }

// An entry line the door would write today (the test clock's date).
inline std::string Entry(int percentage, const std::string& name, const std::string& date = "12-22-26") {
  std::string pct = std::to_string(percentage);
  std::string line = std::string(3 - std::min<std::size_t>(3, pct.size()), ' ') + pct + "% ";
  std::string upper = name.substr(0, 25);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  line += std::string(30 - upper.size(), '.') + upper + ".." + date;
  return line;
}

// Whether `journal` (without stamps) is the one line that tells of a winner
// the door could not save in the lists BWORVAND.TOP and BWORVAND.CLR: DOS
// error `error` on `failedFile`, what the host said (`why`, when given; some
// reason in any case), and the entry to put in by hand.
inline ::testing::AssertionResult TellsOfUnsavedWinner(const std::string& journal, const std::string& failedFile,
                                                       int error, const std::string& entry,
                                                       const std::string& why = "") {
  const std::string cause =
      ", in BWORVAND.TOP and BWORVAND.CLR: " + platform::ErrorText(static_cast<std::uint16_t>(error)) + " on " +
      failedFile + ": ";
  const std::string end = "; the entry, to put in by hand: " + entry + "\n";
  const std::size_t at = journal.find(cause);
  if (std::count(journal.begin(), journal.end(), '\n') != 1 || journal.rfind("winner not saved: ", 0) != 0 ||
      at == std::string::npos || journal.size() < end.size() ||
      journal.compare(journal.size() - end.size(), end.size(), end) != 0) {
    return ::testing::AssertionFailure() << "not the line of a winner not saved (" << cause << "..." << end
                                         << "): " << journal;
  }
  const std::string told = journal.substr(at + cause.size(), journal.size() - end.size() - at - cause.size());
  if (told.empty() || (!why.empty() && told != why)) {
    return ::testing::AssertionFailure() << "the host's reason is \"" << told << "\", not \"" << why << "\"";
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A colour list file's line: ESC "[", a colour 31 to 37, ";40;1m", the text,
// ESC "[0;40m".  False for any other shape.
inline bool Unframe(const std::string& line, int& colour, std::string& text) {
  const std::string head = "\x1b[";
  const std::string middle = ";40;1m";
  const std::string tail = "\x1b[0;40m";
  if (line.size() < head.size() + 2 + middle.size() + tail.size()) return false;
  if (line.compare(0, head.size(), head) != 0 || line[2] != '3' || line[3] < '1' || line[3] > '7') return false;
  if (line.compare(4, middle.size(), middle) != 0) return false;
  if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return false;
  colour = 30 + (line[3] - '0');
  const std::size_t start = 4 + middle.size();
  text = line.substr(start, line.size() - tail.size() - start);
  return true;
}

// The texts of a colour list file, each of whose lines must be framed.
inline std::vector<std::string> ColourListTexts(const std::string& colour) {
  std::vector<std::string> texts;
  for (const std::string& line : SplitCrLf(colour)) {
    int number = 0;
    std::string text;
    EXPECT_TRUE(Unframe(line, number, text)) << line;
    texts.push_back(text);
  }
  return texts;
}

class TopTenFixture : public ::testing::Test {
 protected:
  void SetUp() override { StartMachine(); }

  void TearDown() override {
    scoped_.reset();
    machine_.reset();
  }

  // A fresh machine (and fresh door records) whose clock shows the given time.
  void StartMachine(platform::CivilDate date = {2026, 12, 22}, int hour = 12, int minute = 0, int second = 0) {
    scoped_.reset();
    machine_ = platform::Machine::ForTest(directory_, date, hour, minute, second);
    scoped_ = std::make_unique<platform::ScopedMachine>(*machine_);
    machine_->random().Seed(1);
    ResetDoorRecords();
  }

  platform::Machine& machine() { return *machine_; }
  std::string HostPath(const std::string& name) const { return tempDir_.File(name); }

  void WriteFile(const std::string& name, const std::string& bytes) { tempDir_.Write(name, bytes); }
  // Empty when the file does not exist.
  std::optional<std::string> ReadFile(const std::string& name) const {
    if (!tempDir_.Exists(name)) return std::nullopt;
    return tempDir_.Read(name);
  }
  std::string Plain() const { return ReadFile("BWORVAND.TOP").value_or("<missing>"); }
  std::string Colour() const { return ReadFile("BWORVAND.CLR").value_or("<missing>"); }

  double SecondsSinceStart() const {
    return static_cast<double>(machine_->clock().Now() - startMicros_) / platform::kMicrosPerSecond;
  }
  void MarkTime() { startMicros_ = machine_->clock().Now(); }

  // The screen's 25 rows without trailing blanks.
  std::vector<std::string> Screen() const {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::ConsoleModel::kRows; ++r) {
      std::string row = machine_->console().RowText(r);
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
    }
    return rows;
  }
  std::string ScreenText() const {
    std::string text;
    for (const std::string& row : Screen()) text += row + "\n";
    return text;
  }
  void ClearScreen() { machine_->console().ClearWindow(); }

  // Types the next of `keys` whenever the door waits at a prompt with no key
  // pending; keys typed before a prompt is written are not what this tests.
  void AnswerPrompts(std::string keys) {
    pendingKeys_.assign(keys.begin(), keys.end());
    machine_->SetIdleHook([this] {
      platform::ConsoleModel& console = machine_->console();
      if (pendingKeys_.empty() || console.KeyWaiting()) return;
      const std::string row = console.RowText(console.CursorRow());
      if (row.find("[y/n]") == std::string::npos && row.find("ENTER key") == std::string::npos) return;
      console.PushKey(static_cast<std::uint8_t>(pendingKeys_.front()));
      pendingKeys_.pop_front();
    });
  }

  TempDir tempDir_;
  const std::string directory_ = tempDir_.path();
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<platform::ScopedMachine> scoped_;
  std::deque<char> pendingKeys_;
  platform::MicroTime startMicros_ = 0;
};

}  // namespace testing_support
