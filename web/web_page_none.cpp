// The build without the web page (no npm or font on the build machine).
#include "web/web_page.h"

namespace web {

const std::vector<net::WebAsset>& WebPageAssets() {
  static const std::vector<net::WebAsset> none;
  return none;
}

}  // namespace web
