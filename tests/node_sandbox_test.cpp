// The sandbox a node of the door server lives in, put on a child process
// exactly as the spare and the node put it on, and then tried as an
// intruder would try it: what a visit needs works, everything else is
// refused.  The whole visits of a sandboxed node are in server_sandbox_test.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "apps/orvandiq-server/node_sandbox.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// What a node tries, and the error it must get (0: it works).
struct Attempt {
  const char* what;
  std::function<int()> act;
  // The result must equal this number exactly, so an attempt refused with another error fails the
  // test just as one that works does. It is an errno value in most of the tables; the limits test
  // puts a limit's value here instead.
  int expected;
  bool byLandlock;  // refused by Landlock, so tried only where the kernel has it
};

// The argument, and so the system call in it, is evaluated before the body reads errno. Nothing
// else may be called between the two: a caller that still has a descriptor to close takes this
// result first and closes afterwards.
int Result(bool worked) { return worked ? 0 : errno; }

// A new process made with these clone flags, which ends at once.
int Forked(unsigned long flags) {
  // The raw call hands the flags to the kernel just as they are given, which fork() would not
  // allow. With no stack given and no CLONE_VM the child goes on from here on its own copy of the
  // memory. It has to leave by _exit at once, or it would run the remaining attempts too and write
  // their results into the same pipe.
  const long pid = syscall(SYS_clone, flags, nullptr, nullptr, nullptr, 0);
  if (pid == 0) _exit(0);
  return Result(pid > 0);
}

// Gives 0 or the error of open itself; errno is returned before any other call can change it. The
// mode 0644 counts only where the flags contain O_CREAT. The descriptor is closed at once, so an
// attempt that works uses up none of the node's few open files.
int Opened(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// A server's folder with a node's folder in it, the bulletins in a folder
// of their own, and a file outside both.
class NodeSandbox : public ::testing::Test {
 protected:
  // Builds the tree from the top down, since mkdir makes one level only and the files need their
  // folders. A failed ASSERT leaves SetUp, and the test's body is then not run.
  void SetUp() override {
    root.Write("outside.txt", "not the node's");
    ASSERT_EQ(mkdir(Server().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Server() + "/nodes").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(NodeFolder().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Server() + "/nodes/2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Lists().c_str(), 0755), 0);
    root.Write("server/BWORVAND.DAT", std::string(247, 'Q'));
    root.Write("server/BWORVAND.LMT", "10,60\r\n");
    root.Write("server/nodes/2/BWDOORS.DAT", "another caller's");
    root.Write("lists/ORVAN.BBS", "the list");
    // As the node makes its folder before the sandbox is on.
    ASSERT_EQ(symlink("../../BWORVAND.DAT", (NodeFolder() + "/BWORVAND.DAT").c_str()), 0);
    // The sandbox is prepared with the folder that holds all the nodes' folders, not with node
    // 1's. Which one is the node's own is settled later, in the child, by ConfineNodeFiles.
    const server::NodeFiles files{Server() + "/BWORVAND.DAT", Server() + "/BWORVAND.LMT", Lists(), "ORVAN",
                                  Server() + "/nodes"};
    std::string error;
    ASSERT_TRUE(server::PrepareNodeSandbox(files, Server(), sandbox, error)) << error;
  }

  std::string Server() const { return root.File("server"); }
  std::string NodeFolder() const { return root.File("server/nodes/1"); }
  std::string Lists() const { return root.File("lists"); }

  // Runs the attempts in a child that has put the sandbox on; each one's error.
  std::vector<int> InSandbox(const std::vector<Attempt>& attempts, const std::function<void()>& before = {}) {
    // The attempts run in a forked child because restrictions like these cannot be taken off again
    // by the process that put them on; the test program itself must stay free to clean up. The
    // checks here are EXPECT, not ASSERT, since the function returns a value.
    int pipe[2];
    EXPECT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipe[0]);
      // Runs in the child but before any restriction, so it can still do what the sandbox refuses,
      // such as changing the user or opening a file outside. What it changes in memory is seen by
      // the attempts and not by the parent.
      if (before) before();
      // As the zygote, then its spare, then the node with its caller.
      std::string error;
      // The order is fixed and each step needs the one before it to have worked: the || stops at
      // the first that fails. The child then ends with 1 and no results, and the parent reports it
      // from the exit status.
      if (!server::EnterZygoteSandbox(sandbox, error) || !server::EnterNodeSandbox(sandbox, error) ||
          !server::ConfineNodeFiles(sandbox, NodeFolder(), error)) {
        _exit(1);
      }
      for (const Attempt& attempt : attempts) {
        // Each result is sent as soon as it is known, as the raw bytes of an int. If an attempt
        // ends the process, those before it have still arrived, and the count tells that the rest
        // are lacking.
        const int result = attempt.act();
        if (write(pipe[1], &result, sizeof result) != sizeof result) _exit(2);
      }
      // _exit skips the exit handlers and the flushing of stdio buffers, which are copies of the
      // test program's and would otherwise be run or written twice.
      _exit(0);
    }
    // The parent must give up its own writing end before it reads: the read loop ends at end of
    // file, which comes only when no process holds that end open.
    close(pipe[1]);
    std::vector<int> results;
    int result = 0;
    while (read(pipe[0], &result, sizeof result) == sizeof result) results.push_back(result);
    close(pipe[0]);
    // Starting from -1 makes a failed waitpid count as a failure: the low seven bits of -1 are
    // 127, which WIFEXITED does not take for a normal exit. The child's own codes are 1 for the
    // sandbox, 2 for the pipe and 3 for a change of user that failed.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not put the sandbox on";
    return results;
  }

  // Takes the attempts by value because it may drop some of them. Results and attempts are then
  // matched by position alone, so both must come from the same shortened list.
  void Check(std::vector<Attempt> attempts, const std::function<void()>& before = {}) {
    // Without Landlock nothing would refuse these attempts in the way they expect. Those refused
    // by other means stay, and are tried on every kernel.
    if (sandbox.landlockAbi == 0) std::erase_if(attempts, [](const Attempt& a) { return a.byLandlock; });
    const std::vector<int> results = InSandbox(attempts, before);
    // Fatal, since the loop below indexes both lists by the same i. A child that ended halfway
    // would have left too few results.
    ASSERT_EQ(results.size(), attempts.size());
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      EXPECT_EQ(results[i], attempts[i].expected)
          << attempts[i].what << ": got " << (results[i] ? strerror(results[i]) : "success");
    }
  }

  TempDir root;
  // Filled in by SetUp in the parent and inherited by the forked child, so both sides see the same
  // landlockAbi when they decide what is to be expected. Each test has a fixture, and so a folder
  // and a sandbox, of its own.
  server::NodeSandbox sandbox;
};

// The attempts run in this order in one child, and what one leaves in the folders is there for the
// next. The paths are captured by value, so each attempt carries its own copy.
TEST_F(NodeSandbox, WhatAVisitNeedsStillWorks) {
  const std::string node = NodeFolder();
  const std::string lists = Lists();
  const std::string server = Server();
  Check({
      {"reads the question file through its node folder's link",
       [=] { return Opened(node + "/BWORVAND.DAT", O_RDONLY); }, 0, false},
      {"reads the time-limit file", [=] { return Opened(server + "/BWORVAND.LMT", O_RDONLY); }, 0, false},
      {"writes and replaces its drop file",
       [=] {
         // Two steps in one attempt: the error of making the file is returned as it is, and the
         // rename is tried only once the file exists. The rename replaces a drop file that is
         // already there.
         const int made = Opened(node + "/BWDOORS.DAT.new", O_WRONLY | O_CREAT | O_TRUNC);
         return made ? made : Result(rename((node + "/BWDOORS.DAT.new").c_str(), (node + "/BWDOORS.DAT").c_str()) == 0);
       },
       0, false},
      {"lists its own folder", [=] { return Opened(node, O_RDONLY | O_DIRECTORY); }, 0, false},
      {"replaces a list by a temporary file renamed over it",
       [=] {
         // O_EXCL insists on a new file, so a leftover of the same name would give EEXIST here and
         // not be taken over silently.
         const int made = Opened(lists + "/.ORVAN.BBS.tmp", O_WRONLY | O_CREAT | O_EXCL);
         return made ? made : Result(rename((lists + "/.ORVAN.BBS.tmp").c_str(), (lists + "/ORVAN.BBS").c_str()) == 0);
       },
       0, false},
      {"lists the bulletin folder", [=] { return Opened(lists, O_RDONLY | O_DIRECTORY); }, 0, false},
      {"takes the lists' lock",
       [=] {
         const int fd = open((lists + "/ORVAN.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
         if (fd < 0) return errno;
         // The empty braces matter: an F_OFD_SETLK lock needs l_pid to be 0, and with l_start and
         // l_len at 0 it covers the whole file from its start. The call does not wait, so a lock
         // held elsewhere would show as an error and not as a test that hangs.
         struct flock lock {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         const int result = Result(fcntl(fd, F_OFD_SETLK, &lock) == 0);
         close(fd);
         return result;
       },
       0, false},
      {"removes a temporary file left behind",
       [=] {
         const int made = Opened(lists + "/.ORVAN.CLR.left", O_WRONLY | O_CREAT);
         return made ? made : Result(unlink((lists + "/.ORVAN.CLR.left").c_str()) == 0);
       },
       0, false},
      {"reads the clock and sleeps",
       [] {
         timespec now{};
         // The nap is 1000 nanoseconds, a microsecond: enough to show that the call is let through
         // without slowing the test.
         const timespec nap{0, 1000};
         return Result(clock_gettime(CLOCK_REALTIME, &now) == 0 && nanosleep(&nap, nullptr) == 0);
       },
       0, false},
  });
  // Read by the parent after the child has ended. The temporary file was made empty and never
  // written, so an empty list shows that the rename took effect; \"the list\" would mean the old
  // file is still there.
  EXPECT_EQ(root.Read("lists/ORVAN.BBS"), "") << "the temporary file took the list's place";
}

// The error tells which part of the sandbox refused: the rows that expect EACCES are Landlock's
// and are dropped where the kernel lacks it, while the two that expect EPERM are tried everywhere.
// The files opened for writing are opened without O_TRUNC, so an open that got through would not
// by itself empty them.
TEST_F(NodeSandbox, FilesOutsideTheVisitAreRefused) {
  const std::string node = NodeFolder();
  const std::string server = Server();
  const std::string outside = root.File("outside.txt");
  Check({
      {"reads a file outside", [=] { return Opened(outside, O_RDONLY); }, EACCES, true},
      {"reads the system's users", [] { return Opened("/etc/passwd", O_RDONLY); }, EACCES, true},
      {"writes the question file", [=] { return Opened(server + "/BWORVAND.DAT", O_WRONLY); }, EACCES, true},
      {"writes another node's drop file", [=] { return Opened(server + "/nodes/2/BWDOORS.DAT", O_WRONLY); }, EACCES,
       true},
      {"makes a file in the server's folder", [=] { return Opened(server + "/planted", O_WRONLY | O_CREAT); }, EACCES,
       true},
      {"lists the server's folder", [=] { return Opened(server, O_RDONLY | O_DIRECTORY); }, EACCES, true},
      {"removes the question file", [=] { return Result(unlink((server + "/BWORVAND.DAT").c_str()) == 0); }, EACCES,
       true},
      {"makes a folder in its own", [=] { return Result(mkdir((node + "/sub").c_str(), 0755) == 0); }, EACCES, true},
      {"links its folder to a file outside",
       [=] { return Result(link(outside.c_str(), (node + "/hard").c_str()) == 0); }, EPERM, false},
      {"changes the question file's mode by name",
       [=] { return Result(chmod((server + "/BWORVAND.DAT").c_str(), 0666) == 0); }, EPERM, false},
  });
  EXPECT_EQ(root.Read("server/nodes/2/BWDOORS.DAT"), "another caller's");
}

// None of these rows depends on Landlock, so they are tried on every kernel. The signal sent to
// the parent is number 0, which only asks whether sending is allowed, so the test program comes to
// no harm if it gets through.
TEST_F(NodeSandbox, WhatADoorNeverDoesIsRefused) {
  Check({
      {"connects out", [] { return Result(socket(AF_INET, SOCK_STREAM, 0) >= 0); }, EPERM, false},
      {"makes a socket pair",
       [] {
         int pair[2];
         return Result(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
       },
       EPERM, false},
      {"starts a program",
       [] {
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         // A successful execve does not return. The new program would take the child's place and
         // close the pipe with it, so success shows as a result count that is too small and not as
         // a 0.
         return Result(execve("/bin/true", argv, environ) == 0);
       },
       EPERM, false},
      {"forks", [] { return Forked(SIGCHLD); }, EPERM, false},
      {"starts a process as the zygote does, as root", [] { return Forked(CLONE_PARENT | SIGCHLD); }, EPERM, false},
      {"makes a socket pair as the zygote does, as root",
       [] {
         int pair[2];
         // Tried again with another type and flag than the pair above, because a filter can judge
         // a call by its arguments: refusing one form does not prove that the other is refused.
         return Result(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
       },
       EPERM, false},
      {"traces itself for a debugger", [] { return Result(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0); }, EPERM,
       false},
      {"signals its parent", [] { return Result(kill(getppid(), 0) == 0); }, EPERM, false},
      {"mounts a file system", [] { return Result(mount("none", "/mnt", "tmpfs", 0, nullptr) == 0); }, EPERM, false},
      {"leaves its namespaces", [] { return Result(unshare(CLONE_NEWUSER) == 0); }, EPERM, false},
      {"maps executable memory",
       [] {
         void* page = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return Result(page != MAP_FAILED);
       },
       EPERM, false},
      {"makes its memory executable",
       [] {
         void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         // The page is first mapped readable and writable, which has to work. If that failed, the
         // && would report the error of mmap and mprotect would not be tried at all.
         return Result(page != MAP_FAILED && mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0);
       },
       EPERM, false},
      {"raises its descriptor limit",
       [] {
         const rlimit more{4096, 4096};
         return Result(setrlimit(RLIMIT_NOFILE, &more) == 0);
       },
       EPERM, false},
      {"becomes another user", [] { return Result(setuid(0) == 0); }, EPERM, false},
  });
}

// The zygote's filter lets its own way of forking through, for every spare
// to share; a spare that runs as a plain user is stopped by its process
// limit, one that runs as root by a filter of its own (above).
TEST_F(NodeSandbox, ANodeOfAPlainUserCannotForkEvenAsTheZygoteDoes) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  // The child looks up its node folder after it has become nobody, and for that it needs search
  // permission on the folder at the top of the tree.
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  // The passwd record lies in storage the library reuses, so the two numbers are copied out and
  // the child's function captures those, not the pointer.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // The two errors tell the two barriers apart. EAGAIN is the kernel's answer when a user is at
  // the process limit, so this form of clone has passed the filter; EPERM for the plain fork comes
  // from the filter before any limit is looked at.
  Check({{"starts a process as the zygote does", [] { return Forked(CLONE_PARENT | SIGCHLD); }, EAGAIN, false},
         {"forks", [] { return Forked(SIGCHLD); }, EPERM, false},
         {"raises its process limit",
          [] {
            const rlimit more{1000, 1000};
            return Result(setrlimit(RLIMIT_NPROC, &more) == 0);
          },
          EPERM, false}},
        [=] {
          // The user must change last: once the process is no longer root it may not drop its
          // groups or set its group ids. Real, effective and saved ids are all set, so none of
          // them leads back to root.
          if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(3);
        });
}

TEST_F(NodeSandbox, TheNodeHasItsLimits) {
  // Makes an attempt that returns the value of a limit in place of an error, so that Check can
  // compare it with the expected number like any other result.
  const auto limit = [](int resource) {
    return [resource] {
      rlimit now{};
      getrlimit(resource, &now);
      // The hard limit is read, the one the node cannot raise. It is capped at 1 << 30 so that
      // \"unlimited\" fits an int, and the address space is then counted in MiB: 512 MiB is
      // 536870912 / 1048576 = 512, and with no limit it would show as 1024.
      return static_cast<int>(std::min<rlim_t>(now.rlim_max, 1 << 30) / (resource == RLIMIT_AS ? 1 << 20 : 1));
    };
  };
  std::vector<Attempt> limits = {
      {"its file size limit", limit(RLIMIT_FSIZE), static_cast<int>(server::kNodeFileSize), false},
      {"its open files", limit(RLIMIT_NOFILE), static_cast<int>(server::kNodeOpenFiles), false},
      {"its CPU seconds", limit(RLIMIT_CPU), static_cast<int>(server::kNodeCpuSeconds), false},
      {"its processes", limit(RLIMIT_NPROC), 0, false},
  };
  // This limit is expected only where the prepared sandbox has it switched on. The expected value
  // is shifted by 20 to match the MiB that the lambda returns.
  if (sandbox.addressLimit) {
    limits.push_back(
        {"its address space, MiB", limit(RLIMIT_AS), static_cast<int>(server::kNodeAddressSpace >> 20), false});
  }
  Check(limits);
}

TEST_F(NodeSandbox, TheJournalGoesOnThroughTheDescriptorTheNodeInherits) {
  const std::string journal = root.File("journal.log");
  // Captured by reference and set in the child by the function that runs before the sandbox. The
  // attempt that writes runs in the same child and sees the open descriptor, while the parent's
  // copy stays -1.
  int fd = -1;
  // Calls InSandbox and not Check, because the second attempt is worth trying without Landlock as
  // well: opening the journal anew must then work. InSandbox does not look at the expected values,
  // so they are compared by hand below.
  const std::vector<int> results =
      InSandbox({{"appends a line", [&] { return Result(write(fd, "line\n", 5) == 5); }, 0, false},
                 {"opens the journal anew", [&] { return Opened(journal, O_WRONLY | O_APPEND); },
                  sandbox.landlockAbi ? EACCES : 0, false}},
                [&] { fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); });
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], 0) << strerror(results[0]);
  EXPECT_EQ(results[1], sandbox.landlockAbi ? EACCES : 0);
  EXPECT_EQ(root.Read("journal.log"), "line\n");
}

TEST_F(NodeSandbox, TheSummarySaysWhatIsOnAndWhatTheMachineLacks) {
  const std::string summary = server::NodeSandboxSummary(sandbox);
  EXPECT_NE(summary.find("system call filter"), std::string::npos) << summary;
  EXPECT_NE(summary.find("64 open files"), std::string::npos) << summary;
  // Compares two yes-or-no answers, so it fails both when the summary claims Landlock on a machine
  // without it and when it leaves out one that is there. The next check ties the list of what is
  // missing to its wording in the same way.
  EXPECT_EQ(summary.find("Landlock ABI") != std::string::npos, sandbox.landlockAbi > 0) << summary;
  EXPECT_EQ(summary.find("not on this machine") != std::string::npos, !sandbox.missing.empty()) << summary;
}

}  // namespace
