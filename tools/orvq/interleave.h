// The order `orvq build --interleave` gives a bank's questions, so that a
// game ranges over its categories.  The door starts at a random record and
// reads on, wrapping at the end, so every run of records counts, the one
// across the end too.
//
// - The categories (one per source) take turns in proportion to their sizes:
//   category c of n questions has its i-th at the point (i + (c + 1/2)/C) / n
//   of the way through the file, C the number of categories.  Questions of
//   one category are then evenly spread, the categories' phases apart, and a
//   run of 20 records meets nearly every category.
// - Questions that give each other away stand at least kKeepApart records
//   apart where the bank allows it: those with the same right answer, or
//   sharing a key word in their question or answers, a word found in no more
//   than 1 % of the bank's questions ("googly" and "cricket", "Amiga" and
//   "Commodore").  Each category's questions are placed in its turns in
//   source order, passing over one that would stand too near a question it
//   gives away; then questions of one category swap turns while that brings
//   such pairs further apart.
// The order depends only on the records and their categories' order, never
// on file names or chance: the same sources give the same file.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/orvq/question_record.h"

namespace questions {

// Records this many apart are never in one 30-question game.
inline constexpr std::size_t kKeepApart = 30;

struct BankPlace {
  std::size_t category;
  std::size_t index;  // in the category's records
};

std::vector<BankPlace> InterleavedOrder(const std::vector<std::vector<RecordBytes>>& categories);

}  // namespace questions
