// The DOS file table's writes, syncs and renames, counted, with one chosen
// call made to fail as a full disk, a failing disk or a crash would.
#pragma once

#include <signal.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/file_calls.h"

namespace testing_support {

enum class FileCall { kWrite, kSync, kRename };

enum class FileFault {
  kNone,
  kNoSpace,        // the call fails with ENOSPC
  kIoError,        // the call fails with EIO
  kShortWrite,     // a write takes part of its bytes; the disk is full from then on
  kShortComplete,  // a write takes part of its bytes, as the system may; the rest goes later
  kCrash,          // the process is killed before the call (only in a child process)
};

inline const char* FaultName(FileFault fault) {
  switch (fault) {
    case FileFault::kNone:
      return "no fault";
    case FileFault::kNoSpace:
      return "no space";
    case FileFault::kIoError:
      return "I/O error";
    case FileFault::kShortWrite:
      return "short write, then a full disk";
    case FileFault::kShortComplete:
      return "short write, then the rest";
    case FileFault::kCrash:
      return "crash";
  }
  return "?";
}

inline const char* CallName(FileCall call) {
  switch (call) {
    case FileCall::kWrite:
      return "write";
    case FileCall::kSync:
      return "sync";
    case FileCall::kRename:
      return "rename";
  }
  return "?";
}

class FaultyFileCalls final : public platform::FileCalls {
 public:
  // Call `n` (counted from 1 over writes, syncs and renames together) gets `fault`.
  FaultyFileCalls(int n = 0, FileFault fault = FileFault::kNone) : failAt_(n), fault_(fault) {}

  // The kinds of the calls made so far, in order.
  const std::vector<FileCall>& calls() const { return calls_; }

  ssize_t Write(int fd, const void* bytes, std::size_t count) override {
    if (diskFull_) return Fail(ENOSPC);
    if (!Faulted(FileCall::kWrite)) return FileCalls::Write(fd, bytes, count);
    if (fault_ == FileFault::kShortWrite || fault_ == FileFault::kShortComplete) {
      diskFull_ = fault_ == FileFault::kShortWrite;
      if (count < 2) return Fail(ENOSPC);
      return FileCalls::Write(fd, bytes, count / 2);
    }
    return Fail(Errno());
  }
  int Sync(int fd) override { return Faulted(FileCall::kSync) ? Fail(Errno()) : FileCalls::Sync(fd); }
  int Rename(const char* from, const char* to, unsigned flags) override {
    return Faulted(FileCall::kRename) ? Fail(Errno()) : FileCalls::Rename(from, to, flags);
  }

 private:
  bool Faulted(FileCall call) {
    calls_.push_back(call);
    if (static_cast<int>(calls_.size()) != failAt_ || fault_ == FileFault::kNone) return false;
    if (fault_ == FileFault::kCrash) raise(SIGKILL);
    return true;
  }
  int Errno() const { return fault_ == FileFault::kIoError ? EIO : ENOSPC; }
  static int Fail(int error) {
    errno = error;
    return -1;
  }

  int failAt_;
  FileFault fault_;
  bool diskFull_ = false;
  std::vector<FileCall> calls_;
};

}  // namespace testing_support
