#include "tools/orvq/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace questions {
namespace {

// Larger than any question file or its source can sensibly be; keeps a
// device or a runaway file from filling memory.
constexpr std::size_t kMaxFileSize = 64u << 20;

std::string Reason() { return std::strerror(errno); }

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The permissions a new file would get, or those of the file it replaces.
mode_t ModeFor(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* data, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + Reason();
    return false;
  }
  data->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + Reason();
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data->append(buf, static_cast<std::size_t>(n));
    if (data->size() > kMaxFileSize) {
      *error = path + ": larger than " + std::to_string(kMaxFileSize >> 20) + " MiB, not a question file";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& data, std::string* error) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
  std::vector<char> temp(name.begin(), name.end());
  temp.push_back('\0');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": cannot create a file in " + dir + ": " + Reason();
    return false;
  }
  const auto fail = [&](const std::string& what) {
    *error = "cannot write " + path + ": " + what + ": " + Reason();
    ::unlink(temp.data());
    return false;
  };
  if (::fchmod(fd, ModeFor(path)) != 0 || !WriteAll(fd, data) || ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return fail("writing the temporary");
  }
  if (::close(fd) != 0) return fail("writing the temporary");
  if (::rename(temp.data(), path.c_str()) != 0) return fail("replacing it");
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace questions
