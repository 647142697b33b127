// A whole run of the door in-process, on a test machine in a fresh directory:
// the question file, the command line, the sysop's keys, and what the local
// screen showed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

struct Question {
  std::string line1;
  std::string line2;
  std::string answers[4];
  char right = '1';
};

// The 247 bytes of one question record.
std::string QuestionRecordBytes(const Question& q);
// `count` distinct questions whose right answer is "1".."4" in turn.
std::vector<Question> SampleQuestions(int count);

class DoorRun {
 public:
  explicit DoorRun(int hour = 12, int minute = 0, int second = 0);

  TempDir& dir() { return dir_; }
  platform::Machine& machine() { return *machine_; }
  platform::ConsoleModel& console() { return machine_->console(); }

  void WriteQuestions(const std::vector<Question>& questions, std::string trailing = {});

  // Keys the sysop types at each answer prompt, in order: a character, or 0
  // to let the question time out.  After the list the door gets no answers.
  void AnswerPrompts(std::string keys);
  // Called at every wait of the door, for tests that act on their own.
  void OnIdle(std::function<void()> hook) { extraHook_ = std::move(hook); }

  int Run(std::vector<std::string> arguments = {});

  // Everything the door wrote through DOS to the local screen, escape
  // sequences included.
  const std::string& LocalTranscript() const { return transcript_; }
  int Count(const std::string& text) const;
  int PromptsShown() const;
  std::string ScreenRow(int row) const { return machine_->console().RowText(row - 1); }
  // Row `row` of the screen just before the door's output first reached it
  // (the start-up reports are there).
  std::string FirstScreenRow(int row) const {
    return firstScreen_.substr(static_cast<std::size_t>(row - 1) * platform::ConsoleModel::kColumns,
                               platform::ConsoleModel::kColumns);
  }
  // Ran after the door's exit procedure, as the runtime's termination would.
  int runtimeExitRuns() const;
  std::uint8_t attrAtRuntimeExit() const;
  std::string statusRowAtRuntimeExit() const;

 private:
  void OnWait();

  TempDir dir_;
  std::unique_ptr<platform::Machine> machine_;
  std::string transcript_;
  // The 25 rows of 80 characters one after the other.
  std::string firstScreen_ = std::string(platform::ConsoleModel::kRows * platform::ConsoleModel::kColumns, ' ');
  std::string answers_;
  std::size_t answered_ = 0;
  std::function<void()> extraHook_;
};

}  // namespace testing_support
