// The page's files are put into the program by the assembler (.incbin), byte
// for byte as the build laid them out in ORVANDIQ_WEB_PAGE_DIR.
#include "web/web_page.h"

#define WEB_PAGE_FILE(symbol, file)                                   \
  __asm__(".section .rodata\n"                                        \
          ".balign 16\n" #symbol ":\n"                                \
          ".incbin \"" ORVANDIQ_WEB_PAGE_DIR file "\"\n"              \
          #symbol "_end:\n"                                           \
          ".previous\n");                                             \
  extern "C" const char symbol[];                                     \
  extern "C" const char symbol##_end[];

WEB_PAGE_FILE(orvandiq_page_index, "index.html")
WEB_PAGE_FILE(orvandiq_page_css, "page.css")
WEB_PAGE_FILE(orvandiq_page_js, "page.js")
WEB_PAGE_FILE(orvandiq_page_xterm_js, "xterm.js")
WEB_PAGE_FILE(orvandiq_page_xterm_css, "xterm.css")
WEB_PAGE_FILE(orvandiq_page_font, "DejaVuSansMono.ttf")

namespace web {

namespace {

std::string_view Bytes(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

const std::vector<platform::WebAsset>& WebPageAssets() {
  static const std::vector<platform::WebAsset> assets{
      {"/", "text/html; charset=utf-8", Bytes(orvandiq_page_index, orvandiq_page_index_end)},
      {"/page.css", "text/css; charset=utf-8", Bytes(orvandiq_page_css, orvandiq_page_css_end)},
      {"/page.js", "text/javascript; charset=utf-8", Bytes(orvandiq_page_js, orvandiq_page_js_end)},
      {"/xterm.js", "text/javascript; charset=utf-8", Bytes(orvandiq_page_xterm_js, orvandiq_page_xterm_js_end)},
      {"/xterm.css", "text/css; charset=utf-8", Bytes(orvandiq_page_xterm_css, orvandiq_page_xterm_css_end)},
      {"/DejaVuSansMono.ttf", "font/ttf", Bytes(orvandiq_page_font, orvandiq_page_font_end)},
  };
  return assets;
}

}  // namespace web
