// The sysop's journal of the real executables, started as hosts start them:
// bworvand on pipes and under socat, several orvandiq-pc nodes sharing one
// log file: a line for each visit's start and end, the screens on request.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/door_texts.h"
#include "tests/support/drop_file.h"
#include "tests/support/journal_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::DoorProcess;
using testing_support::DropFileText;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::TempDir;

// The socat tests look for an executable at exactly this path and skip themselves when there is
// none, so a host without socat still passes.
constexpr const char* kSocat = "/usr/bin/socat";

// The journal lines of `log` by process: name and texts, in order.
struct NodeJournal {
  // Set again from each line of the process, so the name on its last line is the one that stands.
  std::string name;
  std::vector<std::string> texts;
};

// Groups the lines by process id, so nodes that wrote in turns come apart again while the texts of
// one node keep their order in the log. The key is the id as text: the map's order tells nothing
// about which node started first.
std::map<std::string, NodeJournal> JournalsByProcess(const std::string& log) {
  std::map<std::string, NodeJournal> nodes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, testing_support::JournalLinePattern())) {
      // A non-fatal failure, because GoogleTest's ASSERT macros need a function that returns void.
      // The bad line is passed over and the rest of the log is still sorted.
      ADD_FAILURE() << "a torn or foreign line: \"" << line << "\"";
      continue;
    }
    NodeJournal& node = nodes[match[2]];
    node.name = match[1];
    node.texts.push_back(match[3]);
  }
  return nodes;
}

// Gives a test a folder of its own with a question file and a drop file, and an open log for the
// doors' standard error.
class DoorFolder : public ::testing::Test {
 protected:
  DoorFolder() {
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir_.File("BWORVAND.DAT"));
    // The map replaces lines of the drop file by their number, here the caller's name (2) and the
    // baud rate (5). The rest keep the helper's values, which is where the expected level 20, 45
    // minutes and COM1 come from.
    dir_.Write("BWDOORS.DAT", DropFileText({{2, "HEDY LAMARR"}, {5, "9600"}}));
  }
  ~DoorFolder() override { close(stderr_); }
  // Where the doors' standard error goes: a file they append to.
  int Stderr() const { return stderr_; }
  // Reads the log from its beginning, so after a second door in the same test it still holds the
  // first door's lines.
  std::string Journal() const { return dir_.Read("stderr.log"); }
  TempDir dir_;
  // Must stay declared below dir_: members are initialised in the order of declaration, and this
  // one asks dir_ for the path. With O_APPEND every write goes to the end of the file, so a later
  // door adds to the log instead of writing over it.
  int stderr_ = open(dir_.File("stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
};

// The last text without its duration (", after 0m02s").
std::string WithoutDuration(const std::string& text) { return text.substr(0, text.rfind(", after ")); }

TEST_F(DoorFolder, BworvandOnPipesJournalsTheStartAndTheEndOnStandardError) {
  DoorProcess door(dir_.path(), {ORVANDIQ_DOOR}, false, Stderr());
  // A key is typed once the text that asks for it has arrived; typed earlier, it could be taken by
  // another question.
  ASSERT_TRUE(door.WaitFor(kAnsiQuestion)) << door.Received();
  door.Type("n");
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt)) << door.Received();
  door.Type("q");
  EXPECT_EQ(door.Finish(), 0);
  const auto nodes = JournalsByProcess(Journal());
  ASSERT_EQ(nodes.size(), 1u);
  const NodeJournal& node = nodes.begin()->second;
  EXPECT_EQ(node.name, "bworvand");
  const std::string folder = "folder " + dir_.path();
  ASSERT_EQ(node.texts.size(), 2u) << Journal();
  EXPECT_EQ(node.texts[0], "start: " + folder +
                               ", HEDY LAMARR, security level 20, 45 minutes, COM1 at 9600 baud "
                               "(standard input/output)");
  EXPECT_EQ(WithoutDuration(node.texts[1]),
            "exit 0 (normal end: the player quit): " + folder + ", HEDY LAMARR, 0 answers, 0 right");
  EXPECT_EQ(door.Count("UART detected"), 0) << "the journal is the sysop's, not the caller's";
}

TEST_F(DoorFolder, BworvandJournalsTheSignalThatEndedIt) {
  // CTAD turns both string literals into const char*, so the two pairs have one type although the
  // texts differ in length, as the braced list requires.
  for (const auto& [signal, line] : {std::pair{SIGTERM, "exit 1 (SIGTERM: asked to stop): "},
                                     std::pair{SIGHUP, "exit 0 (SIGHUP: the line or terminal hung up): "}}) {
    DoorProcess door(dir_.path(), {ORVANDIQ_DOOR}, false, Stderr());
    ASSERT_TRUE(door.WaitFor(kAnsiQuestion)) << door.Received();
    door.Signal(signal);
    door.Finish();
    const auto nodes = JournalsByProcess(Journal());
    ASSERT_FALSE(nodes.empty());
    bool found = false;
    // The second pass finds the first door's lines in the same log, so one process whose last text
    // begins with the expected words is enough. rfind(line, 0) == 0 looks at position 0 alone and
    // thus tests for a prefix.
    for (const auto& [pid, node] : nodes) found = found || node.texts.back().rfind(line, 0) == 0;
    EXPECT_TRUE(found) << line;
  }
}

// socat's "pty" option makes the door's standard input a terminal, which
// bworvand takes for the sysop's console: the journal says so and what to use.
TEST_F(DoorFolder, UnderSocatWithAPtyTheJournalSaysWhyTheCallerIsMissing) {
  if (access(kSocat, X_OK) != 0) GTEST_SKIP() << "socat is not installed";
  DoorProcess door(dir_.path(), {kSocat, "STDIO", std::string("EXEC:") + ORVANDIQ_DOOR + ",pty,raw,echo=0"}, false,
                   Stderr());
  // The process started here is socat, so the door's own exit code is read from the journal's last
  // line below. Nothing is typed: the door ends by itself because it finds no carrier.
  EXPECT_EQ(door.Finish(), 0);
  const auto nodes = JournalsByProcess(Journal());
  ASSERT_EQ(nodes.size(), 1u);
  const std::vector<std::string>& texts = nodes.begin()->second.texts;
  // The notice may stand at any place among the texts, but one single text has to hold the cause
  // and both remedies.
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind("COM1 has no caller: bworvand's standard input is a terminal", 0) == 0 &&
           t.find("EXEC without the pty option") != std::string::npos &&
           t.find("orvandiq-pc --com1=stdio") != std::string::npos;
  })) << Journal();
  EXPECT_EQ(texts.back().rfind("exit 0 (carrier lost; COM1 had no caller: standard input is a terminal): ", 0), 0u)
      << texts.back();
}

// ... and both ways it names work.
TEST_F(DoorFolder, UnderSocatTheWaysTheJournalNamesServeTheCaller) {
  if (access(kSocat, X_OK) != 0) GTEST_SKIP() << "socat is not installed";
  // The first three give the door a standard input that is no terminal. The fourth keeps the pty
  // but tells the front end that standard input is COM1; raw and echo=0 stop the terminal from
  // altering the bytes or echoing the caller's keys.
  const std::vector<std::string> execs = {std::string("EXEC:") + ORVANDIQ_DOOR,
                                          std::string("EXEC:") + ORVANDIQ_DOOR + ",pipes",
                                          std::string("EXEC:") + ORVANDIQ_DOOR + ",nofork",
                                          std::string("EXEC:") + ORVANDIQ_FRONT_END + " --com1=stdio,pty,raw,echo=0"};
  for (const std::string& exec : execs) {
    SCOPED_TRACE(exec);
    DoorProcess door(dir_.path(), {kSocat, "STDIO", exec}, false, Stderr());
    ASSERT_TRUE(door.WaitFor(kAnsiQuestion)) << door.Received();
    door.Type("n");
    ASSERT_TRUE(door.WaitFor(kAnswerPrompt)) << door.Received();
    door.Type("q");
    // The line is closed after the farewell has arrived, which shows that the door's last output
    // came through socat before the hang-up.
    ASSERT_TRUE(door.WaitFor(testing_support::kReturning)) << door.Received();
    door.CloseLine();
    EXPECT_EQ(door.Finish(), 0);
  }
}

// A drop file that names a port the front end has nothing plugged into.
TEST_F(DoorFolder, TheFrontEndSaysWhenTheCallersPortIsEmpty) {
  dir_.Write("BWDOORS.DAT", DropFileText({{6, "2"}}));
  DoorProcess door(dir_.path(), {ORVANDIQ_FRONT_END, "--com1=stdio", "--log=" + dir_.File("node.log")}, false);
  EXPECT_EQ(door.Finish(), 0);
  const auto nodes = JournalsByProcess(dir_.Read("node.log"));
  ASSERT_EQ(nodes.size(), 1u);
  const std::vector<std::string>& texts = nodes.begin()->second.texts;
  ASSERT_FALSE(texts.empty());
  // The notice is the first text of the process, ahead of its start line, and the option it
  // suggests carries the number of the missing port.
  EXPECT_EQ(texts.front().rfind("COM2 has no caller: nothing is plugged into it", 0), 0u) << texts.front();
  EXPECT_NE(texts.front().find("--com2=stdio"), std::string::npos) << texts.front();
  EXPECT_EQ(texts.back().rfind("exit 0 (carrier lost; COM2 had no caller: nothing is plugged into it): ", 0), 0u)
      << texts.back();
}

// Nodes of a multi-line board, each in its own folder, append to one log and
// write their lists to one bulletin folder on a mapped drive.  One of them
// journals its screen too.
TEST(NodesSharingALog, EachLineIsWholeAndEachNodeEndsWithItsExitLine) {
  TempDir dir;
  // The folder is lower case and the door is given C:\DISPLAY\ORVAN, so the mapped drive has to
  // find it whatever the case of its letters.
  std::filesystem::create_directories(dir.File("bbs/display"));
  constexpr int kNodes = 4;
  std::vector<std::unique_ptr<DoorProcess>> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    const std::string folder = dir.File("node" + std::to_string(n));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, folder + "/BWORVAND.DAT");
    // The temporary stream closes at the end of this statement, so the drop file is complete on
    // disk before the node starts.
    std::ofstream(folder + "/BWDOORS.DAT") << DropFileText({{2, "NODE " + std::to_string(n)}});
    std::vector<std::string> argv = {ORVANDIQ_FRONT_END, "--com1=stdio", "--drive=C:" + dir.File("bbs"),
                                     "--log=" + dir.File("nodes.log")};
    if (n == 1) argv.push_back("--journal=screens");
    // What follows "--" is meant for the door, not for the front end.
    argv.insert(argv.end(), {"--", "/P", "C:\\DISPLAY\\ORVAN"});
    nodes.push_back(std::make_unique<DoorProcess>(folder, argv, false));
  }
  // This loop begins when all four nodes have been started, so their visits overlap and their
  // lines meet in the log.
  for (auto& node : nodes) {
    ASSERT_TRUE(node->WaitFor(kAnsiQuestion)) << node->Received();
    node->Type("n");
  }
  // The nodes take turns: each answers its first and second prompt with "1" and quits at the
  // third, hence "2 answers" in the end lines. The count passed to WaitFor keeps an earlier prompt
  // from passing for the next one.
  for (int answer = 1; answer <= 3; ++answer) {
    for (auto& node : nodes) {
      ASSERT_TRUE(node->WaitFor(kAnswerPrompt, answer)) << node->Received();
      node->Type(answer < 3 ? "1" : "q");
    }
  }
  for (auto& node : nodes) EXPECT_EQ(node->Finish(), 0);

  const auto journals = JournalsByProcess(dir.Read("nodes.log"));
  ASSERT_EQ(journals.size(), static_cast<std::size_t>(kNodes));
  std::vector<std::string> callers;
  for (const auto& [pid, node] : journals) {
    EXPECT_EQ(node.name, "orvandiq-pc");
    ASSERT_GE(node.texts.size(), 2u);
    // Searched for, not taken as the first text, because a node that journals its screen may have
    // other lines ahead of it.
    const auto startLine = std::find_if(node.texts.begin(), node.texts.end(),
                                        [](const std::string& t) { return t.rfind("start: ", 0) == 0; });
    ASSERT_NE(startLine, node.texts.end()) << dir.Read("nodes.log");
    const std::string& start = *startLine;
    ASSERT_EQ(start.rfind("start: folder " + dir.File("node"), 0), 0u) << start;
    // The journals are in the order of process ids, so the node's number is read from its folder:
    // the one character after ".../node", for example "3" from ".../node3". More than nine nodes
    // would need more than one character.
    const std::string n = start.substr(std::string("start: folder " + dir.File("node")).size(), 1);
    EXPECT_EQ(start, "start: folder " + dir.File("node" + n) + ", NODE " + n +
                         ", security level 20, 45 minutes, COM1 at 2400 baud (standard input/output)");
    // The compared prefix ends before the number of right answers, which this test leaves open.
    EXPECT_EQ(node.texts.back().rfind("exit 0 (normal end: the player quit): folder " + dir.File("node" + n) +
                                          ", NODE " + n + ", 2 answers, ",
                                      0),
              0u)
        << node.texts.back();
    callers.push_back("NODE " + n);
    const bool screens = std::any_of(node.texts.begin(), node.texts.end(),
                                     [](const std::string& t) { return t.rfind("User: NODE ", 0) == 0; });
    EXPECT_EQ(screens, n == "1") << "only the node that asks journals its screen";
    if (n != "1") {
      EXPECT_EQ(node.texts.size(), 2u) << dir.Read("nodes.log");
    }
  }
  // Sorted because the order of process ids is not that of the nodes; a node found twice or not at
  // all would still show.
  std::sort(callers.begin(), callers.end());
  EXPECT_EQ(callers, (std::vector<std::string>{"NODE 1", "NODE 2", "NODE 3", "NODE 4"}));
  // The start review made the list where the mapped drive put it.
  EXPECT_TRUE(dir.Exists("bbs/display/ORVAN.BBS"));
}

}  // namespace
