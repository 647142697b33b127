// The files of the web page, built into the program: the page, its script
// and style, xterm.js and the font.  Empty when the program was built
// without the page.
#pragma once

#include <vector>

#include "platform/lines/web_asset.h"

namespace web {

const std::vector<platform::WebAsset>& WebPageAssets();

}  // namespace web
