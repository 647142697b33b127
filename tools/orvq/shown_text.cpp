/*
 * Turns the length-prefixed slots of a record into Unicode text, AnswerCharacters and
 * ShownQuestion both by way of SlotCharacters.
 */
#include "tools/orvq/shown_text.h"

#include "net/charset/utf8.h"
#include "tools/orvq/cp437.h"

namespace questions {

std::u32string SlotCharacters(const RecordBytes& record, std::size_t slot) {
  const TextSlot& s = kSlots[slot];
  // A length byte above the capacity counts as the capacity, which keeps the loop inside this
  // slot.
  const std::size_t length = record[s.offset] < s.capacity ? record[s.offset] : s.capacity;
  std::u32string text;
  for (std::size_t i = 0; i < length; ++i) text += CodePointOf(record[s.offset + 1 + i]);
  return text;
}

std::u32string AnswerCharacters(const RecordBytes& record, std::size_t answer) {
  return SlotCharacters(record, kQuestionLines + answer);
}

std::u32string ShownQuestion(const RecordBytes& record) {
  std::u32string text;
  for (std::size_t line = 0; line < kQuestionLines; ++line) {
    // The door looks for a mark in the first stored character, whatever the length says.
    const std::uint8_t first = record[kSlots[line].offset + 1];
    if (first == kHiddenLineMark || first == kEmptyLineMark) continue;
    // Added only behind text already there, so a hidden first line leaves no space in front of the
    // second.
    if (!text.empty()) text += U' ';
    text += SlotCharacters(record, line);
  }
  return text;
}

std::string Utf8Of(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) net::AppendUtf8(out, c);
  return out;
}

}  // namespace questions
