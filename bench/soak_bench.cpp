// A busy board for a while: 64 nodes at once, each playing 50 winning visits
// one after another through the real door executable, all on one shared top
// ten, while the board reads the two list files as fast as it likes.  Prints
// the visits played, the winners the final list must hold and holds, the
// list files read and the malformed ones, the temporary files left, and the
// peak memory of a door, each beside its goal.
//
//   soak_bench [DIRECTORY]   the shared folder goes in DIRECTORY (default $TMPDIR or /tmp)
//
// Every visit answers 50 questions.  Its percentage rises with the node's
// visits (20 % to 80 %), so places keep changing hands all through the run;
// ten visits spread over the run score 82 % to 100 %, above everyone else, so
// the final list must be exactly those ten.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/door_run.h"
#include "tests/support/door_texts.h"
#include "tests/support/drop_file.h"
#include "tests/support/list_file_check.h"
#include "tests/support/replacement_temporaries.h"

namespace {

using testing_support::DoorProcess;

constexpr int kNodes = 64;
constexpr int kVisitsPerNode = 50;
constexpr int kAnswers = 50;
constexpr int kPercentPerAnswer = 100 / kAnswers;
constexpr int kChampions = 10;
constexpr int kBoardPauseMicros = 2'000;  // between two reads of the board

struct Visit {
  std::string name;
  int percentage;
};

// Champion c (0 to 9) plays on node 6c + 3 as its visit 5c + 4 and scores
// 100 - 2c; every other visit of a node scores 20 % rising to 80 %.
int ChampionNode(int c) { return 6 * c + 3; }
int ChampionVisit(int c) { return 5 * c + 4; }
int ChampionPercentage(int c) { return 100 - kPercentPerAnswer * c; }

Visit PlanOf(int node, int visit) {
  char name[32];
  std::snprintf(name, sizeof name, "NODE%02d VISIT%02d", node, visit);
  for (int c = 0; c < kChampions; ++c) {
    if (node == ChampionNode(c) && visit == ChampionVisit(c)) return {name, ChampionPercentage(c)};
  }
  const int right = kAnswers / 5 + visit * (kAnswers * 3 / 5) / (kVisitsPerNode - 1);
  return {name, right * kPercentPerAnswer};
}

// The shared folder as a DOS path for "/P": every node's bulletins are its
// BWORVAND.BBS and BWORVAND.CLR.
std::string BulletinBase(const std::string& shared) {
  std::string dos = shared + "/BWORVAND";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

std::string QuestionFile() {
  std::string bytes;
  for (auto q : testing_support::SampleQuestions(kAnswers + 1)) {
    q.right = '1';
    bytes += testing_support::QuestionRecordBytes(q);
  }
  return bytes;
}

// What a node tells the board when its visits are done.
struct NodeReport {
  int failed = 0;   // visits that did not end with code 0 as scripted
  int entered = 0;  // visits told they entered the list
  long peakRssKb = 0;
};

// One visit through the door: the ANSI question, the answers, then the
// winner's ENTER or, for a visit that did not enter, the review's question.
// False when the door did not follow the script or ended with a code not 0.
bool PlayVisit(const std::string& folder, const std::string& shared, const Visit& visit, bool& entered) {
  std::ofstream(folder + "/BWDOORS.DAT", std::ios::binary | std::ios::trunc)
      << testing_support::DropFileText({{2, visit.name}, {14, "60"}});
  DoorProcess door(folder, {ORVANDIQ_DOOR, "/P", BulletinBase(shared)}, false);
  if (!door.WaitFor(testing_support::kAnsiQuestion)) return false;
  door.Type("n");
  const int right = visit.percentage / kPercentPerAnswer;
  for (int answer = 1; answer <= kAnswers + 1; ++answer) {
    if (!door.WaitFor(testing_support::kAnswerPrompt, answer)) return false;
    door.Type(answer > kAnswers ? "Q" : answer <= right ? "1" : "2");
  }
  if (!door.WaitUntil([&] {
        return door.Count(testing_support::kEnterPrompt) > 0 || door.Count(testing_support::kAnsiQuestion) > 1;
      })) {
    return false;
  }
  entered = door.Count(testing_support::kEnterPrompt) > 0;
  door.Type(entered ? "\r" : "n");
  return door.Finish() == 0;
}

[[noreturn]] void RunNode(const std::string& shared, int node, int startFd, int reportFd) {
  const std::string folder = shared + "/node" + std::to_string(node);
  if (mkdir(folder.c_str(), 0777) != 0) _exit(90);
  std::ofstream(folder + "/BWORVAND.DAT", std::ios::binary) << QuestionFile();
  char go = 0;
  while (read(startFd, &go, 1) > 0) {
  }
  NodeReport report;
  for (int visit = 0; visit < kVisitsPerNode; ++visit) {
    bool entered = false;
    if (!PlayVisit(folder, shared, PlanOf(node, visit), entered)) ++report.failed;
    report.entered += entered;
  }
  rusage doors{};
  getrusage(RUSAGE_CHILDREN, &doors);
  report.peakRssKb = doors.ru_maxrss;
  const bool sent = write(reportFd, &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  _exit(sent ? 0 : 91);
}

std::string ReadWhole(const std::string& path) { return testing_support::ReadWholeFile(path); }

// Watches the versions of the plain list the board reads: an entry may leave
// the list only when ten others at least as good push it out, so an entry
// gone while a worse one stays is a winner lost (two nodes wrote at once).
class LossWatch {
 public:
  void See(const std::vector<std::string>& texts) {
    const std::vector<std::string> entries(texts.begin() + 2, texts.end());
    if (entries == last_) return;
    const int tenth = testing_support::PercentOf(entries.back());
    for (const std::string& entry : last_) {
      if (entry == testing_support::kDefault || testing_support::PercentOf(entry) <= tenth) continue;
      if (std::find(entries.begin(), entries.end(), entry) != entries.end()) continue;
      if (lost_++ == 0) firstLoss_ = entry;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] != testing_support::kDefault &&
          std::find(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(), entries[i]) != entries.end()) {
        if (twice_++ == 0) firstTwice_ = entries[i];
      }
    }
    last_ = entries;
    ++versions_;
  }

  long versions() const { return versions_; }
  long lost() const { return lost_; }
  long twice() const { return twice_; }
  const std::string& firstLoss() const { return firstLoss_; }
  const std::string& firstTwice() const { return firstTwice_; }

 private:
  std::vector<std::string> last_;
  long versions_ = 0;
  long lost_ = 0;
  long twice_ = 0;
  std::string firstLoss_;
  std::string firstTwice_;
};

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const std::string parent = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  std::string pattern = parent + "/orvandiq-soak.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("soak_bench: cannot make the shared folder");
    return 1;
  }
  const std::string shared = pattern;
  const std::string plainPath = shared + "/BWORVAND.BBS";
  const std::string colourPath = shared + "/BWORVAND.CLR";
  const std::string board = testing_support::PlainList(testing_support::DefaultEntries());
  std::ofstream(plainPath, std::ios::binary) << board;
  std::ofstream(colourPath, std::ios::binary) << testing_support::ColourListOf(board);

  std::printf("soak: %d nodes x %d winning visits of %d answers, shared folder %s\n", kNodes, kVisitsPerNode, kAnswers,
              shared.c_str());
  std::fflush(stdout);
  int start[2];
  int reports[2];
  if (pipe(start) != 0 || pipe(reports) != 0) return 1;
  std::vector<pid_t> nodes;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      close(start[1]);
      close(reports[0]);
      RunNode(shared, node, start[0], reports[1]);
    }
    nodes.push_back(child);
  }
  close(start[0]);
  close(reports[1]);
  const auto began = std::chrono::steady_clock::now();
  close(start[1]);  // all nodes go at once

  long reads = 0;
  long malformed = 0;
  std::string firstFault;
  LossWatch losses;
  int running = kNodes;
  int badNodes = 0;
  while (running > 0) {
    int status = 0;
    while (running > 0 && waitpid(-1, &status, WNOHANG) > 0) {
      --running;
      badNodes += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const std::string* path : {&plainPath, &colourPath}) {
      const std::string bytes = ReadWhole(*path);
      std::vector<std::string> texts;
      const std::string fault =
          path == &plainPath ? testing_support::PlainListFault(bytes, &texts) : testing_support::ColourListFault(bytes);
      ++reads;
      if (!fault.empty()) {
        ++malformed;
        if (firstFault.empty()) firstFault = *path + " " + fault;
      } else if (path == &plainPath) {
        losses.See(texts);
      }
    }
    usleep(kBoardPauseMicros);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  NodeReport all;
  NodeReport report;
  int reported = 0;
  while (read(reports[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
    ++reported;
    all.failed += report.failed;
    all.entered += report.entered;
    all.peakRssKb = std::max(all.peakRssKb, report.peakRssKb);
  }

  // The final list must be the ten champions, best first.
  std::vector<std::string> texts;
  const std::string finalFault = testing_support::PlainListFault(ReadWhole(plainPath), &texts);
  int found = 0;
  for (int c = 0; c < kChampions && finalFault.empty(); ++c) {
    const Visit champion = PlanOf(ChampionNode(c), ChampionVisit(c));
    const std::string& line = texts[static_cast<std::size_t>(2 + c)];
    found += testing_support::NameOf(line) == champion.name && testing_support::PercentOf(line) == champion.percentage;
  }
  std::vector<std::string> colourTexts;
  const bool agree =
      testing_support::ColourListFault(ReadWhole(colourPath), &colourTexts).empty() && colourTexts == texts;
  const int temporaries = static_cast<int>(testing_support::ReplacementTemporariesUnder(shared).size());
  const int visits = kNodes * kVisitsPerNode;
  const int failedNodes = std::max(kNodes - reported, badNodes);

  std::printf("visits played:        %d in %.1f s (%.1f a second); %d told they entered the list\n",
              visits - all.failed, seconds, visits / seconds, all.entered);
  std::printf("visits failed:        %d      goal 0 (%s); nodes that failed: %d\n", all.failed,
              Verdict(all.failed == 0 && failedNodes == 0), failedNodes);
  std::printf("winners expected:     %d on the final list\n", kChampions);
  std::printf("winners found:        %d      goal %d, best first (%s)%s%s\n", found, kChampions,
              Verdict(found == kChampions), finalFault.empty() ? "" : "; final list ", finalFault.c_str());
  std::printf("winners lost:         %ld in %ld versions of the list seen      goal 0 (%s)%s%s\n", losses.lost(),
              losses.versions(), Verdict(losses.lost() == 0),
              losses.lost() == 0 ? "" : "; first: ", losses.firstLoss().c_str());
  std::printf("entries listed twice: %ld      goal 0 (%s)%s%s\n", losses.twice(), Verdict(losses.twice() == 0),
              losses.twice() == 0 ? "" : "; first: ", losses.firstTwice().c_str());
  std::printf("lists agree at end:   %s    goal yes (%s)\n", agree ? "yes" : "no", Verdict(agree));
  std::printf("list files read:      %ld, malformed %ld      goal 0 (%s)%s%s\n", reads, malformed,
              Verdict(malformed == 0), firstFault.empty() ? "" : "; first: ", firstFault.c_str());
  std::printf("temporaries left:     %d      goal 0 (%s)\n", temporaries, Verdict(temporaries == 0));
  std::printf("peak RSS of a door:   %.1f MB\n", static_cast<double>(all.peakRssKb) / 1024.0);

  const bool met = all.failed == 0 && failedNodes == 0 && found == kChampions && losses.lost() == 0 &&
                   losses.twice() == 0 && agree && malformed == 0 && temporaries == 0;
  if (met) std::filesystem::remove_all(shared);
  return met ? 0 : 1;
}
