// Questions asked twice in a bank, across all its sources.
//
// Two questions are compared in their words: letter case, punctuation,
// spacing and the articles a, an, the aside ("Which is the largest planet?"
// and "which is the LARGEST planet" are the same question).  They are nearly
// the same when
// - they have the same content words in any order (the words left when the
//   articles, prepositions, auxiliary verbs and question words are taken
//   out, and a plural "s" from each), or
// - they have the same right answer and at least half their content words in
//   common (those both have over those either has), or
// - they have the same right answer and two or more content words in common
//   besides those that name the kind of thing asked for (the words after
//   "which", "what" or "how many": city, mountain range, players).  So a
//   rewording with words added or changed still shows as the same fact.
// So "What is the capital of Australia?" and "Which city is the capital of
// Australia?" (both Canberra) are nearly the same, and so are "Who was the
// first person to walk on the Moon?" and "Who was the first man on the
// Moon?" (both Neil Armstrong, sharing "first" and "moon"); while "Which
// ocean is the deepest?" and "Which ocean is the largest?" (both Pacific,
// sharing only the kind "ocean"), "How many players has a cricket team?" and
// "... a football team?" (both 11), or "the chemical symbol for gold" and
// "for silver", are different questions.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/orvq/question_record.h"

namespace questions {

struct QuestionPlace {
  std::string file;
  std::size_t line;
};

class DuplicateQuestions {
 public:
  // Takes the next question of the bank; the warning for it if an earlier
  // one asks the same ("the same question as FILE:LINE") or nearly.
  std::optional<std::string> Add(const RecordBytes& record, QuestionPlace place);

 private:
  struct Seen {
    QuestionPlace place;
    std::set<std::u32string> content;
    std::set<std::u32string> kind;  // the content words that name what is asked for
  };
  // The questions with one right answer, found by their content words.
  using QuestionsByWord = std::map<std::u32string, std::vector<std::size_t>>;

  std::optional<std::size_t> NearlyShared(const Seen& question, const QuestionsByWord& group);

  std::vector<Seen> seen_;
  std::map<std::u32string, std::size_t> byWords_;  // the words in order
  std::map<std::set<std::u32string>, std::size_t> byContent_;
  std::map<std::u32string, QuestionsByWord> byRightAnswer_;
  std::vector<bool> touched_;  // for each seen question, while one is compared
};

}  // namespace questions
