/*
 * Looks over one question's answers for slips and for hints that give the right one away, and
 * returns a warning with a line number for each. LintAnswers trims the answers first, then looks
 * for empty ones, repeats and an answer that stands in the question. Only when none is empty and
 * the right answer is known does it compare the right one with the others, by its characters and
 * its length. Comparisons of wording use the folded form, while messages quote the answer as
 * trimmed. The warnings leave in line order.
 */
#include "tools/orvq/answer_lint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "tools/orvq/letters.h"
#include "tools/orvq/shown_text.h"

namespace questions {
namespace {

constexpr std::size_t kShortestGiveaway = 3;  // characters an answer needs to give itself away in the question
constexpr double kFarLonger = 1.8;
constexpr double kFarShorter = 0.55;
// The ratios alone would flag short answers: 8 characters against a mean of 4 is twice as long,
// but only 4 off, and so passes.
constexpr double kFewestCharactersOff = 6;

// Marks that are common in names and numbers, as in "St. Paul's" or "1,000", so they don't count
// as symbols.
bool IsNameMark(char32_t c) { return c == U'.' || c == U',' || c == U'\'' || c == U'-'; }

bool IsSymbol(char32_t c) { return !IsLetter(c) && !IsDigit(c) && c != U' ' && !IsNameMark(c); }

bool IsWordCharacter(char32_t c) { return IsLetter(c) || IsDigit(c); }

std::u32string Trimmed(std::u32string_view text) {
  // Text of spaces only has to leave here, since the length below would be worked out from npos.
  const std::size_t first = text.find_first_not_of(U' ');
  if (first == std::u32string_view::npos) return {};
  return std::u32string(text.substr(first, text.find_last_not_of(U' ') - first + 1));
}

// Small letters, single spaces, none at the ends: the form two answers are compared in.
std::u32string Folded(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : Trimmed(text)) {
    // The first space of a run is kept and the rest dropped; trimming has already seen to the
    // ends.
    if (c == U' ' && !out.empty() && out.back() == U' ') continue;
    out += Small(c);
  }
  return out;
}

bool IsPlainNumber(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return IsDigit(c) || IsNameMark(c) || c == U' '; });
}

bool StandsInAsWords(std::u32string_view text, std::u32string_view words) {
  // A hit inside a longer word doesn't end the search. For "art" in "the start of art", the hit at
  // 6 follows a "t" and fails, and the one at 13 passes.
  for (std::size_t at = text.find(words); at != std::u32string_view::npos; at = text.find(words, at + 1)) {
    const bool startsWord = at == 0 || !IsWordCharacter(text[at - 1]);
    const std::size_t end = at + words.size();
    const bool endsWord = end == text.size() || !IsWordCharacter(text[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

std::string Quoted(std::u32string_view text) {
  std::string quoted(1, '"');
  quoted += Utf8Of(text);
  quoted += '"';
  return quoted;
}

std::string Number(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", value);
  return buf;
}

// The features only the right answer has, as "a digit, a symbol (\"%\")".
std::optional<std::string> OwnFeatures(const std::array<std::u32string, kAnswerCount>& answers, std::size_t right) {
  const auto firstSymbol = [](const std::u32string& a) { return std::find_if(a.begin(), a.end(), IsSymbol); };
  const auto hasDigit = [](const std::u32string& a) { return std::any_of(a.begin(), a.end(), IsDigit); };
  const auto hasSymbol = [&](const std::u32string& a) { return firstSymbol(a) != a.end(); };
  const auto hasInnerCapital = [](const std::u32string& a) {
    // A capital at the start is ordinary, so the search begins at the second character; the size
    // check keeps begin() + 1 inside the string.
    return a.size() > 1 && std::any_of(a.begin() + 1, a.end(), IsCapital);
  };
  const auto onlyRight = [&](auto has) {
    if (!has(answers[right])) return false;
    for (std::size_t k = 0; k < kAnswerCount; ++k) {
      if (k != right && has(answers[k])) return false;
    }
    return true;
  };
  std::vector<std::string> features;
  if (onlyRight(hasDigit)) features.push_back("a digit");
  if (onlyRight(hasSymbol))
    features.push_back("a symbol (" + Quoted(std::u32string(1, *firstSymbol(answers[right]))) + ")");
  if (onlyRight(hasInnerCapital)) features.push_back("a capital after its first letter");
  if (features.empty()) return std::nullopt;
  std::string list = features[0];
  // Commas between the features and "and" before the last, as in "a, b and c".
  for (std::size_t i = 1; i < features.size(); ++i) list += (i + 1 == features.size() ? " and " : ", ") + features[i];
  return "only the right answer has " + list;
}

std::optional<std::string> FarLength(const std::array<std::u32string, kAnswerCount>& answers, std::size_t right) {
  double others = 0;
  for (std::size_t k = 0; k < kAnswerCount; ++k) {
    if (k != right) others += static_cast<double>(answers[k].size());
  }
  const double mean = others / (kAnswerCount - 1);
  const double length = static_cast<double>(answers[right].size());
  const bool longer = length > kFarLonger * mean;
  // With the others at 10 on average, 19 characters are too long (over 18) and 5 too short (under
  // 5.5), but 5 is then let go below as fewer than 6 off.
  if (!longer && length >= kFarShorter * mean) return std::nullopt;
  if (std::abs(length - mean) < kFewestCharactersOff) return std::nullopt;
  return std::string("the right answer is far ") + (longer ? "longer" : "shorter") + " than the others (" +
         Number(length) + " characters; they have " + Number(mean) + " on average)";
}

}  // namespace

std::vector<LintWarning> LintAnswers(const RecordBytes& record, const RecordLines& lines) {
  std::vector<LintWarning> warnings;
  std::array<std::u32string, kAnswerCount> answers;
  for (std::size_t k = 0; k < kAnswerCount; ++k) answers[k] = Trimmed(AnswerCharacters(record, k));
  // '1' gives index 0. A byte below '1' gives a negative number that wraps to a huge index, so the
  // one check against kAnswerCount further down covers both ends.
  const std::size_t right = static_cast<std::size_t>(record[kRightAnswerOffset] - '1');

  bool anyEmpty = false;
  for (std::size_t k = 0; k < kAnswerCount; ++k) {
    if (!answers[k].empty()) continue;
    anyEmpty = true;
    warnings.push_back({lines.answers[k], "an empty answer"});
  }

  for (std::size_t k = 1; k < kAnswerCount; ++k) {
    if (answers[k].empty()) continue;
    for (std::size_t earlier = 0; earlier < k; ++earlier) {
      if (Folded(answers[k]) != Folded(answers[earlier])) continue;
      warnings.push_back({lines.answers[k], "the answer " + Quoted(answers[k]) + " again (first on line " +
                                                std::to_string(lines.answers[earlier]) + ")"});
      // One warning for each repeat, naming the earliest line with the same answer.
      break;
    }
  }

  const std::u32string question = Folded(ShownQuestion(record));
  std::vector<std::size_t> named;
  for (std::size_t k = 0; k < kAnswerCount; ++k) {
    // Very short answers and plain numbers turn up in questions by chance, so they are passed
    // over.
    if (answers[k].size() < kShortestGiveaway || IsPlainNumber(answers[k])) continue;
    if (StandsInAsWords(question, Folded(answers[k]))) named.push_back(k);
  }
  // Only a lone answer stands out. A question that names two or more of its answers, as in "Is it
  // a or b?", favours none of them.
  if (named.size() == 1) {
    warnings.push_back(
        {lines.answers[named[0]], "the answer " + Quoted(answers[named[0]]) + " stands word for word in the question"});
  }

  // An empty answer would pull down the average length and has no features, so the comparison
  // would mislead.
  if (right < kAnswerCount && !anyEmpty) {
    if (auto own = OwnFeatures(answers, right)) warnings.push_back({lines.answers[right], *own});
    if (auto far = FarLength(answers, right)) warnings.push_back({lines.answers[right], *far});
  }
  // A stable sort keeps warnings for the same line in the order they were found.
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const LintWarning& a, const LintWarning& b) { return a.line < b.line; });
  return warnings;
}

}  // namespace questions
