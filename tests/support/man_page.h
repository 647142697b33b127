// The option list of a manual page as man shows it: the headings (.SS) and
// the tagged paragraphs (.TP) of its OPTIONS and COMMANDS sections, in plain
// text.  Enough of man(7) for the pages in docs/man: font macros and escapes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ManEntry {
  bool heading = false;  // a .SS heading: `tag` is its title
  std::string tag;       // the tagged paragraph's tag
  std::string text;      // the paragraph, the tag included
};

// A line's text without the roff escapes the pages use.
inline std::string PlainRoff(std::string_view line) {
  std::string plain;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      plain.push_back(line[i]);
      continue;
    }
    const char escape = line[++i];
    if (escape == 'f') {
      ++i;  // a font change: \fB, \fI, \fR, \fP
    } else if (escape == '-') {
      plain.push_back('-');
    } else if (escape == 'e') {
      plain.push_back('\\');
    } else if (escape == '(') {
      i += 2;  // a named character, as \(em
      plain.push_back(' ');
    } else if (escape != '&' && escape != '%' && escape != 'c') {
      plain.push_back(escape);
    }
  }
  return plain;
}

// The words of a macro line's arguments, a quoted one whole.
inline std::vector<std::string> RoffArguments(std::string_view arguments) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < arguments.size()) {
    while (i < arguments.size() && arguments[i] == ' ') ++i;
    if (i == arguments.size()) break;
    std::string word;
    if (arguments[i] == '"') {
      for (++i; i < arguments.size(); ++i) {
        if (arguments[i] != '"') {
          word.push_back(arguments[i]);
        } else if (i + 1 < arguments.size() && arguments[i + 1] == '"') {
          word.push_back('"');  // "" in a quoted argument is a quote
          ++i;
        } else {
          ++i;
          break;
        }
      }
    } else {
      while (i < arguments.size() && arguments[i] != ' ') word.push_back(arguments[i++]);
    }
    words.push_back(word);
  }
  return words;
}

// A line as man shows it: font macros' arguments joined as the macro joins
// them (.B and .I with spaces, .BI, .BR and the like without), text as it is.
inline std::string RenderedRoffLine(std::string_view line) {
  if (line.empty() || line.front() != '.') return PlainRoff(line);
  const std::size_t space = line.find(' ');
  const std::string_view macro = line.substr(1, space == std::string_view::npos ? line.size() : space - 1);
  const std::vector<std::string> words =
      RoffArguments(space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
  const bool alternating = macro.size() == 2 && std::string_view("BIR").find(macro[0]) != std::string_view::npos;
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty() && !alternating) text.push_back(' ');
    text += word;
  }
  return PlainRoff(text);
}

// The entries of the sections named `sections` (".SH OPTIONS") of `path`.
inline std::vector<ManEntry> ManOptionEntries(const std::string& path, const std::vector<std::string>& sections) {
  std::ifstream file(path);
  std::vector<ManEntry> entries;
  bool inSection = false;
  bool tagNext = false;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(".SH", 0) == 0) {
      std::string name = RenderedRoffLine(line);
      inSection = false;
      for (const std::string& section : sections) inSection = inSection || name == section;
      continue;
    }
    if (!inSection) continue;
    if (line.rfind(".SS", 0) == 0) {
      entries.push_back({true, RenderedRoffLine(line), ""});
    } else if (line == ".TP") {
      tagNext = true;
    } else if (line == ".PP" || line == ".LP" || line == ".P") {
      if (!entries.empty()) entries.back().text += "\n";  // the paragraph has ended
    } else if (tagNext) {
      entries.push_back({false, RenderedRoffLine(line), RenderedRoffLine(line)});
      tagNext = false;
    } else if (!entries.empty() && !entries.back().heading &&
               (entries.back().text.empty() || entries.back().text.back() != '\n')) {
      entries.back().text += " " + RenderedRoffLine(line);
    }
  }
  return entries;
}

}  // namespace testing_support
