// A count as the journal and the sysop's tools say it: "1 game", "2 games".
#pragma once

#include <string>
#include <string_view>

namespace server {

inline std::string Counted(long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace server
