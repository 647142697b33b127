// One SSH caller's session, server side, on a connected socket.  libssh does
// the key exchange, the encryption and the packets; this is the glue that
// says what a door allows on them:
//
//   - authentication takes the user name as the client gives it and asks
//     no password: the "none" method succeeds, keyboard-interactive asks no
//     question, and a password, whatever it is, is taken and forgotten.
//     Whether the name can be a caller's is the server's rule, not this one;
//   - one session channel with a pty and a shell.  Every other channel,
//     forwarding, command and subsystem is refused.  The pty's terminal type
//     and window and the LANG and LC_* variables are kept; a window change
//     is taken and kept, and changes nothing else;
//   - the channel's bytes both ways, bounded.  What the caller sends waits
//     in libssh's channel buffer for Read.  libssh grants a client more
//     window at every read whatever its buffer holds (and has no setting
//     for it), so the window bounds nothing: once the buffer holds
//     kMaxWaitingInput the socket is left unread, and what the caller sends
//     beyond waits in the kernel's queue and at the client until the door
//     has taken some.  Output is taken only while libssh has handed all it
//     had to the system and the caller's window has room, so a caller who
//     never reads holds one write at most.
//
// It never waits by itself: the owner watches fd() for WantedEvents() in
// its own wait and calls OnReady, so a node sleeps until its caller or its
// server has something for it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ssh_bind_struct;
struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_message_struct;

namespace platform {

class SshHostKey;

// The server's side of every session: its host key and algorithms, made
// once before the nodes are forked so that each of them only copies it.
class SshHost {
 public:
  static std::unique_ptr<SshHost> Make(const SshHostKey& key, std::string& error);
  ~SshHost();
  SshHost(const SshHost&) = delete;
  SshHost& operator=(const SshHost&) = delete;
  ssh_bind_struct* bind() const { return bind_; }

 private:
  explicit SshHost(ssh_bind_struct* bind) : bind_(bind) {}
  ssh_bind_struct* bind_;
};

// What the client said of its terminal, as plain ASCII.
struct SshTerminal {
  std::string type;  // the pty request's TERM; empty without a pty
  int columns = 0;
  int rows = 0;
  std::vector<std::pair<std::string, std::string>> locale;  // LANG, LC_ALL, LC_CTYPE ... as sent
};

class SshSession {
 public:
  enum class State {
    kHandshake,  // key exchange and authentication
    kOpening,    // authenticated: waiting for the channel and its shell
    kReady,      // the shell is asked for: bytes flow
    kClosed,     // the connection is over (failure() says why)
  };
  static constexpr std::size_t kMaxUserBytes = 1024;  // more of a user name is not kept
  static constexpr std::size_t kMaxTerminalType = 40;
  static constexpr int kFinishWaitMs = 2000;  // longest wait for the last output at the end
  // Bytes of the caller's that libssh holds for Read before the socket is
  // left unread.  The door takes a key at a time; this is a paste's worth.
  static constexpr std::size_t kMaxWaitingInput = 4096;
  // Beyond this even output waits (the socket is read as it is written):
  // a caller who floods and reads slowly gets no more in by it.
  static constexpr std::size_t kMaxWaitingInputWhileWriting = 8 * kMaxWaitingInput;

  // Takes the connection `fd` (which it owns from now on, whatever happens);
  // nullptr and why in `error` when libssh cannot begin a session on it.
  static std::unique_ptr<SshSession> Accept(const SshHost& host, int fd, std::string& error);
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  State state() const { return state_; }
  // The user name the client authenticated with, as it came (RFC 4252: UTF-8).
  const std::string& user() const { return user_; }
  const SshTerminal& terminal() const { return terminal_; }
  const std::string& failure() const { return failure_; }

  int fd() const { return fd_; }
  short WantedEvents() const;
  // The socket is ready: libssh reads, decrypts, answers and sends.
  void OnReady();

  // Up to `max` bytes the caller typed; 0 when none wait.
  std::size_t Read(std::uint8_t* to, std::size_t max);
  // Bytes of the caller's may wait for Read without the socket being ready.
  bool DataWaiting() const { return dataWaiting_ && state_ != State::kClosed; }
  // Whether Write would take a byte now.
  bool CanWrite() const;
  // Hands the caller up to `n` bytes; gives how many were taken.
  std::size_t Write(const std::uint8_t* bytes, std::size_t n);
  // Ends the session: the shell's exit status, the channel's end and the
  // disconnect go after what was written, waiting at most kFinishWaitMs
  // for a caller who does not read.
  void Close(int exitStatus);

 private:
  SshSession(ssh_session_struct* session, int fd);
  void Fail(const std::string& why);
  void CheckConnection();
  void TakeUser(const char* user);
  // How much of the caller's input libssh holds now.
  void CountWaitingInput();

  // libssh's callbacks, with the session as their user data.
  static int OnAuthNone(ssh_session_struct*, const char* user, void* self);
  static int OnAuthPassword(ssh_session_struct*, const char* user, const char* password, void* self);
  static int OnMessage(ssh_session_struct*, ssh_message_struct* message, void* self);
  static ssh_channel_struct* OnChannelOpen(ssh_session_struct*, void* self);
  static int OnPty(ssh_session_struct*, ssh_channel_struct*, const char* term, int width, int height, int, int,
                   void* self);
  static int OnWindowChange(ssh_session_struct*, ssh_channel_struct*, int width, int height, int, int, void* self);
  static int OnEnvironment(ssh_session_struct*, ssh_channel_struct*, const char* name, const char* value, void* self);
  static int OnShell(ssh_session_struct*, ssh_channel_struct*, void* self);
  static int OnData(ssh_session_struct*, ssh_channel_struct*, void*, std::uint32_t, int is_stderr, void* self);
  static void OnEof(ssh_session_struct*, ssh_channel_struct*, void* self);
  static void OnChannelClose(ssh_session_struct*, ssh_channel_struct*, void* self);

  ssh_session_struct* session_;
  ssh_channel_struct* channel_ = nullptr;
  ssh_event_struct* event_ = nullptr;
  int fd_;
  State state_ = State::kHandshake;
  std::string user_;
  std::string keyboardUser_;  // the user of a keyboard-interactive request, until its answer
  SshTerminal terminal_;
  std::string failure_;
  bool dataWaiting_ = false;
  std::size_t waitingInput_ = 0;        // bytes in libssh's channel buffer, as last counted
  bool channelClosedByClient_ = false;  // the channel's buffer may hold bytes of the caller's
  // libssh keeps pointers to these for the session's life.
  struct Callbacks;
  std::unique_ptr<Callbacks> callbacks_;
};

}  // namespace platform
