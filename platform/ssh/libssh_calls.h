// libssh's calls, through the library opened at the first use instead of
// linked.  Every node of the door server is forked from the server with
// each library the server has mapped, and pays page tables and kernel
// memory for each: a server without SSH callers never opens libssh, so its
// nodes cost what they cost before SSH was offered.  A server with them
// opens it when it loads its host key, before any node is forked, and
// every node then has it.
//
// The list below is every libssh call this room makes; one that is not in
// it does not compile here, and one the installed libssh lacks stops the
// server at its start with the reason.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <string>

namespace platform {

#define ORVANDIQ_LIBSSH_CALLS(call)                                                                                    \
  call(ssh_new) call(ssh_free) call(ssh_get_error) call(ssh_get_status) call(ssh_is_connected)                         \
      call(ssh_get_poll_flags) call(ssh_set_blocking) call(ssh_blocking_flush) call(ssh_disconnect)                    \
          call(ssh_set_auth_methods) call(ssh_set_server_callbacks) call(ssh_set_message_callback)                     \
              call(ssh_handle_key_exchange) call(ssh_event_new) call(ssh_event_free) call(ssh_event_add_session)       \
                  call(ssh_event_dopoll) call(ssh_bind_new) call(ssh_bind_free) call(ssh_bind_options_set) call(       \
                      ssh_bind_accept_fd) call(ssh_message_type) call(ssh_message_subtype) call(ssh_message_auth_user) \
                      call(ssh_message_auth_reply_success) call(ssh_message_auth_kbdint_is_response)                   \
                          call(ssh_message_auth_interactive_request) call(ssh_channel_new) call(ssh_channel_free)      \
                              call(ssh_set_channel_callbacks) call(ssh_channel_poll)                                   \
                                  call(ssh_channel_read_nonblocking) call(ssh_channel_window_size)                     \
                                      call(ssh_channel_write) call(ssh_channel_request_send_exit_status)               \
                                          call(ssh_channel_send_eof) call(ssh_channel_close) call(ssh_pki_generate)    \
                                              call(ssh_pki_export_privkey_base64) call(ssh_pki_import_privkey_base64)  \
                                                  call(ssh_key_type) call(ssh_key_dup) call(ssh_key_free)              \
                                                      call(ssh_get_publickey_hash) call(ssh_get_fingerprint_hash)      \
                                                          call(ssh_clean_pubkey_hash) call(ssh_string_free_char)

// One member a call, named as libssh names it.
struct LibsshCalls {
#define ORVANDIQ_LIBSSH_MEMBER(name) decltype(&::name) name = nullptr;
  ORVANDIQ_LIBSSH_CALLS(ORVANDIQ_LIBSSH_MEMBER)
#undef ORVANDIQ_LIBSSH_MEMBER
};

// Opens libssh (once; later calls give the same table); nullptr and the
// reason in `error` when it is missing or lacks a call.
const LibsshCalls* OpenLibssh(std::string& error);

// The table OpenLibssh gave.  Everything that needs it starts from a host
// key (SshHostKey::LoadOrMake), which opens it first.
const LibsshCalls& Libssh();

}  // namespace platform
