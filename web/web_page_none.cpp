// The build without the web page (no npm or font on the build machine).
#include "web/web_page.h"

namespace web {

const std::vector<platform::WebAsset>& WebPageAssets() {
  static const std::vector<platform::WebAsset> none;
  return none;
}

}  // namespace web
