/*
 * Cuts a question into words and reduces them to the sets by which two questions can be compared.
 * Words gives the list in text order; ContentWords and KindWords each take such a list and pass
 * what they keep through Singular, so the two sets hold words of the same form. KindWords depends
 * on the order and on the function words still being there, so it needs the list from Words, not a
 * filtered one.
 */
#include "tools/orvq/question_words.h"

#include <algorithm>
#include <iterator>

#include "tools/orvq/letters.h"

namespace questions {
namespace {

constexpr std::u32string_view kArticles[] = {U"a", U"an", U"the"};

// Words that carry no subject: two questions differing only in these ask the same.
constexpr std::u32string_view kFunctionWords[] = {
    U"about", U"am",    U"and",   U"are",   U"as",   U"at",   U"be",    U"been",  U"by",   U"called", U"can",
    U"could", U"did",   U"do",    U"does",  U"for",  U"from", U"had",   U"has",   U"have", U"how",    U"in",
    U"into",  U"is",    U"it",    U"its",   U"many", U"much", U"name",  U"named", U"of",   U"on",     U"or",
    U"that",  U"these", U"this",  U"those", U"to",   U"was",  U"were",  U"what",  U"when", U"where",  U"which",
    U"who",   U"whom",  U"whose", U"why",   U"will", U"with", U"would",
};

// The words after which a question names the kind of its answer.
constexpr std::u32string_view kKindAskers[] = {U"which", U"what", U"many", U"much"};
// "Which big old stone bridge" gives big, old and stone; bridge is past the limit.
constexpr std::size_t kMostKindWords = 3;

template <std::size_t N>
bool IsOneOf(std::u32string_view word, const std::u32string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

}  // namespace

std::vector<std::u32string> Words(std::u32string_view text) {
  std::vector<std::u32string> words;
  std::u32string word;
  const auto endWord = [&] {
    if (!word.empty() && !IsOneOf(word, kArticles)) words.push_back(word);
    word.clear();
  };
  for (char32_t c : text) {
    // An apostrophe neither adds a character nor ends the word, so "Earth's" becomes "earths",
    // which Singular turns into "earth".
    if (IsLetter(c) || IsDigit(c)) {
      word += Small(c);
    } else if (c != U'\'') {
      endWord();
    }
  }
  // Text that ends in a letter or digit still has its last word pending here.
  endWord();
  return words;
}

std::u32string Singular(std::u32string word) {
  // "bus" is too short to lose its s. The result need not be a real word: "mars" becomes "mar"
  // wherever it is compared.
  if (word.size() > 3 && word.back() == U's' && word[word.size() - 2] != U's') word.pop_back();
  return word;
}

bool IsFunctionWord(const std::u32string& word) { return IsOneOf(word, kFunctionWords); }

std::set<std::u32string> ContentWords(const std::vector<std::u32string>& words) {
  std::set<std::u32string> content;
  for (const std::u32string& w : words) {
    if (!IsFunctionWord(w)) content.insert(Singular(w));
  }
  return content;
}

std::set<std::u32string> KindWords(const std::vector<std::u32string>& words) {
  std::set<std::u32string> kind;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!IsOneOf(words[i], kKindAskers)) continue;
    for (std::size_t k = i + 1; k < words.size() && k <= i + kMostKindWords && !IsFunctionWord(words[k]); ++k) {
      kind.insert(Singular(words[k]));
    }
  }
  return kind;
}

std::u32string Joined(const std::vector<std::u32string>& words) {
  std::u32string out;
  for (const std::u32string& w : words) out += (out.empty() ? U"" : U" ") + w;
  return out;
}

}  // namespace questions
