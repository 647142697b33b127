// The messages between the server and the processes around it -- the node
// launcher, each node, the sysop's status and spy -- over Unix sockets of
// the SOCK_SEQPACKET kind, so each message arrives whole and alone.
// Descriptors travel beside a message (SCM_RIGHTS).
//
// A message is a type byte and its payload.  Every send is non-blocking: a
// peer that does not read loses messages, it never holds the sender up.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console_model.h"

namespace server {

namespace message {
// server -> node
inline constexpr char kScreenAsked = 'S';  // send the screen once
inline constexpr char kWatch = 'W';        // payload 1: send the screen whenever it changes; 0: stop
inline constexpr char kKeys = 'K';         // payload: pairs (extended flag, code) for the keyboard
inline constexpr char kHangUp = 'H';       // end the visit the way a lost carrier does
inline constexpr char kDrain = 'D';        // payload: the seconds the game has left, as text
inline constexpr char kEndGame = 'G';      // end the game through its own end at its next prompt
// server -> an SSH caller's node at the login
inline constexpr char kGranted = 'A';   // payload: NodeGrant; the login is over, the visit begins
inline constexpr char kFarewell = 'B';  // payload: last words (CP437); the login ends without a node
// node -> server -> spy
inline constexpr char kScreen = 'C';  // payload: ScreenImage
// node -> server
inline constexpr char kScore = 'Q';  // payload: NodeScore; sent before each screen
inline constexpr char kEnded = 'E';  // payload: exit code byte, then the reason as text
inline constexpr char kNamed = 'L';  // an SSH caller's node: payload LoginFacts; the caller waits for a node
// launcher -> server
inline constexpr char kStart = 'N';     // server -> launcher: NodeRequest, socket and control descriptors
inline constexpr char kStarted = 'P';   // payload: NodeStarted
inline constexpr char kReaped = 'R';    // payload: NodeReaped
inline constexpr char kNoZygote = 'Z';  // the zygote cannot be started (again): no node can start
// server -> sysop tool
inline constexpr char kText = 'T';     // payload: lines of text
inline constexpr char kTextEnd = '.';  // the text is complete
inline constexpr char kGone = 'X';     // the node watched has ended (payload: why)
}  // namespace message

// The screen of a node as it travels: the cells row by row, character then
// attribute, and the cursor.
struct ScreenImage {
  std::uint8_t cells[platform::ConsoleModel::kRows][platform::ConsoleModel::kColumns][2];
  std::uint8_t cursorRow;
  std::uint8_t cursorColumn;
};

// The caller's answers so far, as the game counts them; -1 each until the
// game's first question.
struct NodeScore {
  std::int32_t right;
  std::int32_t wrong;
};

struct NodeStarted {
  int node;
  pid_t pid;
};

struct NodeReaped {
  int node;
  int status;  // as waitpid gives it
};

// Sends `type` and `payload` with the descriptors `fds` beside it; false
// when the peer cannot take it now or is gone.
bool SendMessage(int socket, char type, const void* payload, std::size_t length, const std::vector<int>& fds = {});
// The same, waiting until the peer can take it: for the launcher, whose
// reports the server must never miss.
bool SendMessageWaiting(int socket, char type, const void* payload, std::size_t length,
                        const std::vector<int>& fds = {});
bool SendMessage(int socket, char type, const std::string& payload = {});

struct Received {
  enum class Result { kMessage, kNone, kClosed };
  Result result = Result::kNone;
  char type = 0;
  std::string payload;
  std::vector<int> fds;  // the receiver owns them
};

// Takes one waiting message; kNone when nothing is waiting, kClosed when the
// peer is gone.  `maxLength` bounds the payload (a longer one is cut).
Received ReceiveMessage(int socket, std::size_t maxLength = sizeof(ScreenImage) + 16);

}  // namespace server
