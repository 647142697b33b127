#include "apps/orvandiq-server/node_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include "apps/orvandiq-server/node_request.h"
#include "apps/orvandiq-server/opened_library.h"

namespace server {

namespace {

// --- what a node may do: the system calls ---

// Allowed as they are.  Where a call names a file, Landlock decides which.
constexpr const char* kAllowedCalls[] = {
    // the caller's connection, the server's control channel, open files
    "read", "write", "readv", "writev", "pread64", "pwrite64", "lseek", "close", "dup", "dup2", "dup3", "fcntl",
    "recvfrom", "recvmsg", "sendto", "sendmsg", "shutdown", "getsockopt", "setsockopt", "getsockname", "getpeername",
    // waiting for a key or a deadline, and the clock
    "poll", "ppoll", "select", "pselect6", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait", "nanosleep",
    "clock_nanosleep", "clock_gettime", "clock_getres", "gettimeofday", "time",
    // files: the node's folder, the drop file, the question file, the lists and their lock
    "open", "openat", "stat", "fstat", "lstat", "newfstatat", "statx", "access", "faccessat", "faccessat2",
    "getdents64", "readlink", "readlinkat", "mkdir", "mkdirat", "symlink", "symlinkat", "rename", "renameat",
    "renameat2", "unlink", "unlinkat", "chdir", "fchdir", "getcwd", "umask", "fchmod", "fsync", "fdatasync",
    "ftruncate", "flock",
    // memory (mmap and mprotect below)
    "brk", "munmap", "mremap", "madvise",
    // signals to itself, and its own facts
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall", "getpid",
    "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "getrlimit", "getrusage", "uname", "sysinfo",
    "times", "futex", "sched_yield", "getrandom", "rseq", "set_robust_list", "exit", "exit_group",
    // Landlock, which can only take rights away
    "landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self",
};

// Allowed in a sanitizer's build alone: its run-time checks whether memory
// may be read by writing it into a pipe of its own.
constexpr const char* kSanitizerCalls[] = {"pipe", "pipe2"};

// Allowed with these arguments only.
struct NarrowedCall {
  const char* name;
  scmp_arg_cmp argument;
};
const NarrowedCall kNarrowedCalls[] = {
    // memory that is never executable: a door makes no code as it runs
    {"mmap", {2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0}},
    {"mprotect", {2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0}},
    // is this a terminal; how much is waiting
    {"ioctl", {1, SCMP_CMP_EQ, TCGETS, 0}},
    {"ioctl", {1, SCMP_CMP_EQ, FIONREAD, 0}},
    // the process's name, as ps shows it
    {"prctl", {0, SCMP_CMP_EQ, PR_SET_NAME, 0}},
    {"prctl", {0, SCMP_CMP_EQ, PR_GET_NAME, 0}},
    // reading a limit, as getrlimit does; never setting one
    {"prlimit64", {2, SCMP_CMP_EQ, 0, 0}},
};

// Refused with "operation not permitted" with these arguments: memory made
// executable, where an intruder would put code of his own; a limit raised.
const NarrowedCall kRefusedNarrowedCalls[] = {
    {"mmap", {2, SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC}},
    {"mprotect", {2, SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC}},
    {"prlimit64", {2, SCMP_CMP_NE, 0, 0}},
};

// A signal to a thread, as raise() and abort() send one to the process
// itself: allowed where Landlock's scope (ABI 6) keeps it from reaching any
// other process; refused elsewhere, and abort() then ends the process its
// other way.
constexpr const char* kSignalCall = "tgkill";
constexpr int kSignalScopeAbi = 6;

// Refused with "operation not permitted": what a door never does and an
// intruder would.  Anything else not allowed above gets "no such call", as
// from an older kernel, so that a newer C library falls back to the calls
// above.
constexpr const char* kRefusedCalls[] = {
    "execve", "execveat",                                                // another program
    "fork", "vfork", "clone", "clone3",                                  // another process or thread
    "socket", "socketpair", "connect", "bind", "listen", "accept", "accept4",  // a connection of its own
    "ptrace", "process_vm_readv", "process_vm_writev", "kill", "tkill", "pidfd_open", "pidfd_send_signal",
    "mount", "umount2", "pivot_root", "chroot", "unshare", "setns", "open_tree", "move_mount", "fsopen",
    "setuid", "setgid", "setreuid", "setregid", "setresuid", "setresgid", "setgroups", "setrlimit", "seccomp",
    "bpf", "perf_event_open", "io_uring_setup", "userfaultfd", "keyctl", "add_key", "request_key", "personality",
    "link", "linkat", "mknod", "mknodat", "chmod", "fchmodat", "chown", "fchown", "lchown", "fchownat",
};

// --- what a node may do: its files ---

// Landlock's rights as the kernel numbers them; the C library's header may
// know fewer (ABI 2 and 3 add REFER and TRUNCATE, 4 TCP, 5 device ioctls, 6
// the scopes).  Every right the kernel knows is handled, so what a rule
// below does not give is refused.
constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kWriteFile = LANDLOCK_ACCESS_FS_WRITE_FILE;
constexpr std::uint64_t kReadDir = LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kRemoveFile = LANDLOCK_ACCESS_FS_REMOVE_FILE;
constexpr std::uint64_t kMakeFile = LANDLOCK_ACCESS_FS_MAKE_REG;
constexpr std::uint64_t kTruncate = 1ULL << 14;
constexpr std::uint64_t kFilesAbi1 = (1ULL << 13) - 1;
constexpr std::uint64_t kRefer = 1ULL << 13;
constexpr std::uint64_t kIoctlDevice = 1ULL << 15;
constexpr std::uint64_t kBindTcp = 1ULL << 0;
constexpr std::uint64_t kConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

// The node's own folder: the drop file, the links to the shared files,
// whatever the door writes where it runs.
constexpr std::uint64_t kNodeFolderRights = kReadFile | kWriteFile | kReadDir | kRemoveFile | kMakeFile | kTruncate;
// The folder of all nodes, while an SSH caller's node does not know its
// number yet: it will make its own folder there, with the links in it.
constexpr std::uint64_t kNodesRights =
    kNodeFolderRights | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_SYM;
// The bulletin folder: the lists, their temporary files (made, renamed
// over the lists, removed when left behind) and the lock.
constexpr std::uint64_t kBulletinRights = kReadFile | kWriteFile | kReadDir | kRemoveFile | kMakeFile;
// The question file and the time-limit file.
constexpr std::uint64_t kReadRights = kReadFile;

struct RulesetAttributes {
  std::uint64_t files;
  std::uint64_t network;
  std::uint64_t scopes;
};

std::uint64_t HandledFileRights(int abi) {
  std::uint64_t rights = kFilesAbi1;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDevice;
  return rights;
}

// The Landlock ABI, 0 when the kernel has none or this process may not use it.
int LandlockAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}


bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Compiled by libseccomp, which is opened for it in the child that tries
// the sandbox (CompileAndTry): neither the server nor a node maps it.
bool CompileFilter(int landlockAbi, std::vector<sock_filter>& program, std::string& error) {
  OpenedLibrary libseccomp("libseccomp.so.2");
  const auto init = libseccomp.Find<decltype(&seccomp_init)>("seccomp_init");
  const auto release = libseccomp.Find<decltype(&seccomp_release)>("seccomp_release");
  const auto setAttribute = libseccomp.Find<decltype(&seccomp_attr_set)>("seccomp_attr_set");
  const auto resolve = libseccomp.Find<decltype(&seccomp_syscall_resolve_name)>("seccomp_syscall_resolve_name");
  const auto addRule = libseccomp.Find<decltype(&seccomp_rule_add_array)>("seccomp_rule_add_array");
  const auto exportFilter = libseccomp.Find<decltype(&seccomp_export_bpf)>("seccomp_export_bpf");
  if (!init || !release || !setAttribute || !resolve || !addRule || !exportFilter) {
    error = "the system call filter needs libseccomp (Debian: libseccomp2): " + libseccomp.Why();
    return false;
  }
  const std::unique_ptr<void, decltype(release)> context(init(SCMP_ACT_ERRNO(ENOSYS)), release);
  if (!context) {
    error = "libseccomp could not start a filter";
    return false;
  }
  setAttribute(context.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  const auto add = [&](const char* name, std::uint32_t action, unsigned count, const scmp_arg_cmp* argument) {
    const int call = resolve(name);
    if (call == __NR_SCMP_ERROR) return true;  // not a call of this architecture
    const int result = addRule(context.get(), action, call, count, argument);
    if (result == 0) return true;
    error = std::string("libseccomp refused the rule for ") + name + ": " + std::strerror(-result);
    return false;
  };
  for (const char* name : kAllowedCalls) {
    if (!add(name, SCMP_ACT_ALLOW, 0, nullptr)) return false;
  }
  for (const char* name : kSanitizerCalls) {
    if (SanitizerBuild() && !add(name, SCMP_ACT_ALLOW, 0, nullptr)) return false;
  }
  for (const NarrowedCall& call : kNarrowedCalls) {
    if (!add(call.name, SCMP_ACT_ALLOW, 1, &call.argument)) return false;
  }
  for (const char* name : kRefusedCalls) {
    if (!add(name, SCMP_ACT_ERRNO(EPERM), 0, nullptr)) return false;
  }
  for (const NarrowedCall& call : kRefusedNarrowedCalls) {
    if (!add(call.name, SCMP_ACT_ERRNO(EPERM), 1, &call.argument)) return false;
  }
  if (!add(kSignalCall, landlockAbi >= kSignalScopeAbi ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(EPERM), 0, nullptr)) {
    return false;
  }
  // Out as the kernel's own filter program, so that a spare loads it with one call.
  const int memory = static_cast<int>(syscall(SYS_memfd_create, "node-filter", MFD_CLOEXEC));
  if (memory < 0) {
    error = Failed("cannot hold the system call filter");
    return false;
  }
  const int exported = exportFilter(context.get(), memory);
  const off_t size = lseek(memory, 0, SEEK_CUR);
  program.resize(static_cast<std::size_t>(size > 0 ? size : 0) / sizeof(sock_filter));
  const std::size_t bytes = program.size() * sizeof(sock_filter);
  const bool read = exported == 0 && size > 0 &&
                    pread(memory, program.data(), bytes, 0) == static_cast<ssize_t>(bytes);
  close(memory);
  if (!read) {
    error = "libseccomp could not put out the system call filter";
    return false;
  }
  return true;
}

bool SetLimit(int resource, std::uint64_t value, const char* what, std::string& error) {
  const rlimit limit{value, value};
  if (setrlimit(resource, &limit) == 0) return true;
  error = Failed(std::string("cannot limit the node's ") + what);
  return false;
}

// The folders the lists' links lead to: a sysop may link the lists into a
// board's display folder, and a new list is then made beside the link's
// target and renamed there.  Looked for once, at the server's start: the
// directory's buffer would be one more page of every node's own.
std::vector<std::string> BulletinLinkFolders(const NodeSettings& settings) {
  std::vector<std::string> folders;
  DIR* dir = opendir(settings.bulletinFolder.c_str());
  if (!dir) return folders;
  const std::string plain = settings.bulletinName + ".BBS";
  const std::string colour = settings.bulletinName + ".CLR";
  while (dirent* entry = readdir(dir)) {
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    if (strcasecmp(entry->d_name, plain.c_str()) != 0 && strcasecmp(entry->d_name, colour.c_str()) != 0) continue;
    const std::string link = settings.bulletinFolder + "/" + entry->d_name;
    struct stat linkInfo {};
    struct stat targetInfo {};
    char target[PATH_MAX];
    if (lstat(link.c_str(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode) || !realpath(link.c_str(), target) ||
        stat(target, &targetInfo) != 0 || !S_ISREG(targetInfo.st_mode) || targetInfo.st_uid != linkInfo.st_uid) {
      continue;
    }
    const std::string path = target;
    const std::size_t slash = path.rfind('/');
    folders.push_back(slash == 0 ? "/" : path.substr(0, slash));
  }
  closedir(dir);
  return folders;
}

bool AllowBeneath(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled,
                  std::string& error) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // nothing there to allow; the door says what it misses
    error = Failed("cannot open " + path + " for the node's sandbox");
    return false;
  }
  struct stat info {};
  fstat(fd, &info);
  // A file takes only the rights a file has.
  const std::uint64_t fileRights = kReadFile | kWriteFile | kTruncate;
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = rights & handled & (S_ISDIR(info.st_mode) ? ~0ULL : fileRights);
  beneath.parent_fd = fd;
  const bool added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
  if (!added) error = Failed("cannot allow " + path + " in the node's sandbox");
  close(fd);
  return added;
}

// The filter is compiled in a child of its own, which then tries the whole
// sandbox on itself -- that it goes on and that it refuses -- and hands the
// compiled filter back.  libseccomp's work is thus done outside the
// server's heap, which every node inherits: its freed pieces would be
// scattered over pages each node then writes a copy of.
bool CompileAndTry(const NodeSettings& settings, NodeSandbox& sandbox, std::string& error) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    error = Failed("cannot try the node's sandbox");
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    error = Failed("cannot fork to try the node's sandbox");
    close(pipe[0]);
    close(pipe[1]);
    return false;
  }
  if (child == 0) {
    close(pipe[0]);
    std::string why;
    if (CompileFilter(sandbox.landlockAbi, sandbox.filter, why) && EnterNodeSandbox(sandbox, why) &&
        ConfineNodeFiles(sandbox, settings, settings.folder, why) &&
        (socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EPERM)) {
      why = "the system call filter let a socket through";
    }
    // The filter, or what went wrong, after a byte that says which.
    // (Appended, not joined to a literal: GCC 12 at -O3 takes that for an overlapping copy.)
    std::string told(1, why.empty() ? 'F' : 'E');
    if (why.empty()) {
      told.append(reinterpret_cast<const char*>(sandbox.filter.data()), sandbox.filter.size() * sizeof(sock_filter));
    } else {
      told.append(why);
    }
    for (std::size_t done = 0; done < told.size();) {
      const ssize_t n = write(pipe[1], told.data() + done, told.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(pipe[1]);
  std::string told;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) told.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  close(pipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const std::size_t bytes = told.size() - 1;
  if (!told.empty() && told[0] == 'F' && bytes > 0 && bytes % sizeof(sock_filter) == 0 && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    sandbox.filter.resize(bytes / sizeof(sock_filter));
    std::memcpy(sandbox.filter.data(), told.data() + 1, bytes);
    return true;
  }
  error = "the nodes' sandbox cannot be put on here: " +
          (!told.empty() && told[0] == 'E' ? told.substr(1) : std::string("its trial ended badly"));
  return false;
}

}  // namespace

bool PrepareNodeSandbox(const NodeSettings& settings, NodeSandbox& sandbox, std::string& error) {
  sandbox.landlockAbi = LandlockAbi();
  if (sandbox.landlockAbi == 0) {
    sandbox.missing.push_back(
        "Landlock (the kernel has none, or it is turned off or refused here), so nodes may open any file the "
        "server's user may");
  }
  sandbox.addressLimit = !SanitizerBuild();
  if (!sandbox.addressLimit) sandbox.missing.push_back("the address-space limit (a sanitizer's build)");
  sandbox.linkFolders = BulletinLinkFolders(settings);
  return CompileAndTry(settings, sandbox, error);
}

std::string NodeSandboxSummary(const NodeSandbox& sandbox) {
  std::string text = "nodes run sandboxed: no new privileges, system call filter, ";
  if (sandbox.landlockAbi > 0) text += "Landlock ABI " + std::to_string(sandbox.landlockAbi) + ", ";
  text += "limits of ";
  if (sandbox.addressLimit) text += std::to_string(kNodeAddressSpace >> 20) + " MiB of address space, ";
  text += std::to_string(kNodeFileSize >> 20) + " MiB a file, " + std::to_string(kNodeOpenFiles) +
          " open files, " + std::to_string(kNodeCpuSeconds) + " s of CPU";
  if (!sandbox.missing.empty()) {
    text += "; not on this machine:";
    for (std::size_t i = 0; i < sandbox.missing.size(); ++i) text += (i ? "; " : " ") + sandbox.missing[i];
  }
  return text;
}

bool EnterNodeSandbox(const NodeSandbox& sandbox, std::string& error) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = Failed("cannot give up new privileges");
    return false;
  }
  if ((sandbox.addressLimit && !SetLimit(RLIMIT_AS, kNodeAddressSpace, "address space", error)) ||
      !SetLimit(RLIMIT_FSIZE, kNodeFileSize, "file size", error) ||
      !SetLimit(RLIMIT_NOFILE, kNodeOpenFiles, "open files", error) ||
      !SetLimit(RLIMIT_CPU, kNodeCpuSeconds, "CPU time", error)) {
    return false;
  }
  // The local time zone is read now: the journal's clock needs it, and
  // Landlock will keep the node out of /etc.
  tzset();
  sock_fprog program{static_cast<unsigned short>(sandbox.filter.size()),
                     const_cast<sock_filter*>(sandbox.filter.data())};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_LOG, &program) != 0 &&
      (errno != EINVAL || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)) {
    error = Failed("cannot load the system call filter");
    return false;
  }
  return true;
}

namespace {

bool Confine(const NodeSandbox& sandbox, const NodeSettings& settings, const std::string& nodeFolder,
             std::uint64_t nodeFolderRights, std::string& error) {
  const int abi = sandbox.landlockAbi;
  if (abi == 0) return true;
  RulesetAttributes attributes{HandledFileRights(abi), abi >= 4 ? kBindTcp | kConnectTcp : 0,
                               abi >= 6 ? kScopeAbstractUnix | kScopeSignal : 0};
  const std::size_t size = abi >= 6 ? sizeof attributes : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
  if (ruleset < 0) {
    error = Failed("cannot make the node's Landlock rules");
    return false;
  }
  const std::uint64_t handled = attributes.files;
  bool allowed = AllowBeneath(ruleset, nodeFolder, nodeFolderRights, handled, error) &&
                 AllowBeneath(ruleset, settings.bulletinFolder, kBulletinRights, handled, error) &&
                 AllowBeneath(ruleset, settings.folder + "/" + settings.questionFile, kReadRights, handled, error) &&
                 (settings.limitsFile.empty() ||
                  AllowBeneath(ruleset, settings.folder + "/" + settings.limitsFile, kReadRights, handled, error));
  for (const std::string& folder : sandbox.linkFolders) {
    allowed = allowed && AllowBeneath(ruleset, folder, kBulletinRights, handled, error);
  }
  const bool restricted = allowed && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  if (allowed && !restricted) error = Failed("cannot put the node's Landlock rules on");
  close(ruleset);
  return restricted;
}

}  // namespace

bool ConfineNodeFiles(const NodeSandbox& sandbox, const NodeSettings& settings, const std::string& nodeFolder,
                      std::string& error) {
  return Confine(sandbox, settings, nodeFolder, kNodeFolderRights, error);
}

bool ConfineSshLogin(const NodeSandbox& sandbox, const NodeSettings& settings, std::string& error) {
  return Confine(sandbox, settings, settings.folder + "/nodes", kNodesRights, error);
}

}  // namespace server
