// The page's files are put into the program by the assembler (.incbin), byte
// for byte as web/page_files.cmake laid them out in ORVANDIQ_WEB_PAGE_DIR and
// listed them in page_files.inc: each file, and its gzip form where it has one.
#include "web/web_page.h"

#define PAGE_BYTES(symbol, file)                             \
  __asm__(                                                   \
      ".section .rodata\n"                                   \
      ".balign 16\n" #symbol                                 \
      ":\n"                                                  \
      ".incbin \"" ORVANDIQ_WEB_PAGE_DIR file "\"\n" #symbol \
      "_end:\n"                                              \
      ".previous\n");                                        \
  extern "C" const char symbol[];                            \
  extern "C" const char symbol##_end[];
#define PAGE_GZIP_0(symbol, file)
#define PAGE_GZIP_1(symbol, file) PAGE_BYTES(symbol##_gz, file ".gz")

#define PAGE_FILE(symbol, file, path, type, tag, immutable, gzipped) \
  PAGE_BYTES(symbol, file) PAGE_GZIP_##gzipped(symbol, file)
#include "page_files.inc"
#undef PAGE_FILE

namespace web {

namespace {

std::string_view Bytes(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

#define PAGE_GZIPPED_0(symbol) std::string_view()
#define PAGE_GZIPPED_1(symbol) Bytes(symbol##_gz, symbol##_gz_end)

const std::vector<net::WebAsset>& WebPageAssets() {
#define PAGE_FILE(symbol, file, path, type, tag, immutable, gzipped) \
  {path, type, Bytes(symbol, symbol##_end), PAGE_GZIPPED_##gzipped(symbol), tag, immutable},
  static const std::vector<net::WebAsset> assets{
#include "page_files.inc"
  };
#undef PAGE_FILE
  return assets;
}

}  // namespace web
