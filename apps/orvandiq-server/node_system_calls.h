// What a node may do, call by call: the lists the node sandbox compiles
// into its system call filter (node_sandbox.cpp).  Read by that file alone.
#pragma once

#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <csignal>
#include <vector>

namespace server {

// One filter for all nodes, loaded by the zygote and inherited by every
// spare it forks, so that the kernel keeps it once rather than once a node.
// The zygote forks and makes the spare's channel; so a node could too, in
// just the zygote's way, and is stopped by its process limit (node_sandbox.cpp).

// Allowed as they are.  Where a call names a file, Landlock decides which.
// clang-format off
inline constexpr const char* kAllowedCalls[] = {
    // the caller's connection, the server's control channel, open files
    "read", "write", "readv", "writev", "pread64", "pwrite64", "lseek", "close", "dup", "dup2", "dup3", "fcntl",
    "recvfrom", "recvmsg", "sendto", "sendmsg", "shutdown", "getsockopt", "setsockopt", "getsockname", "getpeername",
    // waiting for a key or a deadline, and the clock
    "poll", "ppoll", "select", "pselect6", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait", "nanosleep",
    "clock_nanosleep", "clock_gettime", "clock_getres", "gettimeofday", "time",
    // files: the node's folder, the drop file, the question file, the lists and their lock, the journal
    "open", "openat", "stat", "fstat", "lstat", "newfstatat", "statx", "access", "faccessat", "faccessat2",
    "getdents64", "readlink", "readlinkat", "mkdir", "mkdirat", "symlink", "symlinkat", "rename", "renameat",
    "renameat2", "unlink", "unlinkat", "chdir", "fchdir", "getcwd", "umask", "fchmod", "fsync", "fdatasync",
    "ftruncate", "flock",
    // memory (mmap and mprotect below)
    "brk", "munmap", "mremap", "madvise",
    // signals to itself, and its own facts and limits (prlimit64 below)
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall", "getpid", "gettid",
    "getppid", "getuid", "geteuid", "getgid", "getegid", "capget", "getrlimit", "setrlimit", "getrusage", "uname",
    "sysinfo", "times", "futex", "sched_yield", "getrandom", "rseq", "set_robust_list", "exit", "exit_group",
    // Landlock, which can only take rights away
    "landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self",
};
// clang-format on

// Allowed in a sanitizer's build alone: its run-time checks whether memory
// may be read by writing it into a pipe of its own.
inline constexpr const char* kSanitizerCalls[] = {"pipe", "pipe2"};

// Allowed with these arguments only, and refused otherwise.
struct NarrowedCall {
  const char* name;
  std::vector<scmp_arg_cmp> allowed;  // all of them
  std::vector<scmp_arg_cmp> refused;  // any one of them
};
inline const NarrowedCall kNarrowedCalls[] = {
    // memory that is never executable: a door makes no code as it runs
    {"mmap", {{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0}}, {{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC}}},
    {"mprotect", {{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0}}, {{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC}}},
    // is this a terminal; how much is waiting
    {"ioctl", {{1, SCMP_CMP_EQ, TCGETS, 0}}, {}},
    {"ioctl", {{1, SCMP_CMP_EQ, FIONREAD, 0}}, {}},
    // the process's name, as ps shows it
    {"prctl", {{0, SCMP_CMP_EQ, PR_SET_NAME, 0}}, {}},
    {"prctl", {{0, SCMP_CMP_EQ, PR_GET_NAME, 0}}, {}},
    // its own limits, never another process's
    {"prlimit64", {{0, SCMP_CMP_EQ, 0, 0}}, {{0, SCMP_CMP_NE, 0, 0}}},
    // the zygote's spares: a process whose parent is the launcher
    {"clone", {{0, SCMP_CMP_EQ, CLONE_PARENT | SIGCHLD, 0}}, {{0, SCMP_CMP_NE, CLONE_PARENT | SIGCHLD, 0}}},
    // the zygote's channel to each spare
    {"socketpair",
     {{0, SCMP_CMP_EQ, AF_UNIX, 0}, {1, SCMP_CMP_EQ, SOCK_SEQPACKET | SOCK_CLOEXEC, 0}},
     {{0, SCMP_CMP_NE, AF_UNIX, 0}}},
    {"socketpair", {}, {{1, SCMP_CMP_NE, SOCK_SEQPACKET | SOCK_CLOEXEC, 0}}},
    // a spare's own filter, where its process limit cannot hold it (below)
    {"seccomp", {{0, SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER, 0}}, {{0, SCMP_CMP_NE, SECCOMP_SET_MODE_FILTER, 0}}},
};

// A signal to a thread, as raise() and abort() send one to the process
// itself: allowed where Landlock's scope (ABI 6) keeps it from reaching any
// other process; refused elsewhere, and abort() then ends the process its
// other way.
inline constexpr const char* kSignalCall = "tgkill";
inline constexpr int kSignalScopeAbi = 6;

// Refused with "operation not permitted": what a door never does and an
// intruder would.  Anything else not allowed above gets "no such call", as
// from an older kernel, so that a newer C library falls back to the calls
// above.
// clang-format off
inline constexpr const char* kRefusedCalls[] = {
    "execve", "execveat",                                      // another program
    "fork", "vfork", "clone3",                                 // another process or thread (clone above)
    "socket", "connect", "bind", "listen", "accept", "accept4",  // a connection of its own
    "ptrace", "process_vm_readv", "process_vm_writev", "kill", "tkill", "pidfd_open", "pidfd_send_signal",
    "mount", "umount2", "pivot_root", "chroot", "unshare", "setns", "open_tree", "move_mount", "fsopen",
    "setuid", "setgid", "setreuid", "setregid", "setresuid", "setresgid", "setgroups", "capset",
    "bpf", "perf_event_open", "io_uring_setup", "userfaultfd", "keyctl", "add_key", "request_key", "personality",
    "link", "linkat", "mknod", "mknodat", "chmod", "fchmodat", "chown", "fchown", "lchown", "fchownat",
};
// clang-format on

// A spare's own filter, on top of the zygote's, where its process limit
// cannot stop it from forking (root, or a user with CAP_SYS_RESOURCE or
// CAP_SYS_ADMIN): what only the zygote may do, and changing a limit.
inline constexpr const char* kSpareRefusedCalls[] = {"clone", "socketpair", "setrlimit", "seccomp"};
inline const NarrowedCall kSpareNarrowedCalls[] = {
    {"prlimit64", {}, {{2, SCMP_CMP_NE, 0, 0}}},
};

}  // namespace server
