#include "base/records.h"
#include "game/game.h"
#include "platform/pc/program.h"

namespace {

// A length byte larger than its slot cannot come from a valid file; the text
// is clipped to the slot so that it never runs into the next field.
template <std::size_t N>
void ClipToSlot(CountedString<N>& text) {
  if (text.length > N) text.length = static_cast<std::uint8_t>(N);
}

}  // namespace

bool ReadQuestion(std::int16_t n, QuestionRecord& record) {
  if (const std::uint16_t error = platform::SeekRecord(QuestionFile, n); error != 0) {
    platform::NoteFileExitReason("fatal error on the question file", kQuestionFileName, error);
    platform::Halt(error);
  }
  if (platform::ReadRecord(QuestionFile, &record) != 0) return false;
  ClipToSlot(record.questionLine1);
  ClipToSlot(record.questionLine2);
  for (auto& answer : record.answers) ClipToSlot(answer);
  return true;
}
