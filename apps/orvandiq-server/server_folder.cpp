/*
 * Turns the server's options into the settings its nodes start with, and checks the files and
 * folders they name. PrepareSettings resolves the server's folder first, since the other paths are
 * built on it; PrepareSsh and JournalSafeguards read that folder too and so come after it. The
 * Prepare functions return false with the reason in `error`, while RaiseDescriptorLimit returns a
 * text to journal and lets the start go on.
 */
#include "apps/orvandiq-server/server_folder.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "apps/orvandiq-server/counted.h"
#include "apps/orvandiq-server/farewells.h"
#include "apps/orvandiq-server/node_sandbox.h"
#include "platform/pc/journal.h"
#include "platform/posix/folder_names.h"

namespace server {

namespace {

constexpr std::size_t kQuestionRecord = 247;
constexpr std::size_t kDosNameLimit = 8;

// The /P argument every node is given: the shared top-ten files on the
// drive each node maps to their folder.  So the door, which matches every
// folder of a DOS path in any letter case, reads no folder on the way, and a
// node's sandbox lets it read the bulletin folder alone.
bool BulletinPath(const ServerOptions& options, NodeSettings& settings, std::string& error) {
  std::string path = options.bulletins.empty() ? "BWORVAND" : options.bulletins;
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The slash stays with the directory: "shared/TOPTEN" splits into "shared/" and "TOPTEN", and
  // "/TOPTEN" keeps "/" as its directory. A path ending in a slash leaves an empty name, which is
  // refused below.
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  if (name.empty() || name.size() > kDosNameLimit || name.find('.') != std::string::npos) {
    error = "--bulletins ends in a base name of 1 to 8 characters without an extension, not '" + name + "'";
    return false;
  }
  // A relative directory counts from the server's folder, not from the working directory. With no
  // directory at all the bulletins lie in the server's folder itself.
  const std::string unixDirectory =
      directory.empty() || directory[0] != '/' ? settings.folder + "/" + directory : directory;
  char resolved[PATH_MAX];
  struct stat info {};
  // The folder must exist already, as it is not made here. Resolving its links lets
  // JournalSafeguards compare it with the server's folder, resolved the same way, as text.
  if (!realpath(unixDirectory.c_str(), resolved) || stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "the bulletin folder " + unixDirectory + " does not exist";
    return false;
  }
  settings.bulletinFolder = resolved;
  settings.bulletinName = name;
  settings.bulletins = std::string(1, kBulletinDrive) + ":\\" + name;
  return true;
}

}  // namespace

bool PrepareSettings(const ServerOptions& options, NodeSettings& settings, std::string& error) {
  char resolved[PATH_MAX];
  if (!realpath(options.folder.c_str(), resolved)) {
    error = "no folder " + options.folder + ": " + std::strerror(errno);
    return false;
  }
  settings.folder = resolved;
  // The spelling the door itself would open, so that every node links the same file.
  settings.questionFile = platform::FindInFolder(settings.folder, "BWORVAND.DAT").value_or("");
  struct stat info {};
  const std::string questions = settings.folder + "/" + settings.questionFile;
  // The empty name is tested first, because `questions` would then be the path of the folder
  // itself.
  if (settings.questionFile.empty() || stat(questions.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "no question file BWORVAND.DAT in " + settings.folder + " (make one with orvq build)";
    return false;
  }
  // A file of 494 bytes passes as two records, and one of 500 is refused for the 6 left over. Size
  // 0 needs its own test, since its remainder is 0 as well.
  if (info.st_size == 0 || static_cast<std::size_t>(info.st_size) % kQuestionRecord != 0) {
    error = questions + " is not a question file: its size is no whole number of 247-byte records";
    return false;
  }
  // The limits file is optional: when it is not found the name stays empty and the start goes on.
  settings.limitsFile = platform::FindInFolder(settings.folder, "BWORVAND.LMT").value_or("");
  // The node folders hold the callers' names: the server user's alone.
  const std::string nodes = settings.folder + "/nodes";
  // A folder that is there already may have wider rights, so it is narrowed to 0700; only when
  // that fails too is the start refused.
  if (mkdir(nodes.c_str(), 0700) != 0 && (errno != EEXIST || chmod(nodes.c_str(), 0700) != 0)) {
    error = "cannot make " + nodes + " the server user's alone: " + std::strerror(errno);
    return false;
  }
  if (!BulletinPath(options, settings, error)) return false;
  settings.security = options.security;
  settings.minutes = options.minutes;
  settings.rate = options.rate;
  settings.doorArguments = options.doorArguments;
  settings.journalFile = options.logFile;
  settings.sshAskName = options.sshAskName;
  settings.sshCharset = options.sshCharset;
  settings.loginSeconds = options.loginSeconds;
  settings.loginIdleSeconds = options.loginIdleSeconds;
  return true;
}

bool PrepareSsh(const ServerOptions& options, NodeSettings& settings, SshEndpoint& ssh, std::string& error) {
  // Without SSH this is a success that leaves `ssh` and settings.sshHost as they were.
  if (!options.ssh) return true;
  std::string path = options.sshHostKey.empty() ? "ssh_host_ed25519_key" : options.sshHostKey;
  if (path[0] != '/') path = settings.folder + "/" + path;
  bool made = false;
  ssh.key = platform::SshHostKey::LoadOrMake(path, true, made, error);
  if (!ssh.key) return false;
  ssh.host = platform::SshHost::Make(*ssh.key, error);
  if (!ssh.host) return false;
  // A borrowed pointer: `ssh` keeps ownership, so it must outlive the use of these settings.
  settings.sshHost = ssh.host.get();
  platform::JournalLine(std::string(made ? "SSH host key made: " : "SSH host key: ") + path + " (" +
                        platform::SshHostKey::kType + " " + ssh.key->Fingerprint() + ")");
  return true;
}

void JournalSafeguards(const NodeSettings& settings) {
  platform::JournalLine(NodeSandboxSummary(settings.sandbox));
  // The closing slash makes the prefix test below match whole folder names: /srv/door is no parent
  // of /srv/door2. The root already ends in one. The test also holds when both folders are the
  // same.
  const std::string bulletins = settings.bulletinFolder == "/" ? "/" : settings.bulletinFolder + "/";
  if ((settings.folder + "/").rfind(bulletins, 0) == 0) {
    platform::JournalLine("the bulletins are in the server's folder " + settings.bulletinFolder +
                          ", so nodes may write all of it; --bulletins=FOLDER/NAME keeps them to a folder of "
                          "their own");
  }
  if (geteuid() == 0) {
    platform::JournalLine(
        "the server runs as root: --user=NAME, or systemd's User=, gives that up once the ports "
        "are open (and spares its nodes a system call filter each, which root's nodes need)");
  }
}

std::string RaiseDescriptorLimit(int nodes, int logins) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  // For 100 nodes and 50 logins this is 200 + 50 + 256 = 506, plus the farewells' maximum.
  const rlim_t wanted = static_cast<rlim_t>(nodes) * 2 + static_cast<rlim_t>(logins) + Farewells::kMaxAtOnce + 256;
  if (limit.rlim_cur >= wanted) return {};
  rlimit raised = limit;
  // Up to the hard limit the soft one can be raised without privilege, so the hard limit is
  // touched only if it is below `wanted`.
  raised.rlim_cur = std::min(std::max(wanted, limit.rlim_cur), limit.rlim_max);
  if (raised.rlim_cur < wanted) raised.rlim_cur = raised.rlim_max = wanted;  // root may raise the ceiling too
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return {};
  // The higher ceiling was refused, so the server takes all that the present one allows. With a
  // hard limit of 4096 and 5000 wanted, the soft limit becomes 4096 and the returned text names
  // both numbers.
  raised.rlim_cur = limit.rlim_max;
  raised.rlim_max = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &raised);
  return "fault: only " + std::to_string(raised.rlim_cur) + " descriptors may be open; " +
         Counted(nodes, "node wants ", "nodes want ") + std::to_string(wanted);
}

}  // namespace server
