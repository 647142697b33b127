/*
 * Applies the bridge's rules for linked callers to the SSH user name, and words the refusal around
 * the reason they give.
 */
#include "apps/orvandiq-server/ssh_user_name.h"

#include "bridge/caller_name.h"

namespace server {

std::optional<std::string> SshCallerName(std::string_view user, std::string& why) {
  return bridge::LinkedCallerName(user, true, &why);
}

std::string SshNameRefusal(const std::string& why) {
  return "\r\nYour SSH user name cannot be used as your name here: " + why +
         ".\r\nLog in with your name as the user name (1 to 25 characters), as: ssh Ada@...\r\n";
}

}  // namespace server
