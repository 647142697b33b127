// The examples in bworvand's --help do what the help says they do (those of
// orvandiq-pc have a test of their own), and every executable names its
// version.  Each example's command line is split by /bin/sh, as the sysop's
// shell would split it, then read by the door's start-up on a test machine;
// what its description claims (seconds per answer, where the top ten goes,
// local play) is checked against what the door did.
#include <strings.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/records.h"
#include "door/door.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/door_run.h"
#include "tests/support/journal_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct Example {
  std::vector<std::string> arguments;  // after the program's name, as the shell gives them
  std::string description;
};

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The arguments /bin/sh makes of `words`.
std::vector<std::string> ShellSplit(const std::string& words) {
  TempDir dir;
  std::ofstream(dir.File("split.sh")) << "printf '%s\\0' " << words << "\n";
  const std::string out = Output("sh " + dir.File("split.sh"));
  std::vector<std::string> arguments;
  for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(out.substr(start, end - start));
  }
  return arguments;
}

// The examples after "Examples:": a line "  PROGRAM ARGUMENTS", then the
// more deeply indented lines that describe it.
std::vector<Example> ExamplesOf(const std::string& help, const std::string& program) {
  std::vector<Example> examples;
  const std::size_t start = help.find("\nExamples:\n");
  EXPECT_NE(start, std::string::npos) << "no examples in the help of " << program;
  std::istringstream lines(help.substr(start == std::string::npos ? help.size() : start));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  " + program + " ", 0) == 0) {
      examples.push_back({ShellSplit(line.substr(program.size() + 3)), ""});
    } else if (line.rfind("      ", 0) == 0 && !examples.empty()) {
      examples.back().description += line.substr(6) + " ";
    }
  }
  return examples;
}

void StartUpOnly() {
  LoadProgram();
  StartUp();
}

// What the door made of its command line.
struct DoorView {
  std::int16_t secondsPerAnswer;
  bool local;
  std::string topTen;  // the plain list's host path
  std::vector<std::string> journal;
};

DoorView RunDoorStartUp(const std::vector<std::string>& arguments, const std::string& doorFolder) {
  testing_support::JournalCapture journal;
  auto machine = platform::Machine::ForTest(doorFolder);
  EXPECT_EQ(platform::RunProgram(*machine, StartUpOnly, arguments), 0);
  return DoorView{CallerInfo.answerTimeLimit, CallerInfo.localFlag, machine->files().HostPathOf(TopTenFile.path),
                  journal.Texts()};
}

// Checks each claim of `description` against the door; gives the number checked.
int CheckDoorClaims(const std::string& description, const DoorView& door, const std::string& doorFolder) {
  int claims = 0;
  std::smatch match;
  if (std::regex_search(description, match, std::regex(R"((\d+) seconds per answer)"))) {
    ++claims;
    EXPECT_EQ(door.secondsPerAnswer, std::stoi(match[1]));
  }
  if (std::regex_search(description, match, std::regex(R"(the top ten in (\S+\.BBS))"))) {
    ++claims;
    std::filesystem::path claimed(match[1].str());
    if (claimed.is_relative()) claimed = (std::filesystem::path(doorFolder) / claimed).lexically_normal();
    // The folders are not there, so the door keeps its own spelling of them.
    EXPECT_EQ(strcasecmp(door.topTen.c_str(), claimed.c_str()), 0) << door.topTen << " is not " << claimed;
  }
  if (description.find("local play") != std::string::npos) {
    ++claims;
    EXPECT_TRUE(door.local);
  }
  // A good example trips none of the command line's substring rules (its
  // folders need not be on the test machine).
  for (const std::string& note : door.journal) EXPECT_NE(note.rfind("the /P path ", 0), 0u) << note;
  return claims;
}

TEST(HelpExamples, OfTheDoorDoWhatTheySay) {
  const std::string help = Output(std::string(ORVANDIQ_DOOR) + " --help 2>&1 >/dev/null");
  const std::vector<Example> examples = ExamplesOf(help, "bworvand");
  EXPECT_GE(examples.size(), 2u);
  TempDir dir;
  const std::string doorFolder = dir.File("doors/orvandiq");
  std::filesystem::create_directories(doorFolder);
  std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, doorFolder + "/BWORVAND.DAT");
  for (const Example& example : examples) {
    SCOPED_TRACE(example.description);
    const DoorView door = RunDoorStartUp(example.arguments, doorFolder);
    EXPECT_GE(CheckDoorClaims(example.description, door, doorFolder), 2);
  }
}

TEST(HelpExamples, EveryExecutableNamesItsVersion) {
  for (const auto& [program, redirect] :
       {std::pair{ORVANDIQ_DOOR, " 2>&1 >/dev/null"}, std::pair{ORVANDIQ_FRONT_END, " 2>/dev/null"},
        std::pair{ORVQ_EXECUTABLE, " 2>/dev/null"}}) {
    const std::string name = std::filesystem::path(program).filename();
    EXPECT_EQ(Output(std::string(program) + " --version" + redirect), name + " (Orvandiq) " ORVANDIQ_VERSION "\n");
  }
}

}  // namespace

// Help is read in an 80-column terminal, where a line of 80 already wraps
// on some: every line keeps within 79.
TEST(HelpExamples, EveryLineOfEveryHelpFitsIn79Columns) {
  for (const auto& [program, redirect] :
       {std::pair{ORVANDIQ_DOOR, " 2>&1 >/dev/null"}, std::pair{ORVANDIQ_FRONT_END, " 2>/dev/null"},
        std::pair{ORVQ_EXECUTABLE, " 2>/dev/null"}}) {
    SCOPED_TRACE(program);
    std::istringstream help(Output(std::string(program) + " --help" + redirect));
    int lines = 0;
    for (std::string line; std::getline(help, line); ++lines) {
      std::size_t columns = 0;  // UTF-8 characters, not bytes
      for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(columns, 79u) << line;
    }
    EXPECT_GT(lines, 5);
  }
}
