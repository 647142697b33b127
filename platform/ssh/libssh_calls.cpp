#include "platform/ssh/libssh_calls.h"

#include <cstdlib>

#include "platform/posix/opened_library.h"

namespace platform {

namespace {

// Debian's libssh-4, whichever crypto library it was built with.
constexpr const char* kLibssh = "libssh.so.4";

const LibsshCalls* opened = nullptr;

}  // namespace

const LibsshCalls* OpenLibssh(std::string& error) {
  if (opened) return opened;
  // Kept open for the process's life: the nodes run on it.
  static OpenedLibrary* const library = new OpenedLibrary(kLibssh);
  static LibsshCalls calls;
  bool complete = true;
#define ORVANDIQ_LIBSSH_FIND(name)                      \
  calls.name = library->Find<decltype(&::name)>(#name); \
  complete = complete && calls.name;
  ORVANDIQ_LIBSSH_CALLS(ORVANDIQ_LIBSSH_FIND)
#undef ORVANDIQ_LIBSSH_FIND
  if (!complete) {
    error = "SSH callers need libssh (Debian: libssh-4): " + library->Why();
    return nullptr;
  }
  opened = &calls;
  return opened;
}

const LibsshCalls& Libssh() {
  // Reached only after a host key was loaded, which opened libssh.
  if (!opened) std::abort();
  return *opened;
}

}  // namespace platform
