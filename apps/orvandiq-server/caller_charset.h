// The caller's charset at the line's edge: a line of a UTF-8 caller shows
// the door's CP437 as UTF-8 and gives the caller's UTF-8 back as CP437 (a
// character the code page lacks, or a malformed one, as "?").
#pragma once

#include <memory>

#include "apps/orvandiq-server/server_options.h"
#include "platform/lines/line.h"

namespace server {

// `line` as a caller of `charset` needs it.
std::unique_ptr<platform::Line> WithCharset(std::unique_ptr<platform::Line> line, Charset charset);

}  // namespace server
