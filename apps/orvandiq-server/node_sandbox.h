// The sandbox every node lives in before it reads its caller's first byte.
// A node is the one process a stranger on the internet talks to, so it is
// given no more than a door does:
//
//   - no new privileges (no set-user-id program could raise it, had it one);
//   - limits: address space, the size of a file it writes, open files, CPU
//     seconds;
//   - a system call filter (compiled by libseccomp): it may read and write
//     the descriptors it holds, open files, wait, keep time and memory,
//     signal itself; it may not execute a program, fork, make or connect a
//     socket, trace or read another process, mount, change its identity;
//   - Landlock: it reads the question and limits files, writes its own node
//     folder and the bulletin folder (and the folders the lists' links led
//     to when the server started), and nothing else; it may connect out
//     nowhere and signal no process outside itself.
//
// The spare puts the first three on while it waits for a caller; the node
// adds Landlock once its folder is made, since the folder is the caller's.
// An SSH caller's node talks to the caller before it has a folder (the
// hand-shake, the login): it puts Landlock on before the first byte, with
// the folder of all nodes for its own, and narrows it to its folder once
// made.  Its host key is in its memory from the server before the fork,
// so it opens no key file.
// The journal is written through the descriptor the node inherits.
//
// What a node may do is listed in node_sandbox.cpp, in one place: a node
// that is to do more (a lock, a message to the server) is allowed it there.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <string>
#include <vector>

namespace server {

struct NodeSettings;

// What the sandbox is on this machine, found out once by the server before
// the launcher is forked, so that every spare only loads it.
struct NodeSandbox {
  std::vector<sock_filter> filter;  // the system call filter, compiled
  int landlockAbi = 0;              // the kernel's Landlock version; 0 for none
  bool addressLimit = true;         // false in a sanitizer's build, which reserves terabytes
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

// Compiles the filter and finds what the kernel offers.  Then tries the
// whole sandbox in a child of its own (with `settings` as the node's
// files), so that a machine that refuses part of it stops the server here
// rather than every node later.  False and the reason in `error`.
bool PrepareNodeSandbox(const NodeSettings& settings, NodeSandbox& sandbox, std::string& error);

// One line for the journal: what nodes are kept to, and what not.
std::string NodeSandboxSummary(const NodeSandbox& sandbox);

// In a spare, before it waits: no new privileges, the limits, the filter.
bool EnterNodeSandbox(const NodeSandbox& sandbox, std::string& error);

// In a node whose folder `nodeFolder` is made, before its caller's first
// byte: Landlock keeps its files to the ones a visit needs.
bool ConfineNodeFiles(const NodeSandbox& sandbox, const NodeSettings& settings, const std::string& nodeFolder,
                      std::string& error);

// In an SSH caller's node, before the first byte of the hand-shake, while
// the node has no number yet: the same, with the folder of all nodes for
// its own, where it may make its folder once the server grants it one.
// ConfineNodeFiles on that folder narrows it further then.
bool ConfineSshLogin(const NodeSandbox& sandbox, const NodeSettings& settings, std::string& error);

}  // namespace server
