// An SSH client on libssh's client side, calling the door server on this
// machine: the tests' clients that do exactly what a test tells them (and
// nothing an honest client would add), and the SSH benchmark's callers.  It
// reads no configuration, takes whatever host key the server shows, and
// sends each key at once, as an interactive client does.
#pragma once

#include <libssh/libssh.h>

#include <string>
#include <vector>

namespace testing_support {

class SshClient {
 public:
  SshClient(int port, const std::string& user) : session_(ssh_new()) {
    const unsigned int portNumber = static_cast<unsigned int>(port);
    const int strict = 0;
    const int noDelay = 1;
    bool processConfig = false;
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &portNumber);
    ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(session_, SSH_OPTIONS_STRICTHOSTKEYCHECK, &strict);
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session_, SSH_OPTIONS_NODELAY, &noDelay);
  }
  ~SshClient() {
    for (ssh_channel channel : channels_) ssh_channel_free(channel);
    ssh_disconnect(session_);
    ssh_free(session_);
  }
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  // Connects, exchanges keys and logs in without a password.
  bool LogIn() { return ssh_connect(session_) == SSH_OK && ssh_userauth_none(session_, nullptr) == SSH_AUTH_SUCCESS; }
  // Opens a session channel; nullptr when the server refuses it.
  ssh_channel OpenChannel() {
    ssh_channel channel = ssh_channel_new(session_);
    if (ssh_channel_open_session(channel) != SSH_OK) {
      ssh_channel_free(channel);
      return nullptr;
    }
    channels_.push_back(channel);
    return channel;
  }
  // A terminal and a shell on the channel, as an interactive client asks.
  bool StartShell(ssh_channel channel) {
    return ssh_channel_request_pty_size(channel, "xterm", 80, 25) == SSH_OK &&
           ssh_channel_request_shell(channel) == SSH_OK;
  }
  // Logged in, with a channel and its shell: what an interactive client has; nullptr when any step fails.
  ssh_channel Shell() {
    if (!LogIn()) return nullptr;
    ssh_channel channel = OpenChannel();
    return channel && StartShell(channel) ? channel : nullptr;
  }

  ssh_session session() const { return session_; }
  int fd() const { return ssh_get_fd(session_); }

 private:
  ssh_session session_;
  std::vector<ssh_channel> channels_;
};

}  // namespace testing_support
