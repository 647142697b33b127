#include "tools/orvq/duplicate_questions.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "tools/orvq/letters.h"
#include "tools/orvq/shown_text.h"

namespace questions {
namespace {

// At least this share of the content words in common, with the same right answer.
constexpr double kNearlyShared = 0.5;

constexpr std::u32string_view kArticles[] = {U"a", U"an", U"the"};

// Words that carry no subject: two questions differing only in these ask the same.
constexpr std::u32string_view kFunctionWords[] = {
    U"about", U"am", U"and", U"are", U"as", U"at", U"be", U"been", U"by", U"called", U"can", U"could", U"did",
    U"do", U"does", U"for", U"from", U"had", U"has", U"have", U"how", U"in", U"into", U"is", U"it", U"its",
    U"many", U"much", U"name", U"named", U"of", U"on", U"or", U"that", U"these", U"this", U"those", U"to",
    U"was", U"were", U"what", U"when", U"where", U"which", U"who", U"whom", U"whose", U"why", U"will", U"with",
    U"would",
};

template <std::size_t N>
bool IsOneOf(const std::u32string& word, const std::u32string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The words of `text` in small letters, without the articles.  An apostrophe
// joins ("Earth's" is one word); every other mark parts words.
std::vector<std::u32string> Words(std::u32string_view text) {
  std::vector<std::u32string> words;
  std::u32string word;
  const auto endWord = [&] {
    if (!word.empty() && !IsOneOf(word, kArticles)) words.push_back(word);
    word.clear();
  };
  for (char32_t c : text) {
    if (IsLetter(c) || IsDigit(c)) {
      word += Small(c);
    } else if (c != U'\'') {
      endWord();
    }
  }
  endWord();
  return words;
}

std::u32string Joined(const std::vector<std::u32string>& words) {
  std::u32string out;
  for (const std::u32string& w : words) out += (out.empty() ? U"" : U" ") + w;
  return out;
}

std::set<std::u32string> ContentWords(const std::vector<std::u32string>& words) {
  std::set<std::u32string> content;
  for (std::u32string w : words) {
    if (IsOneOf(w, kFunctionWords)) continue;
    if (w.size() > 3 && w.back() == U's' && w[w.size() - 2] != U's') w.pop_back();
    content.insert(w);
  }
  return content;
}

std::string PlaceText(const QuestionPlace& place) { return place.file + ":" + std::to_string(place.line); }

}  // namespace

// The first earlier question that shares at least kNearlyShared of the words
// either has.  Counting the shared words through the index keeps a bank with
// many questions of one right answer quick: only questions with a word in
// common are touched.
std::optional<std::size_t> DuplicateQuestions::NearlyShared(const std::set<std::u32string>& words,
                                                           const QuestionsByWord& group) {
  sharedWords_.resize(seen_.size());
  std::vector<std::size_t> touched;
  for (const std::u32string& word : words) {
    const auto questions = group.find(word);
    if (questions == group.end()) continue;
    for (std::size_t earlier : questions->second) {
      if (sharedWords_[earlier]++ == 0) touched.push_back(earlier);
    }
  }
  std::optional<std::size_t> first;
  for (std::size_t earlier : touched) {
    const std::size_t shared = sharedWords_[earlier];
    sharedWords_[earlier] = 0;
    const std::size_t either = words.size() + seen_[earlier].contentWords - shared;
    if (static_cast<double>(shared) < kNearlyShared * static_cast<double>(either)) continue;
    if (!first || earlier < *first) first = earlier;
  }
  return first;
}

std::optional<std::string> DuplicateQuestions::Add(const RecordBytes& record, QuestionPlace place) {
  const std::vector<std::u32string> words = Words(ShownQuestion(record));
  if (words.empty()) return std::nullopt;  // nothing to ask twice
  const std::u32string wordsInOrder = Joined(words);
  const std::set<std::u32string> content = ContentWords(words);
  const std::size_t right = static_cast<std::size_t>(record[kRightAnswerOffset] - '1');
  const std::u32string rightAnswer = right < kAnswerCount ? Joined(Words(AnswerCharacters(record, right))) : U"";

  std::optional<std::size_t> earlier;
  bool same = false;
  if (const auto it = byWords_.find(wordsInOrder); it != byWords_.end()) {
    earlier = it->second;
    same = true;
  } else if (const auto it = byContent_.find(content); it != byContent_.end() && !content.empty()) {
    earlier = it->second;
  } else if (!rightAnswer.empty()) {
    earlier = NearlyShared(content, byRightAnswer_[rightAnswer]);
  }
  std::optional<std::string> warning;
  if (earlier) {
    warning = std::string(same ? "the same" : "nearly the same") + " question as " + PlaceText(seen_[*earlier].place);
  }

  const std::size_t index = seen_.size();
  byWords_.emplace(wordsInOrder, index);
  byContent_.emplace(content, index);
  if (!rightAnswer.empty()) {
    QuestionsByWord& group = byRightAnswer_[rightAnswer];
    for (const std::u32string& word : content) group[word].push_back(index);
  }
  seen_.push_back({std::move(place), content.size()});
  return warning;
}

}  // namespace questions
