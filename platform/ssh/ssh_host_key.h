// The server's SSH host key: the Ed25519 key callers' clients remember the
// server by.  It is made on the first start, in a file that is the server
// user's alone (mode 0600), written whole or not at all; an existing file
// that others may read or write is refused, since a key others have read
// lets them pose as the server.
#pragma once

#include <memory>
#include <string>

struct ssh_key_struct;

namespace platform {

class SshHostKey {
 public:
  // Reads the key in `path`, or makes it there when there is no file and
  // `makeIfMissing`; nullptr and a line for the sysop in `error` when it
  // cannot.  `made` says whether it was made now.
  static std::unique_ptr<SshHostKey> LoadOrMake(const std::string& path, bool makeIfMissing, bool& made,
                                                std::string& error);
  ~SshHostKey();
  SshHostKey(const SshHostKey&) = delete;
  SshHostKey& operator=(const SshHostKey&) = delete;

  // As ssh-keygen -l and a client's first-connection question show it: "SHA256:...".
  const std::string& Fingerprint() const { return fingerprint_; }
  // The key's type as clients name it: "ED25519".
  static constexpr const char* kType = "ED25519";
  // The private key, for the session's bind (which takes a copy).
  ssh_key_struct* key() const { return key_; }

 private:
  explicit SshHostKey(ssh_key_struct* key);
  ssh_key_struct* key_;
  std::string fingerprint_;
};

}  // namespace platform
