// A record's texts as a caller reads them, in Unicode characters: what the
// door shows of each slot, without the bytes stored behind it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/orvq/question_record.h"

namespace questions {

// The text of slot `slot` (an index into kSlots).
std::u32string SlotCharacters(const RecordBytes& record, std::size_t slot);

std::u32string AnswerCharacters(const RecordBytes& record, std::size_t answer);

// The question lines the door shows, joined by a space; a line marked "not
// shown" or "empty line" adds nothing.
std::u32string ShownQuestion(const RecordBytes& record);

std::string Utf8Of(std::u32string_view text);

}  // namespace questions
