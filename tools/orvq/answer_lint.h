// What an editor would say of one question's answers.  None of it stops a
// build: each is a warning a person judges.
//
// - An empty answer (nothing but spaces).
// - An answer given twice (letter case and runs of spaces aside).
// - An answer that stands word for word in the question (letter case aside,
//   on word boundaries).  Answers under three characters and plain numbers
//   are left out, as is a question that names two or more of its answers: it
//   asks to choose between them ("Which is heavier, gold or lead?").
// - Only the right answer has a digit, a symbol, or a capital after its first
//   character.  A symbol is anything but a letter, a digit, a space and the
//   marks names and numbers are written with (. , ' -): ( ) % & / Ω ¥ ° are.
// - The right answer's length is far from the others': over 1.8 times their
//   mean or under 0.55 times it, and at least 6 characters off.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/orvq/question_record.h"
#include "tools/orvq/question_source.h"

namespace questions {

struct LintWarning {
  std::size_t line;
  std::string message;
};

// The warnings in line order.
std::vector<LintWarning> LintAnswers(const RecordBytes& record, const RecordLines& lines);

}  // namespace questions
