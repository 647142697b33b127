// The characters a caller's terminal speaks: CP437, as BBS terminal programs
// do, or UTF-8, translated at the edge of the caller's stream
// (cp437_utf8_codec.h), so the door itself only ever sees CP437.
#pragma once

namespace net {

enum class Charset { kCp437, kUtf8 };

}  // namespace net
