// The sandbox every node lives in before it reads its caller's first byte.
// A node is the one process a stranger on the internet talks to, so it is
// given no more than a door does:
//
//   - no new privileges (no set-user-id program could raise it, had it one);
//   - a system call filter (compiled by libseccomp): it may read and write
//     the descriptors it holds, open files, wait, keep time and memory,
//     signal itself; it may not execute a program, fork, make or connect a
//     socket, trace or read another process, mount, change its identity;
//   - limits: address space, the size of a file it writes, open files, CPU
//     seconds, and no process of its own;
//   - Landlock: it reads the question and limits files, writes its own node
//     folder and the bulletin folder (and the folders the lists' links led
//     to when the server started), and nothing else; it may connect out
//     nowhere and signal no process outside itself.
//
// The zygote puts the first two on, once: every spare it forks shares its
// filter, which the kernel then keeps once rather than once a node.  As the
// zygote forks spares and makes their channels, the filter lets those two
// calls through in just the zygote's form; a spare's process limit stops it
// from forking so, and where a limit cannot (the server runs as root), the
// spare adds a small filter of its own.  A spare sets its limits and makes
// the Landlock rules of the shared files while it waits for a caller; the
// node adds its folder's rule and puts Landlock on once the folder is made,
// since the folder is the caller's.  (Landlock holds files, not names: a
// node whose shared files' names lead elsewhere by then, a question file
// replaced meanwhile, makes those rules again.)  An SSH caller's node talks to the caller
// before it has a folder (the hand-shake, the login): it puts Landlock on
// before the first byte, with the folder of all nodes for its own, and
// narrows it to its folder once made.  Its host key is in its memory from
// the server before the fork, so it opens no key file.  The journal is
// written through the descriptor the node inherits.
//
// What a node may do is listed in node_sandbox.cpp, in one place: a node
// (or the zygote) that is to do more -- a lock, a message to the server --
// is allowed it there.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <string>
#include <vector>

namespace server {

// The files of a visit, as the server found them at its start.
struct NodeFiles {
  std::string questionFile;    // absolute
  std::string limitsFile;      // absolute; empty when there is none
  std::string bulletinFolder;  // the lists' folder
  std::string bulletinName;    // their base name (BWORVAND for BWORVAND.BBS)
  std::string nodesFolder;     // the folder of all nodes, where an SSH caller's node makes its own
};

// What the sandbox is on this machine, found out once by the server before
// the launcher is forked, so that every spare only loads it.
struct NodeSandbox {
  NodeFiles files;
  std::vector<sock_filter> filter;       // the system call filter of all nodes, compiled
  std::vector<sock_filter> spareFilter;  // a spare's own, where its process limit cannot stop it
  int landlockAbi = 0;                   // the kernel's Landlock version; 0 for none
  bool addressLimit = true;              // false in a sanitizer's build, which reserves terabytes
  // The folders that links of the lists lead to, as the server found them
  // at its start; the nodes write there too.
  std::vector<std::string> linkFolders;
  // What this machine or build cannot apply, in words for the journal.
  std::vector<std::string> missing;
};

// The limits a node gets.
inline constexpr std::uint64_t kNodeAddressSpace = 64ULL << 20;
inline constexpr std::uint64_t kNodeFileSize = 1ULL << 30;  // a journal file grows, so this is generous
inline constexpr std::uint64_t kNodeOpenFiles = 64;
inline constexpr std::uint64_t kNodeCpuSeconds = 60;  // a whole visit takes well under one

// Finds what the kernel offers, and compiles the filters and tries the
// whole sandbox in a child of its own (confined to `trialFolder` as a node
// to its folder), so that a machine that refuses part of it stops the
// server here rather than every node later.  False and the reason in `error`.
bool PrepareNodeSandbox(const NodeFiles& files, const std::string& trialFolder, NodeSandbox& sandbox,
                        std::string& error);

// One line for the journal: what nodes are kept to, and what not.
std::string NodeSandboxSummary(const NodeSandbox& sandbox);

// In the zygote, before it forks a spare: no new privileges and the filter.
bool EnterZygoteSandbox(const NodeSandbox& sandbox, std::string& error);

// In a spare, before it waits: its limits (and its own filter where they
// cannot stop it from forking), and the Landlock rules of the shared files.
bool EnterNodeSandbox(const NodeSandbox& sandbox, std::string& error);

// In a node whose folder `nodeFolder` is made, before its caller's first
// byte: Landlock keeps its files to the ones a visit needs.
bool ConfineNodeFiles(const NodeSandbox& sandbox, const std::string& nodeFolder, std::string& error);

// In an SSH caller's node, before the first byte of the hand-shake, while
// the node has no number yet: the same, with the folder of all nodes for
// its own, where it may make its folder once the server grants it one.
// ConfineNodeFiles on that folder narrows it further then.
bool ConfineSshLogin(const NodeSandbox& sandbox, std::string& error);

}  // namespace server
