/*
 * Runs the whole door in-process on a test machine and records what it did. The question file and
 * the answer keys are set up first, then Run hands the machine to the program runner. While the
 * door runs, the machine calls back for every byte written through DOS, which builds the
 * transcript, and at every wait, where the prompts in that transcript decide whether the next key
 * is typed. What the exit callback saw is kept in a file-wide record that the accessors read
 * afterwards.
 */
#include "tests/support/door_run.h"

#include "door/door.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "tests/support/door_texts.h"
#include "tests/support/text.h"

namespace testing_support {

namespace {

struct RuntimeExitRecord {
  int runs = 0;
  std::uint8_t attr = 0;
  std::string statusRow;
};
// Shared by every DoorRun, since the exit callback is a plain function with no object to write to:
// read one run's results before starting another.
RuntimeExitRecord g_runtimeExit;

void RuntimeExit() {
  ++g_runtimeExit.runs;
  g_runtimeExit.attr = platform::crt::TextAttr();
  g_runtimeExit.statusRow = platform::CurrentMachine().console().RowText(24);
}

// A length byte, then the text padded with zeros to `slot`: "Answer 1 of 1" in a slot of 30 gives
// 13, the text and 17 zeros. The text must fit the slot.
void AppendCounted(std::string& out, const std::string& text, std::size_t slot) {
  out.push_back(static_cast<char>(text.size()));
  std::string field = text;
  field.resize(slot, '\0');
  out += field;
}

}  // namespace

// 61 + 61 + 4 * 31 + 1 = 247 bytes.
std::string QuestionRecordBytes(const Question& q) {
  std::string out;
  AppendCounted(out, q.line1, 60);
  AppendCounted(out, q.line2, 60);
  for (const std::string& a : q.answers) AppendCounted(out, a, 30);
  out.push_back(q.right);
  return out;
}

std::vector<Question> SampleQuestions(int count) {
  std::vector<Question> questions;
  for (int i = 0; i < count; ++i) {
    Question q;
    q.line1 = "Question number ";
    q.line1 += std::to_string(i + 1);
    q.line1 += '?';
    q.line2 = std::string(1, '\\');  // the "not shown" mark
    for (int k = 0; k < 4; ++k) {
      q.answers[k] = "Answer ";
      q.answers[k] += std::to_string(k + 1);
      q.answers[k] += " of ";
      q.answers[k] += std::to_string(i + 1);
    }
    q.right = static_cast<char>('1' + i % 4);
    questions.push_back(q);
  }
  return questions;
}

DoorRun::DoorRun(int hour, int minute, int second)
    : machine_(platform::Machine::ForTest(dir_.path(), {2026, 12, 22}, hour, minute, second)) {
  machine_->console().SetDosOutputObserver([this](std::uint8_t ch) {
    // An empty transcript marks the first byte, so the copy must come before the push below.
    if (transcript_.empty()) {
      const platform::ConsoleModel& screen = machine_->console();
      std::size_t cell = 0;
      for (int row = 0; row < platform::ConsoleModel::kRows; ++row) {
        for (int column = 0; column < platform::ConsoleModel::kColumns; ++column) {
          firstScreen_[cell++] = static_cast<char>(screen.At(row, column).ch);
        }
      }
    }
    transcript_.push_back(static_cast<char>(ch));
  });
  machine_->SetIdleHook([this] { OnWait(); });
}

void DoorRun::WriteQuestions(const std::vector<Question>& questions, std::string trailing) {
  std::string bytes;
  for (const Question& q : questions) bytes += QuestionRecordBytes(q);
  dir_.Write("BWORVAND.DAT", bytes + trailing);
}

void DoorRun::AnswerPrompts(std::string keys) { answers_ = std::move(keys); }

int DoorRun::Count(const std::string& text) const { return static_cast<int>(Occurrences(transcript_, text)); }

int DoorRun::PromptsShown() const { return Count(kAnswerPrompt); }

// With answers "12" and one prompt shown, the first key makes answered_ 1, and the second waits
// until two prompts are counted.
void DoorRun::OnWait() {
  // One answer per prompt: the key goes in while the door waits for it.  The
  // prompts are counted only while keys are left to give, since counting
  // reads the whole transcript again at every wait.
  if (answered_ < answers_.size() && answered_ < static_cast<std::size_t>(PromptsShown())) {
    const char key = answers_[answered_++];
    // A 0 still uses up its prompt, though no key is pushed.
    if (key != 0) machine_->console().PushKey(static_cast<std::uint8_t>(key));
  }
  if (extraHook_) extraHook_();
}

int DoorRun::Run(std::vector<std::string> arguments) {
  g_runtimeExit = {};
  return platform::RunProgram(*machine_, DoorProgram, std::move(arguments), RuntimeExit);
}

int DoorRun::runtimeExitRuns() const { return g_runtimeExit.runs; }
std::uint8_t DoorRun::attrAtRuntimeExit() const { return g_runtimeExit.attr; }
std::string DoorRun::statusRowAtRuntimeExit() const { return g_runtimeExit.statusRow; }

}  // namespace testing_support
