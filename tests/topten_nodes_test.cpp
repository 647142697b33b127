// Many nodes of a board entering winners at the same moment, each a real
// door process with its caller on its standard input/output, while the board
// reads the bulletins.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/door_run.h"
#include "tests/support/drop_file.h"
#include "tests/support/list_file_check.h"
#include "tests/support/topten_fixture.h"

namespace {

using testing_support::ColourListFault;
using testing_support::ColourListOf;
using testing_support::DefaultEntries;
using testing_support::kDefault;
using testing_support::NameOf;
using testing_support::PercentOf;
using testing_support::PlainList;
using testing_support::PlainListFault;
using testing_support::SplitCrLf;
using testing_support::TopTenFixture;

constexpr int kNodes = 16;
constexpr int kRounds = 4;

struct Winner {
  std::string name;
  int percentage;
};

Winner WinnerOf(int round, int node) {
  char name[32];
  std::snprintf(name, sizeof name, "NODE%02d ROUND%d", node, round);
  return {name, 30 + (node * 37 + round * 23) % 71};
}

constexpr int kAnswers = 100;

// The node's folder, as a DOS path for "/P": the bulletins of every node
// are the shared folder's BWORVAND.BBS and BWORVAND.CLR.
std::string BulletinBase(const std::string& shared) {
  std::string dos = shared + "/BWORVAND";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// One caller at one node, played through the real door on its standard
// input/output: a game of 100 answers with the winner's percentage right,
// then whatever the door asks at the end.
[[noreturn]] void RunNode(const std::string& shared, const Winner& visitor, int node, int round, int startFd) {
  const std::string folder = shared + "/node" + std::to_string(node) + "-" + std::to_string(round);
  if (mkdir(folder.c_str(), 0777) != 0) _exit(90);
  std::string questions;
  for (const auto& q : testing_support::SampleQuestions(kAnswers + 1)) {
    auto allOne = q;
    allOne.right = '1';
    questions += testing_support::QuestionRecordBytes(allOne);
  }
  std::ofstream(folder + "/BWORVAND.DAT", std::ios::binary) << questions;
  std::ofstream(folder + "/BWDOORS.DAT", std::ios::binary)
      << testing_support::DropFileText({{2, visitor.name}, {14, "60"}});
  char go = 0;
  while (read(startFd, &go, 1) > 0) {
  }
  testing_support::DoorProcess door(folder, {ORVANDIQ_DOOR, "/P", BulletinBase(shared)}, false);
  const std::string prompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";
  const std::string ansiQuestion = "Do you want ANSI/GRAPHICS? [y/n] ";
  if (!door.WaitFor(ansiQuestion)) _exit(91);
  door.Type("n");
  for (int answer = 1; answer <= kAnswers + 1; ++answer) {
    if (!door.WaitFor(prompt, answer)) _exit(92);
    door.Type(answer > kAnswers ? "Q" : answer <= visitor.percentage ? "1" : "2");
  }
  // A winner is asked for ENTER; anyone else gets the review and its question again.
  const std::string enter = "Press your ENTER key to continue ";
  if (!door.WaitUntil([&] { return door.Count(enter) > 0 || door.Count(ansiQuestion) > 1; })) _exit(93);
  door.Type(door.Count(ansiQuestion) >= 2 ? "n" : "\r");
  _exit(door.Finish());
}

class TopTenNodes : public TopTenFixture {
 protected:
  std::string PlainBulletin() const { return ReadFile("BWORVAND.BBS").value_or("<missing>"); }
};

TEST_F(TopTenNodes, SixteenNodesAtOnceLoseNoWinnerAndNoBulletin) {
  // The board's bulletins before the first winner.
  const std::string base = BulletinBase(directory_);
  for (const char* word : {"LOCAL", "/L", "/D"}) ASSERT_EQ(base.find(word), std::string::npos) << base;
  WriteFile("BWORVAND.BBS", PlainList(DefaultEntries()));
  WriteFile("BWORVAND.CLR", ColourListOf(PlainList(DefaultEntries())));

  std::vector<Winner> everyone;
  int reads = 0;
  std::vector<std::string> faults;
  for (int round = 1; round <= kRounds; ++round) {
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::set<pid_t> running;
    for (int node = 1; node <= kNodes; ++node) {
      const Winner visitor = WinnerOf(round, node);
      everyone.push_back(visitor);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(start[1]);
        RunNode(directory_, visitor, node, round, start[0]);
      }
      running.insert(child);
    }
    close(start[0]);
    close(start[1]);  // all nodes go at once

    while (!running.empty()) {
      for (auto it = running.begin(); it != running.end();) {
        int status = 0;
        const pid_t done = waitpid(*it, &status, WNOHANG);
        if (done == *it) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node exit status " << status;
          it = running.erase(it);
        } else {
          ++it;
        }
      }
      // The board shows the bulletins whenever it likes.
      const std::string plainFault = PlainListFault(PlainBulletin());
      const std::string colourFault = ColourListFault(Colour());
      ++reads;
      if (!plainFault.empty()) faults.push_back("plain list file " + plainFault);
      if (!colourFault.empty()) faults.push_back("colour list file " + colourFault);
    }
  }
  EXPECT_GT(reads, kRounds);
  EXPECT_TRUE(faults.empty()) << faults.size() << " bad reads, first: " << faults.front();

  const std::vector<std::string> plain = SplitCrLf(PlainBulletin());
  ASSERT_EQ(PlainListFault(PlainBulletin()), "");
  std::vector<std::string> colourTexts;
  ASSERT_EQ(ColourListFault(Colour(), &colourTexts), "");
  EXPECT_EQ(colourTexts, plain);

  const int tenth = PercentOf(plain[11]);
  std::multiset<std::string> listed;
  for (std::size_t i = 2; i < 12; ++i) {
    if (plain[i] == kDefault) continue;
    listed.insert(NameOf(plain[i]));
    const auto entered = [&](const Winner& w) {
      return w.name == NameOf(plain[i]) && w.percentage == PercentOf(plain[i]);
    };
    EXPECT_TRUE(std::any_of(everyone.begin(), everyone.end(), entered)) << plain[i];
  }
  for (const Winner& w : everyone) {
    if (w.percentage > tenth) {
      EXPECT_EQ(listed.count(w.name), 1u) << w.name << " at " << w.percentage;
    }
  }
}

}  // namespace
