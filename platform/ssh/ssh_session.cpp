#include "platform/ssh/ssh_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/ssh/libssh_calls.h"
#include "platform/ssh/ssh_host_key.h"

namespace platform {

namespace {

// Key exchanges whose groups libssh has built in: none of them reads a
// moduli file, which a node in its sandbox could not open.
constexpr const char* kKeyExchanges =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,diffie-hellman-group14-sha256";
constexpr const char* kHostKeyAlgorithms = "ssh-ed25519";
// A client may send as many variables as it likes; a few are kept.
constexpr std::size_t kMaxLocaleVariables = 8;
constexpr std::size_t kMaxLocaleValue = 64;

SshSession& Of(void* self) { return *static_cast<SshSession*>(self); }

// Text a client sent, as plain printable ASCII of at most `limit` bytes.
std::string PlainAscii(const char* text, std::size_t limit) {
  std::string plain;
  for (const char* c = text; c && *c && plain.size() < limit; ++c) {
    plain.push_back(*c > 0x20 && *c < 0x7F ? *c : '?');
  }
  return plain;
}

bool IsLocaleVariable(const char* name) { return std::strcmp(name, "LANG") == 0 || std::strncmp(name, "LC_", 3) == 0; }

}  // namespace

// --- the host ---

std::unique_ptr<SshHost> SshHost::Make(const SshHostKey& key, std::string& error) {
  ssh_bind bind = Libssh().ssh_bind_new();
  if (!bind) {
    error = "libssh cannot make the SSH server's settings";
    return nullptr;
  }
  std::unique_ptr<SshHost> host(new SshHost(bind));
  bool processConfig = false;  // no system or user ssh configuration: the server says what it speaks
  int quiet = SSH_LOG_NOLOG;
  ssh_key copy = Libssh().ssh_key_dup(key.key());  // the bind owns its copy
  if (Libssh().ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK ||
      Libssh().ssh_bind_options_set(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet) != SSH_OK || !copy ||
      Libssh().ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, copy) != SSH_OK ||
      Libssh().ssh_bind_options_set(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchanges) != SSH_OK ||
      Libssh().ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kHostKeyAlgorithms) != SSH_OK) {
    error = std::string("libssh refuses the SSH server's settings: ") + Libssh().ssh_get_error(bind);
    return nullptr;
  }
  return host;
}

SshHost::~SshHost() { Libssh().ssh_bind_free(bind_); }

// --- the session ---

struct SshSession::Callbacks {
  ssh_server_callbacks_struct server{};
  ssh_channel_callbacks_struct channel{};
};

SshSession::SshSession(ssh_session session, int fd)
    : session_(session), fd_(fd), callbacks_(std::make_unique<Callbacks>()) {
  ssh_server_callbacks_struct& server = callbacks_->server;
  server.userdata = this;
  server.auth_none_function = &SshSession::OnAuthNone;
  server.auth_password_function = &SshSession::OnAuthPassword;
  server.channel_open_request_session_function = &SshSession::OnChannelOpen;
  ssh_callbacks_init(&server);
  ssh_channel_callbacks_struct& channel = callbacks_->channel;
  channel.userdata = this;
  channel.channel_data_function = &SshSession::OnData;
  channel.channel_eof_function = &SshSession::OnEof;
  channel.channel_close_function = &SshSession::OnChannelClose;
  channel.channel_pty_request_function = &SshSession::OnPty;
  channel.channel_pty_window_change_function = &SshSession::OnWindowChange;
  channel.channel_env_request_function = &SshSession::OnEnvironment;
  channel.channel_shell_request_function = &SshSession::OnShell;
  ssh_callbacks_init(&channel);
}

std::unique_ptr<SshSession> SshSession::Accept(const SshHost& host, int fd, std::string& error) {
  ssh_session session = Libssh().ssh_new();
  if (!session) {
    close(fd);
    error = "libssh cannot make a session";
    return nullptr;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a keystroke's echo goes at once
  if (Libssh().ssh_bind_accept_fd(host.bind(), session, fd) != SSH_OK) {
    error = std::string("libssh cannot take the connection: ") + Libssh().ssh_get_error(host.bind());
    Libssh().ssh_free(session);
    close(fd);
    return nullptr;
  }
  std::unique_ptr<SshSession> self(new SshSession(session, fd));
  Libssh().ssh_set_blocking(session, 0);
  Libssh().ssh_set_auth_methods(session, SSH_AUTH_METHOD_INTERACTIVE | SSH_AUTH_METHOD_PASSWORD);
  Libssh().ssh_set_server_callbacks(session, &self->callbacks_->server);
  Libssh().ssh_set_message_callback(session, &SshSession::OnMessage, self.get());
  self->OnReady();  // the server's version line goes at once
  return self;
}

SshSession::~SshSession() {
  if (event_) Libssh().ssh_event_free(event_);
  if (channel_) Libssh().ssh_channel_free(channel_);
  Libssh().ssh_free(session_);  // closes the connection
}

void SshSession::Fail(const std::string& why) {
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  failure_ = why;
}

void SshSession::CheckConnection() {
  if (state_ == State::kClosed) return;
  const int status = Libssh().ssh_get_status(session_);
  if ((status & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 || !Libssh().ssh_is_connected(session_)) {
    const char* why = Libssh().ssh_get_error(session_);
    Fail(why && *why ? why : "the client closed the connection");
  }
}

short SshSession::WantedEvents() const {
  if (state_ == State::kClosed) return 0;
  // The socket is read while libssh holds less than kMaxWaitingInput of the
  // caller's input.  libssh reads whenever it is woken, so output that waits
  // for the socket wakes it only below the second bound.  (An error or a
  // hang-up wakes it whatever is asked, and ends the session.)
  const bool writing = Libssh().ssh_get_poll_flags(session_) & SSH_WRITE_PENDING;
  short events = 0;
  if (waitingInput_ < kMaxWaitingInput) events |= POLLIN;
  if (writing && waitingInput_ < kMaxWaitingInputWhileWriting) events |= POLLOUT;
  return events;
}

void SshSession::CountWaitingInput() {
  // Asked only while bytes wait: libssh would read the socket to look for some otherwise.
  const int waiting = channel_ && dataWaiting_ ? Libssh().ssh_channel_poll(channel_, 0) : 0;
  waitingInput_ = waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

void SshSession::OnReady() {
  if (state_ == State::kClosed) return;
  if (state_ == State::kHandshake && !event_) {
    const int result = Libssh().ssh_handle_key_exchange(session_);
    if (result == SSH_AGAIN) return CheckConnection();
    if (result != SSH_OK) return Fail(std::string("the key exchange failed: ") + Libssh().ssh_get_error(session_));
    event_ = Libssh().ssh_event_new();
    if (!event_ || Libssh().ssh_event_add_session(event_, session_) != SSH_OK)
      return Fail("libssh cannot watch the session");
  }
  // The socket is ready now; libssh's own look at it does not wait.
  Libssh().ssh_event_dopoll(event_, 0);
  CountWaitingInput();
  CheckConnection();
}

void SshSession::TakeUser(const char* user) {
  user_ = user ? std::string(user, strnlen(user, kMaxUserBytes)) : std::string();
  if (state_ == State::kHandshake) state_ = State::kOpening;
}

int SshSession::OnAuthNone(ssh_session, const char* user, void* self) {
  Of(self).TakeUser(user);
  return SSH_AUTH_SUCCESS;
}

int SshSession::OnAuthPassword(ssh_session, const char* user, const char*, void* self) {
  // A door has no accounts: whatever a client that insists on a password
  // sends is neither checked nor kept.
  Of(self).TakeUser(user);
  return SSH_AUTH_SUCCESS;
}

int SshSession::OnMessage(ssh_session, ssh_message message, void* self) {
  SshSession& session = Of(self);
  if (Libssh().ssh_message_type(message) != SSH_REQUEST_AUTH ||
      Libssh().ssh_message_subtype(message) != SSH_AUTH_METHOD_INTERACTIVE) {
    return 1;  // refused, as libssh answers anything it is not told to take
  }
  if (!Libssh().ssh_message_auth_kbdint_is_response(message)) {
    // No question: the client answers at once, and the answer is taken.
    const char* user = Libssh().ssh_message_auth_user(message);
    session.keyboardUser_ = user ? std::string(user, strnlen(user, kMaxUserBytes)) : std::string();
    Libssh().ssh_message_auth_interactive_request(message, "", "", 0, nullptr, nullptr);
    return 0;
  }
  session.TakeUser(session.keyboardUser_.c_str());
  Libssh().ssh_message_auth_reply_success(message, 0);
  return 0;
}

ssh_channel SshSession::OnChannelOpen(ssh_session session, void* self) {
  SshSession& me = Of(self);
  if (me.channel_) return nullptr;  // one caller, one channel: any other is refused
  me.channel_ = Libssh().ssh_channel_new(session);
  if (me.channel_) Libssh().ssh_set_channel_callbacks(me.channel_, &me.callbacks_->channel);
  return me.channel_;
}

int SshSession::OnPty(ssh_session, ssh_channel, const char* term, int width, int height, int, int, void* self) {
  SshSession& me = Of(self);
  me.terminal_.type = PlainAscii(term, kMaxTerminalType);
  me.terminal_.columns = std::max(width, 0);
  me.terminal_.rows = std::max(height, 0);
  return 0;
}

int SshSession::OnWindowChange(ssh_session, ssh_channel, int width, int height, int, int, void* self) {
  // The door's screen stays 80x25 whatever the window; the size is kept for the record.
  SshSession& me = Of(self);
  me.terminal_.columns = std::max(width, 0);
  me.terminal_.rows = std::max(height, 0);
  return 0;
}

int SshSession::OnEnvironment(ssh_session, ssh_channel, const char* name, const char* value, void* self) {
  SshSession& me = Of(self);
  if (!IsLocaleVariable(name) || me.terminal_.locale.size() >= kMaxLocaleVariables) return -1;
  me.terminal_.locale.emplace_back(PlainAscii(name, kMaxLocaleValue), PlainAscii(value, kMaxLocaleValue));
  return 0;
}

int SshSession::OnShell(ssh_session, ssh_channel, void* self) {
  SshSession& me = Of(self);
  if (me.state_ != State::kOpening) return -1;
  me.state_ = State::kReady;
  return 0;
}

int SshSession::OnData(ssh_session, ssh_channel, void*, std::uint32_t, int is_stderr, void* self) {
  // Left in libssh's buffer for Read: noted only.
  if (!is_stderr) Of(self).dataWaiting_ = true;
  return 0;
}

void SshSession::OnEof(ssh_session, ssh_channel, void* self) { Of(self).Fail("the client ended its input"); }

void SshSession::OnChannelClose(ssh_session, ssh_channel, void* self) {
  Of(self).channelClosedByClient_ = true;
  Of(self).Fail("the client closed the channel");
}

std::size_t SshSession::Read(std::uint8_t* to, std::size_t max) {
  if (!channel_ || !dataWaiting_ || max == 0) return 0;
  const int n = Libssh().ssh_channel_read_nonblocking(channel_, to, static_cast<std::uint32_t>(max), 0);
  if (n < 0) {
    Fail("the connection broke");
    return 0;
  }
  if (static_cast<std::size_t>(n) < max) dataWaiting_ = false;  // the buffer is empty
  CountWaitingInput();
  return static_cast<std::size_t>(n);
}

bool SshSession::CanWrite() const {
  return state_ == State::kReady && channel_ && !(Libssh().ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) &&
         Libssh().ssh_channel_window_size(channel_) > 0;
}

std::size_t SshSession::Write(const std::uint8_t* bytes, std::size_t n) {
  if (!CanWrite() || n == 0) return 0;
  const std::size_t room = std::min<std::size_t>(n, Libssh().ssh_channel_window_size(channel_));
  const int written = Libssh().ssh_channel_write(channel_, bytes, static_cast<std::uint32_t>(room));
  if (written < 0) {
    Fail("the connection broke");
    return 0;
  }
  return static_cast<std::size_t>(written);
}

void SshSession::Close(int exitStatus) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFinishWaitMs);
  if (channel_ && !channelClosedByClient_) {
    Libssh().ssh_channel_request_send_exit_status(channel_, exitStatus);
    Libssh().ssh_channel_send_eof(channel_);
    Libssh().ssh_channel_close(channel_);
    // The client closes its end in answer and then ends by itself, having
    // shown everything; a client that does not answer is waited for a while.
    while (event_ && Libssh().ssh_is_connected(session_) && !channelClosedByClient_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || Libssh().ssh_event_dopoll(event_, static_cast<int>(left)) == SSH_ERROR) break;
    }
  }
  if (Libssh().ssh_is_connected(session_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    Libssh().ssh_blocking_flush(session_, static_cast<int>(std::max<long>(left, 0)));
    Libssh().ssh_disconnect(session_);
  }
  channel_ = nullptr;  // ssh_disconnect frees the session's channels
  Fail("the server ended the session");
}

}  // namespace platform
