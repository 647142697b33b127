// What a node is started with: the settings every node shares (known before
// the launcher is forked, so they are in its pages already) and the caller's
// own facts, which travel to the launcher as one plain record.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "apps/orvandiq-server/node_sandbox.h"
#include "apps/orvandiq-server/server_options.h"
#include "bridge/caller_name.h"
#include "net/stream/caller_stream.h"
#include "platform/lines/fd_line.h"

namespace platform {
class SshHost;
}

namespace server {

// A node's line buffers are kept small: a door sends a screen at a time and
// a caller types a key at a time, and there may be thousands of nodes.
inline constexpr platform::LineBuffers kNodeBuffers{1024, 4096, 1024, 512};

// The DOS drive a node maps to the bulletin folder.
inline constexpr char kBulletinDrive = 'B';

struct NodeSettings {
  std::string folder;          // the server's folder, absolute
  std::string questionFile;    // its name in the folder, as found there
  std::string limitsFile;      // the time-limit file's name, empty when there is none
  std::string bulletins;       // the /P argument: the shared top-ten files, as a DOS path on kBulletinDrive
  std::string bulletinFolder;  // their folder, absolute
  std::string bulletinName;    // their base name (BWORVAND for BWORVAND.BBS)
  std::string journalFile;     // the journal's file, empty for standard error
  int security = 10;
  int minutes = 60;
  long rate = 38400;
  std::vector<std::string> doorArguments;
  NodeSandbox sandbox;
  // SSH callers: the host every SSH node's session is made from (nullptr
  // without an SSH listener), and what their login is.
  const platform::SshHost* sshHost = nullptr;
  bool sshAskName = false;
  SshCharsetChoice sshCharset = SshCharsetChoice::kAuto;
  int loginSeconds = 30;
  int loginIdleSeconds = 15;
};

// An SSH caller is handed to a node at once, before it has a name, and is
// known by a ticket until the server grants it a node number.
inline constexpr int kFirstSshTicket = -1;  // tickets count down from here: never a node number

struct NodeRequest {
  int node = 0;  // the node's number; for an SSH caller at the login, its ticket
  CallerKind kind = CallerKind::kTelnet;
  bool ansi = false;
  char name[bridge::kCallerNameLimit + 1] = {};
  char address[64] = {};
  char terminal[net::TelnetCodec::kMaxType + 1] = {};
  // The caller's stream as the name prompt left it: the telnet options as
  // agreed, a web caller's WebSocket, the charset and a character begun.
  net::CallerStream stream;
};
static_assert(std::is_trivially_copyable_v<NodeRequest>, "a request travels as bytes");

// What an SSH caller's node tells the server at the end of the login.
struct LoginFacts {
  char name[bridge::kCallerNameLimit + 1] = {};  // CP437, checked
  char terminal[net::TelnetCodec::kMaxType + 1] = {};
  int columns = 0;
  int rows = 0;
  net::Charset charset = net::Charset::kCp437;
};
static_assert(std::is_trivially_copyable_v<LoginFacts>, "the facts travel as bytes");

// The server's answer: the node the caller plays on.
struct NodeGrant {
  int node = 0;
  bool ansi = false;
};

}  // namespace server
