#include "apps/orvandiq-server/node_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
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
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "apps/orvandiq-server/node_system_calls.h"
#include "platform/posix/opened_library.h"

namespace server {

namespace {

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
constexpr std::uint64_t kNodesRights = kNodeFolderRights | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_SYM;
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

// A sanitizer's build reserves terabytes of address space for its shadow
// memory and probes memory through a pipe: the sandbox makes room for both.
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

// The kernel's filter program of a libseccomp filter.
bool Export(const std::function<int(int)>& exportTo, std::vector<sock_filter>& program, std::string& error) {
  const int memory = static_cast<int>(syscall(SYS_memfd_create, "node-filter", MFD_CLOEXEC));
  if (memory < 0) {
    error = Failed("cannot hold the system call filter");
    return false;
  }
  const int exported = exportTo(memory);
  const off_t size = lseek(memory, 0, SEEK_CUR);
  program.resize(static_cast<std::size_t>(size > 0 ? size : 0) / sizeof(sock_filter));
  const std::size_t bytes = program.size() * sizeof(sock_filter);
  const bool read = exported == 0 && size > 0 && pread(memory, program.data(), bytes, 0) == static_cast<ssize_t>(bytes);
  close(memory);
  if (!read) error = "libseccomp could not put out the system call filter";
  return read;
}

// Compiled by libseccomp, which is opened for it in the child that tries
// the sandbox (CompileAndTry): neither the server nor a node maps it.  Out
// as the kernel's own filter programs, which the zygote and a spare load
// with one call each.
bool CompileFilters(NodeSandbox& sandbox, std::string& error) {
  platform::OpenedLibrary libseccomp("libseccomp.so.2");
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
  const auto compile = [&](std::uint32_t otherwise, const auto& rules, std::vector<sock_filter>& program) {
    const std::unique_ptr<void, decltype(release)> context(init(otherwise), release);
    if (!context) {
      error = "libseccomp could not start a filter";
      return false;
    }
    setAttribute(context.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    const auto add = [&](const char* name, std::uint32_t action, const std::vector<scmp_arg_cmp>& arguments) {
      const int call = resolve(name);
      if (call == __NR_SCMP_ERROR) return true;  // not a call of this architecture
      const int result = addRule(context.get(), action, call, static_cast<unsigned>(arguments.size()),
                                 arguments.empty() ? nullptr : arguments.data());
      if (result == 0) return true;
      error = std::string("libseccomp refused the rule for ") + name + ": " + std::strerror(-result);
      return false;
    };
    return rules(add) && Export([&](int fd) { return exportFilter(context.get(), fd); }, program, error);
  };
  const auto nodeRules = [&](const auto& add) {
    for (const char* name : kAllowedCalls) {
      if (!add(name, SCMP_ACT_ALLOW, {})) return false;
    }
    for (const char* name : kSanitizerCalls) {
      if (SanitizerBuild() && !add(name, SCMP_ACT_ALLOW, {})) return false;
    }
    for (const NarrowedCall& call : kNarrowedCalls) {
      if (!call.allowed.empty() && !add(call.name, SCMP_ACT_ALLOW, call.allowed)) return false;
      for (const scmp_arg_cmp& refused : call.refused) {
        if (!add(call.name, SCMP_ACT_ERRNO(EPERM), {refused})) return false;
      }
    }
    for (const char* name : kRefusedCalls) {
      if (!add(name, SCMP_ACT_ERRNO(EPERM), {})) return false;
    }
    const bool signalScoped = sandbox.landlockAbi >= kSignalScopeAbi;
    return add(kSignalCall, signalScoped ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(EPERM), {});
  };
  const auto spareRules = [&](const auto& add) {
    for (const char* name : kSpareRefusedCalls) {
      if (!add(name, SCMP_ACT_ERRNO(EPERM), {})) return false;
    }
    for (const NarrowedCall& call : kSpareNarrowedCalls) {
      for (const scmp_arg_cmp& refused : call.refused) {
        if (!add(call.name, SCMP_ACT_ERRNO(EPERM), {refused})) return false;
      }
    }
    return true;
  };
  return compile(SCMP_ACT_ERRNO(ENOSYS), nodeRules, sandbox.filter) &&
         compile(SCMP_ACT_ALLOW, spareRules, sandbox.spareFilter);
}

bool LoadFilter(const std::vector<sock_filter>& filter, std::string& error) {
  sock_fprog program{static_cast<unsigned short>(filter.size()), const_cast<sock_filter*>(filter.data())};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_LOG, &program) == 0 ||
      (errno == EINVAL && syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0)) {
    return true;
  }
  error = Failed("cannot load the system call filter");
  return false;
}

// Whether the kernel lets this process start processes past its process
// limit: root, and a holder of CAP_SYS_RESOURCE or CAP_SYS_ADMIN.
bool BeyondProcessLimit() {
  if (getuid() == 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return true;
  const auto has = [&](int capability) { return (data[capability / 32].effective >> (capability % 32)) & 1; };
  return has(CAP_SYS_RESOURCE) || has(CAP_SYS_ADMIN);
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
std::vector<std::string> BulletinLinkFolders(const NodeFiles& files) {
  std::vector<std::string> folders;
  DIR* dir = opendir(files.bulletinFolder.c_str());
  if (!dir) return folders;
  const std::string plain = files.bulletinName + ".BBS";
  const std::string colour = files.bulletinName + ".CLR";
  while (dirent* entry = readdir(dir)) {
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    if (strcasecmp(entry->d_name, plain.c_str()) != 0 && strcasecmp(entry->d_name, colour.c_str()) != 0) continue;
    const std::string link = files.bulletinFolder + "/" + entry->d_name;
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

// What a path allowed by a rule was when the rule was added: Landlock holds
// the file itself, not its name, so rules made ahead of a caller serve a
// node only while every one of their names still leads to the same file.
struct RuleSource {
  bool there = false;
  dev_t device = 0;
  ino_t inode = 0;
};

bool AllowBeneath(int ruleset, const std::string& path, std::uint64_t rights, std::uint64_t handled, std::string& error,
                  RuleSource* source = nullptr) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;  // nothing there to allow; the door says what it misses
    error = Failed("cannot open " + path + " for the node's sandbox");
    return false;
  }
  struct stat info {};
  fstat(fd, &info);
  if (source) *source = {true, info.st_dev, info.st_ino};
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

// Where a new process might still come from, tried: fork's way, and the
// zygote's way, which only a spare's process limit or its own filter stops.
std::string TriedProcesses() {
  const long forked = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
  if (forked == 0) _exit(0);
  if (forked > 0 || errno != EPERM) return "the system call filter let a fork through";
  const long cloned = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, 0);
  if (cloned == 0) _exit(0);
  if (cloned > 0) return "a spare could start a process as the zygote does";
  return {};
}

// The filters are compiled in a child of its own, which then tries the
// whole sandbox on itself -- the zygote's part, the spare's and the node's;
// that it goes on and that it refuses -- and hands the filters back.
// libseccomp's work is thus done outside the server's heap, which every
// node inherits: its freed pieces would be scattered over pages each node
// then writes a copy of.
bool CompileAndTry(const std::string& trialFolder, NodeSandbox& sandbox, std::string& error) {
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
  const auto bytesOf = [](const std::vector<sock_filter>& program) {
    return std::string(reinterpret_cast<const char*>(program.data()), program.size() * sizeof(sock_filter));
  };
  if (child == 0) {
    close(pipe[0]);
    std::string why;
    if (CompileFilters(sandbox, why) && EnterZygoteSandbox(sandbox, why) && EnterNodeSandbox(sandbox, why) &&
        ConfineNodeFiles(sandbox, trialFolder, why)) {
      if (socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EPERM) why = "the system call filter let a socket through";
      if (why.empty()) why = TriedProcesses();
    }
    // After a byte that says which: the two filters, each after its size; or what went wrong.
    std::string told(1, why.empty() ? 'F' : 'E');
    if (why.empty()) {
      const std::uint32_t size = static_cast<std::uint32_t>(sandbox.filter.size() * sizeof(sock_filter));
      told.append(reinterpret_cast<const char*>(&size), sizeof size);
      told += bytesOf(sandbox.filter);
      told += bytesOf(sandbox.spareFilter);
    } else {
      told += why;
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
  std::uint32_t size = 0;
  if (told.size() > 1 + sizeof size && told[0] == 'F' && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::memcpy(&size, told.data() + 1, sizeof size);
    const std::size_t spare = told.size() - 1 - sizeof size - size;
    if (size <= told.size() - 1 - sizeof size && size % sizeof(sock_filter) == 0 && spare % sizeof(sock_filter) == 0) {
      sandbox.filter.resize(size / sizeof(sock_filter));
      sandbox.spareFilter.resize(spare / sizeof(sock_filter));
      std::memcpy(sandbox.filter.data(), told.data() + 1 + sizeof size, size);
      std::memcpy(sandbox.spareFilter.data(), told.data() + 1 + sizeof size + size, spare);
      return !sandbox.filter.empty() && !sandbox.spareFilter.empty();
    }
  }
  error = "the nodes' sandbox cannot be put on here: " +
          (!told.empty() && told[0] == 'E' ? told.substr(1) : std::string("its trial ended badly"));
  return false;
}

}  // namespace

bool PrepareNodeSandbox(const NodeFiles& files, const std::string& trialFolder, NodeSandbox& sandbox,
                        std::string& error) {
  sandbox.files = files;
  sandbox.landlockAbi = LandlockAbi();
  if (sandbox.landlockAbi == 0) {
    sandbox.missing.push_back(
        "Landlock (the kernel has none, or it is turned off or refused here), so nodes may open any file the "
        "server's user may");
  }
  sandbox.addressLimit = !SanitizerBuild();
  if (!sandbox.addressLimit) sandbox.missing.push_back("the address-space limit (a sanitizer's build)");
  sandbox.linkFolders = BulletinLinkFolders(files);
  return CompileAndTry(trialFolder, sandbox, error);
}

std::string NodeSandboxSummary(const NodeSandbox& sandbox) {
  std::string text = "nodes run sandboxed: no new privileges, system call filter, ";
  if (sandbox.landlockAbi > 0) text += "Landlock ABI " + std::to_string(sandbox.landlockAbi) + ", ";
  text += "limits of ";
  if (sandbox.addressLimit) text += std::to_string(kNodeAddressSpace >> 20) + " MiB of address space, ";
  text += std::to_string(kNodeFileSize >> 20) + " MiB a file, " + std::to_string(kNodeOpenFiles) + " open files, " +
          std::to_string(kNodeCpuSeconds) + " s of CPU and no process of their own";
  if (!sandbox.missing.empty()) {
    text += "; not on this machine:";
    for (std::size_t i = 0; i < sandbox.missing.size(); ++i) text += (i ? "; " : " ") + sandbox.missing[i];
  }
  return text;
}

namespace {

// The shared files' rules, made by a spare while it waits: a node then adds
// only its own folder's.  Room for the lists' folder, the question and
// limits files and a few folders the lists link to; with more, each node
// makes them all itself.
constexpr std::size_t kMostSharedRules = 8;
struct SharedRules {
  int ruleset = -1;
  std::size_t count = 0;
  RuleSource sources[kMostSharedRules];
};
SharedRules sharedRules;

// Calls `each` with every file or folder but the node's own that a node may
// use, and its rights; false as soon as `each` is.
template <typename Each>
bool ForEachSharedPath(const NodeSandbox& sandbox, const Each& each) {
  if (!each(sandbox.files.bulletinFolder, kBulletinRights) || !each(sandbox.files.questionFile, kReadRights)) {
    return false;
  }
  if (!sandbox.files.limitsFile.empty() && !each(sandbox.files.limitsFile, kReadRights)) return false;
  for (const std::string& folder : sandbox.linkFolders) {
    if (!each(folder, kBulletinRights)) return false;
  }
  return true;
}

// A ruleset of what every node is to handle, empty; -1 when the kernel refuses.
int NewRuleset(int abi, std::uint64_t& handled) {
  RulesetAttributes attributes{HandledFileRights(abi), abi >= 4 ? kBindTcp | kConnectTcp : 0,
                               abi >= 6 ? kScopeAbstractUnix | kScopeSignal : 0};
  const std::size_t size = abi >= 6 ? sizeof attributes : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
  handled = attributes.files;
  return static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
}

// In a spare: the shared rules made ahead.  A spare that cannot leaves them
// to its node, which says why.
void PrepareSharedRules(const NodeSandbox& sandbox) {
  if (sandbox.landlockAbi == 0 || sandbox.linkFolders.size() + 3 > kMostSharedRules) return;
  std::uint64_t handled = 0;
  const int ruleset = NewRuleset(sandbox.landlockAbi, handled);
  if (ruleset < 0) return;
  std::string error;
  std::size_t count = 0;
  const bool made = ForEachSharedPath(sandbox, [&](const std::string& path, std::uint64_t rights) {
    return AllowBeneath(ruleset, path, rights, handled, error, &sharedRules.sources[count++]);
  });
  if (!made) {
    close(ruleset);
    return;
  }
  sharedRules.ruleset = ruleset;
  sharedRules.count = count;
}

// The shared rules made ahead, taken by the node, when every path of them
// is still the file it was; -1 when there are none to take.
int TakeSharedRules(const NodeSandbox& sandbox) {
  const int ruleset = sharedRules.ruleset;
  sharedRules.ruleset = -1;
  if (ruleset < 0) return -1;
  std::size_t at = 0;
  const bool same = ForEachSharedPath(sandbox, [&](const std::string& path, std::uint64_t) {
    const RuleSource& then = sharedRules.sources[at++];
    struct stat now {};
    if (stat(path.c_str(), &now) != 0) return !then.there && errno == ENOENT;
    return then.there && now.st_dev == then.device && now.st_ino == then.inode;
  });
  if (same && at == sharedRules.count) return ruleset;
  close(ruleset);
  return -1;
}

bool Confine(const NodeSandbox& sandbox, const std::string& nodeFolder, std::uint64_t nodeFolderRights,
             std::string& error) {
  const int abi = sandbox.landlockAbi;
  if (abi == 0) return true;
  std::uint64_t handled = HandledFileRights(abi);
  int ruleset = TakeSharedRules(sandbox);
  bool allowed = true;
  if (ruleset < 0) {
    ruleset = NewRuleset(abi, handled);
    if (ruleset < 0) {
      error = Failed("cannot make the node's Landlock rules");
      return false;
    }
    allowed = ForEachSharedPath(sandbox, [&](const std::string& path, std::uint64_t rights) {
      return AllowBeneath(ruleset, path, rights, handled, error);
    });
  }
  allowed = allowed && AllowBeneath(ruleset, nodeFolder, nodeFolderRights, handled, error);
  const bool restricted = allowed && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  if (allowed && !restricted) error = Failed("cannot put the node's Landlock rules on");
  close(ruleset);
  return restricted;
}

}  // namespace

bool EnterZygoteSandbox(const NodeSandbox& sandbox, std::string& error) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = Failed("cannot give up new privileges");
    return false;
  }
  return LoadFilter(sandbox.filter, error);
}

bool EnterNodeSandbox(const NodeSandbox& sandbox, std::string& error) {
  if ((sandbox.addressLimit && !SetLimit(RLIMIT_AS, kNodeAddressSpace, "address space", error)) ||
      !SetLimit(RLIMIT_FSIZE, kNodeFileSize, "file size", error) ||
      !SetLimit(RLIMIT_NOFILE, kNodeOpenFiles, "open files", error) ||
      !SetLimit(RLIMIT_CPU, kNodeCpuSeconds, "CPU time", error) || !SetLimit(RLIMIT_NPROC, 0, "processes", error)) {
    return false;
  }
  // The local time zone is read now: the journal's clock needs it, and
  // Landlock will keep the node out of /etc.
  tzset();
  if (BeyondProcessLimit() && !LoadFilter(sandbox.spareFilter, error)) return false;
  PrepareSharedRules(sandbox);
  return true;
}

bool ConfineNodeFiles(const NodeSandbox& sandbox, const std::string& nodeFolder, std::string& error) {
  return Confine(sandbox, nodeFolder, kNodeFolderRights, error);
}

bool ConfineSshLogin(const NodeSandbox& sandbox, std::string& error) {
  return Confine(sandbox, sandbox.files.nodesFolder, kNodesRights, error);
}

}  // namespace server
