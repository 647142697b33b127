// The page the web listener serves, as built into the program: its files
// are all there, and its font draws every glyph the door can send.
#include "web/web_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset/cp437.h"

namespace {

const platform::WebAsset* Asset(std::string_view path) {
  for (const platform::WebAsset& asset : web::WebPageAssets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::uint32_t Big(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
  return value;
}

// The glyph a TrueType font's Unicode character map (format 4, the Basic
// Multilingual Plane) gives a code point; 0 is the font's "missing" glyph.
std::optional<std::uint32_t> GlyphOf(std::string_view font, char32_t codePoint) {
  const std::uint32_t tables = Big(font, 4, 2);
  std::size_t cmap = 0;
  for (std::uint32_t i = 0; i < tables; ++i) {
    if (font.substr(12 + 16 * i, 4) == "cmap") cmap = Big(font, 12 + 16 * i + 8, 4);
  }
  if (cmap == 0) return std::nullopt;
  const std::uint32_t encodings = Big(font, cmap + 2, 2);
  for (std::uint32_t e = 0; e < encodings; ++e) {
    const std::size_t record = cmap + 4 + 8 * e;
    if (Big(font, record, 2) != 3 || Big(font, record + 2, 2) != 1) continue;  // Windows, Unicode BMP
    const std::size_t table = cmap + Big(font, record + 4, 4);
    if (Big(font, table, 2) != 4) continue;
    const std::uint32_t segments = Big(font, table + 6, 2) / 2;
    const std::size_t ends = table + 14;
    const std::size_t starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments;
    const std::size_t ranges = deltas + 2 * segments;
    for (std::uint32_t s = 0; s < segments; ++s) {
      if (codePoint > Big(font, ends + 2 * s, 2)) continue;
      const std::uint32_t start = Big(font, starts + 2 * s, 2);
      if (codePoint < start) return 0;
      const std::uint32_t delta = Big(font, deltas + 2 * s, 2);
      const std::uint32_t range = Big(font, ranges + 2 * s, 2);
      if (range == 0) return (codePoint + delta) & 0xFFFF;
      const std::uint32_t glyph = Big(font, ranges + 2 * s + range + 2 * (codePoint - start), 2);
      return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
    }
    return 0;
  }
  return std::nullopt;
}

class BuiltInPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (web::WebPageAssets().empty()) GTEST_SKIP() << "built without the web page (ORVANDIQ_WEB=OFF)";
  }
};

TEST_F(BuiltInPage, HasThePageItsScriptsAndTheFontItNames) {
  const platform::WebAsset* page = Asset("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
  for (const char* file : {"/xterm.js", "/xterm.css", "/page.js", "/page.css"}) {
    const platform::WebAsset* asset = Asset(file);
    ASSERT_TRUE(asset) << file;
    EXPECT_GT(asset->body.size(), 100u) << file;
    EXPECT_NE(page->body.find(std::string("\"") + file + "\""), std::string::npos) << file;
  }
  ASSERT_TRUE(Asset("/DejaVuSansMono.ttf"));
  EXPECT_NE(Asset("/page.css")->body.find("url(\"/DejaVuSansMono.ttf\")"), std::string::npos);
  // Nothing is fetched from anywhere else.
  EXPECT_EQ(page->body.find("//"), std::string::npos);
}

TEST_F(BuiltInPage, ItsFontHasAGlyphForEveryCp437Character) {
  const std::string_view font = Asset("/DejaVuSansMono.ttf")->body;
  std::string missing;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t codePoint = platform::Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    const std::optional<std::uint32_t> glyph = GlyphOf(font, codePoint);
    ASSERT_TRUE(glyph) << "no Unicode character map in the font";
    if (*glyph == 0) {
      missing += ' ';
      missing += std::to_string(byte);
    }
  }
  EXPECT_EQ(missing, "") << "CP437 bytes without a glyph";
  // The check can fail: a character far from CP437 has none in this font.
  EXPECT_EQ(GlyphOf(font, U'\u0F00'), 0u);
}

}  // namespace
