// A TCP address as the executables' options write it: "[ADDR:]PORT", ADDR a
// host name or an IPv4 address as it is, an IPv6 address in brackets
// ("[::1]:2323").  Without ADDR it is the loopback address, so that nothing
// listens to other networks unless the sysop writes that out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace apps {

inline constexpr const char* kLoopbackAddress = "127.0.0.1";

struct AddressAndPort {
  std::string address = kLoopbackAddress;
  std::uint16_t port = 0;  // 0 lets a listener's system pick one
};

// Reads `text`.  False, with what is wrong in `error` after `what` (the
// option's name: "telnet: wants ..."), when it is no such address.
bool ParseAddressAndPort(std::string_view text, std::string_view what, AddressAndPort& out, std::string& error);

}  // namespace apps
