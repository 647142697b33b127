// A sysop's setup as hosts run the door -- stdio on a pty, an inherited
// socket, connect-back to a port nobody listens on, nodes sharing a folder,
// a bulletin folder the door may not write -- each read where the sysop
// reads: the --log file (and the sysop's own terminal).  Every way a node
// can "do nothing" leaves its reason there.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/door_process.h"
#include "tests/support/door_run.h"
#include "tests/support/door_texts.h"
#include "tests/support/drop_file.h"
#include "tests/support/journal_capture.h"
#include "tests/support/loopback_host.h"
#include "tests/support/patience.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DoorProcess;
using testing_support::DropFileText;
using testing_support::JournalTexts;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kEnterPrompt;
using testing_support::kReturning;
using testing_support::Occurrences;
using testing_support::TempDir;

constexpr const char* kSamples = ORVANDIQ_SOURCE_DIR "/docs/samples";

std::string Sample(const std::string& name) {
  return testing_support::ReadWholeFile(std::string(kSamples) + "/" + name);
}

// The sample DOOR.SYS with its first line (the port) and its caller's name changed.
std::string DoorSys(const std::string& port, const std::string& name = "Alan Turing") {
  std::string text = Sample("DOOR.SYS");
  text.replace(0, text.find("\r\n"), port);
  const std::size_t at = text.find("Alan Turing");
  text.replace(at, 11, name);
  return text;
}

// `argv` started in `folder` with descriptors 0, 1 and 2 as given, and 3 when
// `fd3` is one; its exit code, or -1.
int RunWith(const std::string& folder, std::vector<std::string> argv, int in, int out, int err, int fd3 = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (fd3 >= 0) dup2(fd3, 3);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SysopSetup : public ::testing::Test {
 protected:
  SysopSetup() { fs::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, door_.File("BWORVAND.DAT")); }
  std::string Log() const { return logs_.File("journal.log"); }
  std::vector<std::string> Journal() const { return JournalTexts(logs_.Read("journal.log")); }
  std::string LogText() const { return logs_.Read("journal.log"); }
  std::string Folder() const { return "folder " + door_.path(); }

  TempDir door_;  // the node's folder
  TempDir logs_;  // the sysop's log, and what else the node writes for the sysop
};

// --- the front end's own failures ---

struct FrontEndFailure {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // in the door's folder
  std::vector<std::string> options;
  bool fileAsDescriptor3;  // descriptor 3 is a file, where the host's socket should be
  int code;
  std::string exitLine;  // {dir} is the door's folder
};

void PrintTo(const FrontEndFailure& c, std::ostream* os) { *os << c.what; }

class FrontEndFailures : public SysopSetup, public ::testing::WithParamInterface<FrontEndFailure> {};

// Most hosts throw a door's standard error away: the log is where the
// sysop looks, and it ends as every run does.
TEST_P(FrontEndFailures, EndTheLogWithTheirExitLine) {
  for (const auto& [name, text] : GetParam().files) door_.Write(name, text);
  std::vector<std::string> argv = {ORVANDIQ_FRONT_END, "--log=" + Log()};
  argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
  const int in = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int err = open(logs_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int file = open(door_.File("BWORVAND.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(RunWith(door_.path(), argv, in, in, err, GetParam().fileAsDescriptor3 ? file : -1), GetParam().code);
  for (int fd : {in, err, file}) close(fd);
  std::string line = GetParam().exitLine;
  for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;) line.replace(at, 5, door_.path());
  EXPECT_EQ(Journal(), std::vector<std::string>{line}) << LogText();
  EXPECT_EQ(logs_.Read("stderr"), "") << "standard error that is no terminal gets nothing besides the log";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontEndFailures,
    ::testing::Values(
        FrontEndFailure{"a drop file that is not there",
                        {},
                        {"--com1=stdio", "--dropfile=/nonexistent/DOOR.SYS"},
                        false,
                        1,
                        "exit 1 (cannot read the drop file /nonexistent/DOOR.SYS: No such file or directory): "
                        "folder {dir}, no caller read"},
        FrontEndFailure{"a caller on a port with nothing plugged in",
                        {{"DOOR.SYS", DoorSys("COM2:")}},
                        {"--com1=stdio"},
                        false,
                        1,
                        "exit 1 (DOOR.SYS puts the caller on COM2, which has nothing plugged in: plug it with "
                        "--com2=...): node 1, Alan Turing"},
        FrontEndFailure{"a descriptor that is not a socket",
                        {{"DOOR32.SYS", Sample("DOOR32.SYS")}},
                        {},
                        true,
                        2,
                        "exit 2 (COM1: descriptor 3 is not a socket, as DOOR32.SYS says): node 1, Grace Hopper"},
        FrontEndFailure{"a drive folder that is not there",
                        {{"BWDOORS.DAT", DropFileText({})}},
                        {"--com1=stdio", "--drive=C:/nonexistent/bbs"},
                        false,
                        2,
                        "exit 2 (--drive=C:/nonexistent/bbs: no such folder): folder {dir}, no caller read"}),
    testing_support::NameByWhat());

TEST_F(SysopSetup, AFailureIsSaidOnTheSysopsTerminalTooWhenTheLogIsAFile) {
  testing_support::PtyPair terminal;
  const int in = open("/dev/null", O_RDWR | O_CLOEXEC);
  EXPECT_EQ(RunWith(door_.path(), {ORVANDIQ_FRONT_END, "--log=" + Log(), "--dropfile=/nonexistent/DOOR.SYS"}, in, in,
                    terminal.Slave()),
            1);
  close(in);
  std::string seen;
  EXPECT_TRUE(terminal.WaitFor(seen, "orvandiq-pc: exit 1 (cannot read the drop file /nonexistent/DOOR.SYS: ")) << seen;
  ASSERT_EQ(Journal().size(), 1u) << LogText();
}

// A connect-back entry whose {srvPort} is wrong: the log says no connection
// was made, not that a caller hung up.
TEST_F(SysopSetup, ConnectingBackToAPortNobodyListensOnIsSaidInTheLog) {
  door_.Write("DOOR.SYS", DoorSys("COM1:"));
  testing_support::LoopbackHost host;
  host.StopListening();
  const std::string destination = "127.0.0.1 port " + std::to_string(host.port());
  DoorProcess node(door_.path(),
                   {ORVANDIQ_FRONT_END, "--com1=connect:" + std::to_string(host.port()), "--log=" + Log()}, false);
  EXPECT_EQ(node.Finish(), 0);
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 4u) << LogText();
  EXPECT_EQ(journal[0], "COM1: connecting to the host on " + destination + " ...");
  EXPECT_EQ(journal[1].rfind("COM1 has no caller: no connection to the host on " + destination +
                                 " (Connection refused), and the visit ends as if the carrier were lost; the host "
                                 "listens for each node on a port of its own: check that the door entry gives the one "
                                 "it put in its placeholder ({srvPort})",
                             0),
            0u)
      << journal[1];
  EXPECT_EQ(journal[2].rfind("start: node 1, Alan Turing, ", 0), 0u) << journal[2];
  EXPECT_EQ(journal[3].rfind("exit 0 (carrier lost; COM1 had no caller: no connection to the host on " + destination +
                                 " (Connection refused)): node 1, Alan Turing, 0 answers, 0 right, after ",
                             0),
            0u)
      << journal[3];
}

// --- a host that runs the stdio door on a pty ---

// orvandiq-pc with the caller on a pty that is also its standard error, as
// such hosts start it; the test types on the pty as the caller.
class PtyHost : public SysopSetup {
 protected:
  void Start(const std::vector<std::string>& options) {
    door_.Write("BWDOORS.DAT", DropFileText({{2, "HEDY LAMARR"}, {5, "9600"}}));
    before_ = pty_.Settings();
    std::vector<std::string> argv = {ORVANDIQ_FRONT_END, "--com1=stdio"};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (chdir(door_.path().c_str()) != 0) _exit(127);
      for (int fd = 0; fd <= 2; ++fd) dup2(pty_.Slave(), fd);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  bool WaitFor(const std::string& text, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
    while (static_cast<int>(Occurrences(seen_, text)) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      seen_ += pty_.Drain(50);
    }
    return true;
  }
  int Finish() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        return -2;
      }
      seen_ += pty_.Drain(50);
    }
    pid_ = -1;
    seen_ += pty_.Drain(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A visit: keys at the ANSI question that it ignores, then "n" -- each
  // key counts as it is typed, no Enter needed -- and "q" at the question.
  void PlayWithoutEnter() {
    ASSERT_TRUE(WaitFor(kAnsiQuestion)) << seen_;
    pty_.Type("zzzn", false);
    ASSERT_TRUE(WaitFor(kAnswerPrompt)) << "the keys are held back: " << seen_;
    pty_.Type("q", false);
    ASSERT_TRUE(WaitFor(kReturning)) << seen_;
    EXPECT_EQ(Finish(), 0) << seen_;
  }
  ~PtyHost() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  testing_support::PtyPair pty_;
  termios before_{};
  pid_t pid_ = -1;
  std::string seen_;
};

TEST_F(PtyHost, TheLineIsRawWhileTheDoorHasItAndPutBackAfter) {
  Start({"--log=" + Log()});
  PlayWithoutEnter();
  EXPECT_EQ(Occurrences(seen_, "zzz"), 0u) << "the caller's keys are not echoed: " << seen_;
  EXPECT_EQ(Occurrences(seen_, "\r\r\n"), 0u) << "the door's line ends go out as they are";
  EXPECT_TRUE(testing_support::SameSettings(pty_.Settings(), before_)) << "the pty is given back as it was";
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 2u) << LogText();
  EXPECT_EQ(journal[0], "start: " + Folder() +
                            ", HEDY LAMARR, security level 20, 45 minutes, COM1 at 9600 baud "
                            "(standard input/output, a terminal)");
}

TEST_F(PtyHost, NoJournalLineReachesTheCallersScreen) {
  Start({});
  PlayWithoutEnter();
  EXPECT_EQ(Occurrences(seen_, "start: "), 0u) << seen_;
  EXPECT_EQ(Occurrences(seen_, "exit 0"), 0u) << seen_;
  EXPECT_EQ(Occurrences(seen_, "orvandiq-pc["), 0u) << seen_;
}

// --- a host that says "local" for a caller it hands over ---

TEST_F(SysopSetup, ADropFileThatSaysLocalWithACallersLineGivenPlaysTheCaller) {
  logs_.Write("DOOR.SYS", DoorSys("COM0:"));
  DoorProcess node(door_.path(),
                   {ORVANDIQ_FRONT_END, "--com1=stdio", "--dropfile=" + logs_.File("DOOR.SYS"), "--log=" + Log()},
                   false);
  ASSERT_TRUE(node.WaitFor(kAnsiQuestion)) << node.Received() << LogText();
  node.Type("n");
  ASSERT_TRUE(node.WaitFor(kAnswerPrompt)) << node.Received();
  node.Type("q");
  EXPECT_EQ(node.Finish(), 0);
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 3u) << LogText();
  EXPECT_EQ(journal[0], logs_.File("DOOR.SYS") +
                            " makes the visit local play at the console, but --com1 gives the "
                            "door a caller's line: the caller is taken on COM1 (set the host to "
                            "write the caller's port into the drop file)");
  EXPECT_EQ(journal[1],
            "start: node 1, Alan Turing, security level 50, 45 minutes, COM1 at 38400 baud (standard "
            "input/output)");
}

// --- nodes sharing one folder ---

// Each would write its caller into the one BWDOORS.DAT and read the other's:
// the second is refused, in words the sysop can act on.
TEST_F(SysopSetup, ASecondNodeInTheFolderOfARunningOneIsRefused) {
  TempDir first;
  TempDir second;
  first.Write("DOOR.SYS", DoorSys("COM1:", "First Caller"));
  second.Write("DOOR.SYS", DoorSys("COM1:", "Second Caller"));
  DoorProcess one(door_.path(),
                  {ORVANDIQ_FRONT_END, "--com1=stdio", "--dropfile=" + first.File("DOOR.SYS"), "--log=" + Log()},
                  false);
  ASSERT_TRUE(one.WaitFor(kAnsiQuestion)) << one.Received() << LogText();
  DoorProcess two(door_.path(),
                  {ORVANDIQ_FRONT_END, "--com1=stdio", "--dropfile=" + second.File("DOOR.SYS"), "--log=" + Log()},
                  false);
  EXPECT_EQ(two.Finish(), 1);
  EXPECT_EQ(two.Received(), "") << "the second caller is not played with another's name";
  EXPECT_NE(door_.Read("BWDOORS.DAT").find("\r\nFirst Caller\r\n"), std::string::npos);
  one.Type("n");
  ASSERT_TRUE(one.WaitFor(kAnswerPrompt)) << one.Received();
  one.Type("q");
  EXPECT_EQ(one.Finish(), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("exit 1 (another node runs in the door's folder " + door_.path() +
                     " now, and this one would write its caller into the BWDOORS.DAT there: nodes in one folder "
                     "play each other's callers, so each node needs a folder of its own (see \"The door's "
                     "folders\" in the sysop's guide)): node 1, Second Caller"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("exit 0 (normal end: the player quit): node 1, First Caller, 0 answers, 0 right"),
            std::string::npos)
      << log;
}

// --- the bulletins ---

// The bulletin folder belongs to another user than the door's: said at the
// start, with the host path and the system's words, and again at a winner.
TEST_F(SysopSetup, ABulletinFolderTheDoorMayNotWriteIsSaidAtStartAndAtTheWinner) {
  const bool root = geteuid() == 0;
  TempDir bbs;
  fs::create_directories(bbs.File("display"));
  std::string bank;
  for (auto question : testing_support::SampleQuestions(21)) {
    question.right = '1';
    bank += testing_support::QuestionRecordBytes(question);
  }
  door_.Write("BWORVAND.DAT", bank);
  door_.Write("BWDOORS.DAT", DropFileText({{2, "GRACE HOPPER"}}));
  logs_.Write("journal.log", "");
  // The door runs as nobody when the tests run as root, whom no mode stops.
  for (const std::string& path : {door_.path(), logs_.path(), bbs.path()}) chmod(path.c_str(), 0755);
  chmod(bbs.File("display").c_str(), 0555);
  chmod(door_.File("BWDOORS.DAT").c_str(), 0666);
  chmod(Log().c_str(), 0666);
  std::vector<std::string> argv = {ORVANDIQ_FRONT_END,  "--com1=stdio", "--drive=C:" + bbs.path(),
                                   "--log=" + Log(),    "--",           "/P",
                                   "C:\\DISPLAY\\ORVAN"};
  if (root) argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  DoorProcess node(door_.path(), argv, false);
  // With no list, and none to be made, there is no review and no ANSI question.
  for (int answer = 1; answer <= 21; ++answer) {
    ASSERT_TRUE(node.WaitFor(kAnswerPrompt, answer)) << node.Received() << LogText();
    node.Type(answer <= 20 ? "1" : "q");
  }
  // The winner is congratulated; with no list to show, no ENTER prompt follows.
  ASSERT_TRUE(node.WaitFor(kReturning)) << node.Received();
  EXPECT_EQ(node.Count("CONGRATULATIONS... You have entered the TOP TEN WINNERS!"), 1);
  EXPECT_EQ(node.Count(kEnterPrompt), 0);
  EXPECT_EQ(node.Count(kAnsiQuestion), 0);
  node.CloseLine();
  EXPECT_EQ(node.Finish(), 0);
  chmod(bbs.File("display").c_str(), 0755);

  const std::string display = bbs.File("display");
  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 4u) << LogText();
  EXPECT_EQ(journal[0], "the top-ten lists C:\\DISPLAY\\ORVAN.BBS and .CLR (" + display +
                            "/ORVAN.BBS) cannot be written: cannot make a file in " + display +
                            " (Permission denied); so no winner can be saved, and as there is no list yet, the door "
                            "shows no top ten and asks no ANSI question. Each list is written beside the old one and "
                            "renamed into its place, with the lock file C:\\DISPLAY\\ORVAN.LCK beside them: let the "
                            "user the door runs as write that folder and those files");
  EXPECT_EQ(journal[1].rfind("start: ", 0), 0u);
  EXPECT_EQ(journal[2].rfind("winner not saved: " + Folder() +
                                 ", GRACE HOPPER, 100% (20 of 20 right), in "
                                 "C:\\DISPLAY\\ORVAN.BBS and C:\\DISPLAY\\ORVAN.CLR: DOS error 5 (access denied) on "
                                 "C:\\DISPLAY\\ORVAN.LCK: cannot make a file in " +
                                 display +
                                 " (Permission denied); the entry, to put in by hand: 100% ..................GRACE "
                                 "HOPPER..",
                             0),
            0u)
      << journal[2];
  EXPECT_TRUE(fs::is_empty(display));
}

// The journal's advice for a /P path holding LOCAL, given to orvandiq-pc as
// written, puts the lists where the path meant them.
TEST_F(SysopSetup, TheAdviceForAPathHoldingLocalIsOneTheFrontEndTakes) {
  TempDir root;
  fs::create_directories(root.File("srv/bbs/usr/local"));
  std::string path = root.File("srv/bbs/usr/local/ORVAN");
  std::replace(path.begin(), path.end(), '/', '\\');
  door_.Write("BWDOORS.DAT", DropFileText({}));
  const int err = open(logs_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  {
    DoorProcess door(door_.path(), {ORVANDIQ_DOOR, "/P", path}, false, err);
    ASSERT_TRUE(door.WaitFor(kAnsiQuestion)) << door.Received() << logs_.Read("stderr");
    door.CloseLine();
    door.Finish();
  }
  close(err);
  std::smatch advice;
  const std::string log = logs_.Read("stderr");
  ASSERT_TRUE(std::regex_search(log, advice, std::regex(R"(\(--drive=(D:[^ ]+) and /P (D:\\[^ )]+)\))"))) << log;
  EXPECT_EQ(advice[1], "D:" + root.File("srv/bbs/usr/local"));
  EXPECT_EQ(advice[2], "D:\\ORVAN");
  fs::remove(root.File("srv/bbs/usr/local/ORVAN.BBS"));
  fs::remove(root.File("srv/bbs/usr/local/ORVAN.CLR"));

  DoorProcess node(door_.path(),
                   {ORVANDIQ_FRONT_END, "--com1=stdio", "--drive=" + std::string(advice[1]), "--log=" + Log(), "--",
                    "/P", advice[2]},
                   false);
  ASSERT_TRUE(node.WaitFor(kAnsiQuestion)) << node.Received() << LogText();
  node.CloseLine();
  EXPECT_EQ(node.Finish(), 0) << LogText();
  EXPECT_TRUE(root.Exists("srv/bbs/usr/local/ORVAN.BBS")) << LogText();
}

}  // namespace
