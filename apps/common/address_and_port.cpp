/*
 * Splits an option's text into address and port and checks both. The result is stored only once
 * everything has passed, so a failed call leaves `out` as it was.
 */
#include "apps/common/address_and_port.h"

#include "apps/common/option_number.h"

namespace apps {

bool ParseAddressAndPort(std::string_view text, std::string_view what, AddressAndPort& out, std::string& error) {
  const std::string said = std::string(what) + ": ";
  std::string_view address;
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // The bound is tested before the index: "[::1]" ends at its bracket, with no character after
    // it to compare.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = said + "wants [ADDRESS]:PORT, not '" + std::string(text) + "'";
      return false;
    }
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The last colon splits, so "::1:2323" gives the address "::1", and the colon left in it shows
    // an IPv6 address without brackets.
    if (address.find(':') != std::string_view::npos) {
      error = said + "an IPv6 address goes in brackets, as [::1]:2323";
      return false;
    }
  }
  long number = 0;
  if (!ParseOptionNumber(port, 0, 65535, number)) {
    error = said + "wants a TCP port number from 0 to 65535, not '" + std::string(port) + "'";
    return false;
  }
  // Equal sizes mean a bare port. ":2323" leaves 4 of 5 characters and "[]:2323" 4 of 7, so an
  // address was begun and left empty.
  if (address.empty() && port.size() != text.size()) {
    error = said + "the address before the port is empty";
    return false;
  }
  out.address = address.empty() ? kLoopbackAddress : std::string(address);
  out.port = static_cast<std::uint16_t>(number);
  return true;
}

}  // namespace apps
