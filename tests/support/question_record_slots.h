// Question records for the question tool's tests, made slot by slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/orvq/question_record.h"

namespace testing_support {

inline void SetSlot(questions::RecordBytes& r, std::size_t slot, const std::string& text,
                    const std::string& behind = "") {
  const std::size_t offset = questions::kSlots[slot].offset;
  r[offset] = static_cast<std::uint8_t>(text.size());
  const std::string all = text + behind;
  for (std::size_t i = 0; i < all.size(); ++i) r[offset + 1 + i] = static_cast<std::uint8_t>(all[i]);
}

// A valid record: a one-line question, answers "a1" to "a4", the given right one.
inline questions::RecordBytes SimpleRecord(char right = '2', const std::string& question = "Question?") {
  questions::RecordBytes r{};
  SetSlot(r, 0, question);
  SetSlot(r, 1, "\\");
  for (std::size_t k = 0; k < 4; ++k) SetSlot(r, 2 + k, std::string{'a', static_cast<char>('1' + k)});
  r[questions::kRightAnswerOffset] = static_cast<std::uint8_t>(right);
  return r;
}

// The text of `r`'s slot, as far as its length byte says.
inline std::string SlotText(const questions::RecordBytes& r, std::size_t slot) {
  const auto begin = r.begin() + static_cast<std::ptrdiff_t>(questions::kSlots[slot].offset + 1);
  return std::string(begin, begin + r[questions::kSlots[slot].offset]);
}

}  // namespace testing_support
