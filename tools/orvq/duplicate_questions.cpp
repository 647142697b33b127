#include "tools/orvq/duplicate_questions.h"

#include <algorithm>
#include <iterator>

#include "tools/orvq/question_words.h"
#include "tools/orvq/shown_text.h"

namespace questions {
namespace {

// At least this share of the content words in common, with the same right answer.
constexpr double kNearlyShared = 0.5;
// Or this many words in common that carry the subject, besides the kind of the answer.
constexpr std::size_t kSharedSubjectWords = 2;

std::string PlaceText(const QuestionPlace& place) { return place.file + ":" + std::to_string(place.line); }

bool AreNearlyTheSame(const std::set<std::u32string>& content, const std::set<std::u32string>& kind,
                      const std::set<std::u32string>& otherContent, const std::set<std::u32string>& otherKind) {
  std::vector<std::u32string> shared;
  std::set_intersection(content.begin(), content.end(), otherContent.begin(), otherContent.end(),
                        std::back_inserter(shared));
  const std::size_t either = content.size() + otherContent.size() - shared.size();
  if (static_cast<double>(shared.size()) >= kNearlyShared * static_cast<double>(either)) return true;
  const std::size_t subject = static_cast<std::size_t>(std::count_if(
      shared.begin(), shared.end(), [&](const auto& w) { return kind.count(w) == 0 && otherKind.count(w) == 0; }));
  return subject >= kSharedSubjectWords;
}

}  // namespace

// The first earlier question of the same right answer that is nearly the
// same.  Only the questions with a word in common are compared, found through
// the index, so a bank with many questions of one right answer stays quick.
std::optional<std::size_t> DuplicateQuestions::NearlyShared(const Seen& question, const QuestionsByWord& group) {
  touched_.resize(seen_.size());
  std::vector<std::size_t> candidates;
  for (const std::u32string& word : question.content) {
    const auto questions = group.find(word);
    if (questions == group.end()) continue;
    for (std::size_t earlier : questions->second) {
      if (touched_[earlier]) continue;
      touched_[earlier] = true;
      candidates.push_back(earlier);
    }
  }
  std::optional<std::size_t> first;
  for (std::size_t earlier : candidates) {
    touched_[earlier] = false;
    const Seen& other = seen_[earlier];
    if (!AreNearlyTheSame(question.content, question.kind, other.content, other.kind)) continue;
    if (!first || earlier < *first) first = earlier;
  }
  return first;
}

std::optional<std::string> DuplicateQuestions::Add(const RecordBytes& record, QuestionPlace place) {
  const std::vector<std::u32string> words = Words(ShownQuestion(record));
  if (words.empty()) return std::nullopt;  // nothing to ask twice
  const std::u32string wordsInOrder = Joined(words);
  Seen question{std::move(place), ContentWords(words), KindWords(words)};
  const std::size_t right = static_cast<std::size_t>(record[kRightAnswerOffset] - '1');
  const std::u32string rightAnswer = right < kAnswerCount ? Joined(Words(AnswerCharacters(record, right))) : U"";

  std::optional<std::size_t> earlier;
  bool same = false;
  if (const auto it = byWords_.find(wordsInOrder); it != byWords_.end()) {
    earlier = it->second;
    same = true;
  } else if (const auto it = byContent_.find(question.content); it != byContent_.end() && !question.content.empty()) {
    earlier = it->second;
  } else if (!rightAnswer.empty()) {
    earlier = NearlyShared(question, byRightAnswer_[rightAnswer]);
  }
  std::optional<std::string> warning;
  if (earlier) {
    warning = std::string(same ? "the same" : "nearly the same") + " question as " + PlaceText(seen_[*earlier].place);
  }

  const std::size_t index = seen_.size();
  byWords_.emplace(wordsInOrder, index);
  byContent_.emplace(question.content, index);
  if (!rightAnswer.empty()) {
    QuestionsByWord& group = byRightAnswer_[rightAnswer];
    for (const std::u32string& word : question.content) group[word].push_back(index);
  }
  seen_.push_back(std::move(question));
  return warning;
}

}  // namespace questions
