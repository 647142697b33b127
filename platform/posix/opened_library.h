// A shared library opened when it is wanted instead of linked.  Every node
// of the door server is forked from the server with every library the
// server has mapped, and each one costs each node page tables and kernel
// memory: a library the server needs only at its start (to read systemd's
// sockets, to compile the nodes' filter) is opened then and closed again
// when this goes out of scope, and one that only some servers need (libssh,
// with --ssh) is opened by those alone and kept open.
#pragma once

#include <dlfcn.h>

#include <string>

namespace platform {

class OpenedLibrary {
 public:
  explicit OpenedLibrary(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) why_ = dlerror();
  }
  ~OpenedLibrary() {
    if (handle_) dlclose(handle_);
  }
  OpenedLibrary(const OpenedLibrary&) = delete;
  OpenedLibrary& operator=(const OpenedLibrary&) = delete;

  // The function `name`, typed as `Function` (decltype(&its_declaration)),
  // or nullptr with the reason in Why().
  template <typename Function>
  Function Find(const char* name) {
    if (!handle_) return nullptr;
    auto* found = reinterpret_cast<Function>(dlsym(handle_, name));
    if (!found) why_ = std::string("it has no ") + name;
    return found;
  }
  const std::string& Why() const { return why_; }

 private:
  void* handle_;
  std::string why_;
};

}  // namespace platform
