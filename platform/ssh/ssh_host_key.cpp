/*
 * Loads the server's host key from its file, making the file first when it is absent and the
 * caller allows it. LoadOrMake opens libssh before anything else, since the other functions here
 * reach it through Libssh(), which aborts if it is not open. A new key goes from MakeKeyFile
 * through WriteKeyFile to disk and is then read back by ReadKeyFile like an old one, so both pass
 * the same checks. The resulting object owns the libssh key and frees it.
 */
#include "platform/ssh/ssh_host_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ssh/libssh_calls.h"

namespace platform {

namespace {

// An OpenSSH private key file is a few hundred bytes; anything far larger is no key.
constexpr std::size_t kMaxKeyFile = 16 * 1024;

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Gives an empty string when libssh cannot hash the key or format the hash. Both results are
// libssh's allocations and go back through its own free calls.
std::string FingerprintOf(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t length = 0;
  if (Libssh().ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
  char* text = Libssh().ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  Libssh().ssh_clean_pubkey_hash(&hash);
  if (!text) return {};
  std::string fingerprint = text;
  Libssh().ssh_string_free_char(text);
  return fingerprint;
}

// The key file's text, once it is sure to be the server user's alone.
bool ReadKeyFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the SSH host key " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  const auto refuse = [&](const std::string& why) {
    close(fd);
    error = "the SSH host key " + path + " " + why;
    return false;
  };
  // The checks look at the open descriptor, not the path, so they hold for the very file that is
  // read below even if the path is replaced meanwhile. A symbolic link never gets this far,
  // because O_NOFOLLOW makes the open fail.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return refuse("is no regular file");
  if (info.st_uid != geteuid()) {
    return refuse("belongs to another user (uid " + std::to_string(info.st_uid) +
                  "): the server refuses a key it does not own");
  }
  // Any permission bit for group or others refuses the key: 0640 & 077 leaves 040, while 0600
  // leaves 0.
  if ((info.st_mode & 077) != 0) {
    return refuse("may be read or written by others (mode " + Octal(info.st_mode) +
                  "): the server refuses it, since they could pose as the server; make it yours alone with "
                  "chmod 600 " +
                  path);
  }
  if (static_cast<std::size_t>(info.st_size) > kMaxKeyFile) return refuse("is too large to be a key");
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return refuse(std::string("cannot be read: ") + (n < 0 ? std::strerror(errno) : "it shrank"));
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return true;
}

// Writes `text` as `path`, mode 0600, whole or not at all: a temporary file
// beside it, synced, then linked into place, so that a file that appeared
// meanwhile is never overwritten.
bool WriteKeyFile(const std::string& path, const std::string& text, std::string& error) {
  const std::size_t slash = path.rfind('/');
  // "key" gives ".", "/key" gives "/" and "/etc/door/key" gives "/etc/door". The temporary file
  // must be in the same folder because a hard link cannot cross file systems.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string temporary = folder + "/.ssh_host_key.XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    error = "cannot make the SSH host key in " + folder + ": " + std::strerror(errno);
    return false;
  }
  bool written = true;
  for (std::size_t at = 0; written && at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += static_cast<std::size_t>(n);
  }
  written = written && fsync(fd) == 0;
  // Saved before close, link and unlink can change errno; the message below picks the error of the
  // step that failed.
  const int writeError = errno;
  close(fd);
  // link fails with EEXIST when `path` is already there, where rename would replace it.
  const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  // Done on success and failure alike: after a successful link the file lives on under `path`, and
  // otherwise nothing is left behind.
  unlink(temporary.c_str());
  if (!linked) {
    error = "cannot write the SSH host key " + path + ": " + std::strerror(written ? linkError : writeError);
    return false;
  }
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder puts the new name itself on disk. A failure here is not reported, as the
  // key file is already complete and in place.
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

bool MakeKeyFile(const std::string& path, std::string& error) {
  ssh_key key = nullptr;
  if (Libssh().ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    error = "libssh could not make an Ed25519 host key";
    return false;
  }
  char* text = nullptr;
  const int exported = Libssh().ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text);
  Libssh().ssh_key_free(key);
  if (exported != SSH_OK || !text) {
    error = "libssh could not write out the new host key";
    return false;
  }
  std::string file = text;
  file += '\n';
  // Wiped before it is freed, so that the private key does not linger in released memory; unlike
  // memset, explicit_bzero is not optimised away.
  explicit_bzero(text, std::strlen(text));
  Libssh().ssh_string_free_char(text);
  const bool written = WriteKeyFile(path, file, error);
  explicit_bzero(file.data(), file.size());
  return written;
}

}  // namespace

SshHostKey::SshHostKey(ssh_key key) : key_(key), fingerprint_(FingerprintOf(key)) {}

SshHostKey::~SshHostKey() { Libssh().ssh_key_free(key_); }

std::unique_ptr<SshHostKey> SshHostKey::LoadOrMake(const std::string& path, bool makeIfMissing, bool& made,
                                                   std::string& error) {
  made = false;
  if (!OpenLibssh(error)) return nullptr;
  struct stat info {};
  // lstat also sees a dangling symbolic link, so a key is made only when the name itself is
  // absent; the link is then refused by ReadKeyFile.
  if (lstat(path.c_str(), &info) != 0 && errno == ENOENT && makeIfMissing) {
    if (!MakeKeyFile(path, error)) return nullptr;
    made = true;
  }
  std::string text;
  if (!ReadKeyFile(path, text, error)) return nullptr;
  ssh_key key = nullptr;
  const int imported = Libssh().ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key);
  explicit_bzero(text.data(), text.size());
  if (imported != SSH_OK || !key) {
    error = "the SSH host key " + path + " is no private key libssh can read (an OpenSSH key without a passphrase)";
    return nullptr;
  }
  // From here on the key is ours to free on every failing path, until the SshHostKey takes it
  // over.
  if (Libssh().ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
    Libssh().ssh_key_free(key);
    error = "the SSH host key " + path + " is no Ed25519 key (ssh-keygen -t ed25519 makes one)";
    return nullptr;
  }
  return std::unique_ptr<SshHostKey>(new SshHostKey(key));
}

}  // namespace platform
