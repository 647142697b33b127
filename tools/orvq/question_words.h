// A question's words as the bank's checks compare them: small letters,
// without the articles, and the content words among them, the ones that
// carry the subject.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace questions {

// The words of `text` in small letters, without the articles a, an, the.  An
// apostrophe joins ("Earth's" is one word); every other mark parts words.
std::vector<std::u32string> Words(std::u32string_view text);

// A word as content words are compared: a plural "s" taken off ("moons" and
// "moon" are one word, "glass" stays).
std::u32string Singular(std::u32string word);

// Whether `word` carries no subject: prepositions, auxiliary verbs, question
// words and the like.
bool IsFunctionWord(const std::u32string& word);

// The words left when the function words are taken out, each Singular.
std::set<std::u32string> ContentWords(const std::vector<std::u32string>& words);

// The words that name the kind of thing a question asks for, the ones after
// "which", "what" or "how many" up to the next function word: "Which US city
// is ..." asks for a {us, city}.  Two questions asking for the same kind of
// thing share these without asking the same.
std::set<std::u32string> KindWords(const std::vector<std::u32string>& words);

std::u32string Joined(const std::vector<std::u32string>& words);

}  // namespace questions
