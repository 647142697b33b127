// The files of the web page, built into the program: the page, its script
// and style, xterm.js and the font.  Empty when the program was built
// without the page.
#pragma once

#include <vector>

#include "net/web/web_asset.h"

namespace web {

const std::vector<net::WebAsset>& WebPageAssets();

}  // namespace web
