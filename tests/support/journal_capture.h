// The sysop's journal caught for one test: while a capture lives, journal
// lines go to a file of its own; afterwards to the standard error stream
// again.  Also the form of a journal line, for tests that read one.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/journal.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// "2026-12-23 14:05:09 NAME[PID]: TEXT" -- groups: name, pid, text.
inline const std::regex& JournalLinePattern() {
  static const std::regex pattern(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ([^ \[]+)\[(\d+)\]: (.*)$)");
  return pattern;
}

// The texts of the journal lines in `log`; a line not of the journal's form
// fails the test.
inline std::vector<std::string> JournalTexts(const std::string& log) {
  std::vector<std::string> texts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, JournalLinePattern())) {
      ADD_FAILURE() << "not a journal line: \"" << line << "\"";
      continue;
    }
    texts.push_back(match[3]);
  }
  return texts;
}

// The texts of the journal lines in `log`, each followed by a line end: the
// journal as it reads without the time, name and process of each line.
inline std::string JournalWithoutStamps(const std::string& log) {
  std::string text;
  for (const std::string& line : JournalTexts(log)) text += line + "\n";
  return text;
}

class JournalCapture {
 public:
  JournalCapture() {
    std::string error;
    EXPECT_TRUE(platform::OpenJournalFile(Path(), error)) << error;
  }
  ~JournalCapture() { platform::JournalToStandardError(); }
  JournalCapture(const JournalCapture&) = delete;
  JournalCapture& operator=(const JournalCapture&) = delete;

  std::string Path() const { return dir_.File("journal.log"); }
  std::string Raw() const { return dir_.Exists("journal.log") ? dir_.Read("journal.log") : std::string(); }
  std::vector<std::string> Texts() const { return JournalTexts(Raw()); }
  std::string Last() const {
    const std::vector<std::string> texts = Texts();
    return texts.empty() ? std::string() : texts.back();
  }
  bool Has(const std::string& text) const {
    for (const std::string& t : Texts()) {
      if (t == text) return true;
    }
    return false;
  }

 private:
  TempDir dir_;
};

}  // namespace testing_support
