// The page the web listener serves, as built into the program: every file
// it names is there under a relative name that carries the file's hash, each
// compressed form is the file itself, and its font draws every glyph the door
// can send.
#include "web/web_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "net/charset/cp437.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::TempDir;

const net::WebAsset* Asset(std::string_view path) {
  for (const net::WebAsset& asset : web::WebPageAssets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::uint32_t Big(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i)
    value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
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

// The names a page or style refers to: src="...", href="...", url("...").
std::vector<std::string> NamesReferred(std::string_view text) {
  static const std::regex reference(R"re((?:src|href)="([^"]+)"|url\("([^"]+)"\))re");
  std::vector<std::string> names;
  const std::string whole(text);
  for (auto match = std::sregex_iterator(whole.begin(), whole.end(), reference); match != std::sregex_iterator();
       ++match) {
    names.push_back((*match)[1].matched ? (*match)[1].str() : (*match)[2].str());
  }
  return names;
}

std::string Gunzipped(std::string_view bytes) {
  TempDir dir;
  dir.Write("file.gz", std::string(bytes));
  return testing_support::RunCommand({"gzip", "-dc", dir.File("file.gz")}).output;
}

TEST_F(BuiltInPage, NamesOnlyItsOwnFilesByRelativeHashedNames) {
  const net::WebAsset* page = Asset("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
  EXPECT_FALSE(page->immutable) << "the page itself is asked for anew each visit";
  std::vector<std::string> names = NamesReferred(page->body);
  EXPECT_EQ(names.size(), 5u);  // the icon, two styles, two scripts
  const net::WebAsset* style = nullptr;
  for (const std::string& name : NamesReferred(page->body)) {
    // Relative, so the page works under any path a proxy puts it at; and
    // nothing is fetched from anywhere else.
    EXPECT_NE(name.front(), '/') << name;
    EXPECT_EQ(name.find(':'), std::string::npos) << name;
    const net::WebAsset* asset = Asset("/" + name);
    ASSERT_TRUE(asset) << name << " is named by the page but not served";
    EXPECT_TRUE(asset->immutable) << name;
    EXPECT_EQ(asset->tag.size(), 16u) << name;
    const std::string hashed = std::string(".").append(asset->tag).append(".");
    EXPECT_NE(name.find(hashed), std::string::npos) << name << " does not carry its hash";
    if (name.rfind("page.", 0) == 0 && asset->contentType.rfind("text/css", 0) == 0) style = asset;
  }
  ASSERT_TRUE(style);
  const std::vector<std::string> fonts = NamesReferred(style->body);
  ASSERT_EQ(fonts.size(), 1u);
  ASSERT_TRUE(Asset("/" + fonts[0]));
  EXPECT_EQ(Asset("/" + fonts[0])->contentType, "font/ttf");
}

TEST_F(BuiltInPage, EachCompressedFormIsTheFileItselfAndSmaller) {
  std::size_t plain = 0;
  std::size_t packed = 0;
  for (const net::WebAsset& asset : web::WebPageAssets()) {
    ASSERT_FALSE(asset.gzipped.empty()) << asset.path << " has no gzip form";
    EXPECT_LT(asset.gzipped.size(), asset.body.size()) << asset.path;
    EXPECT_EQ(Gunzipped(asset.gzipped), asset.body) << asset.path;
    plain += asset.body.size();
    packed += asset.gzipped.size();
  }
  EXPECT_LT(packed, plain / 3) << "the page's files, compressed";
}

TEST_F(BuiltInPage, ItsFontHasAGlyphForEveryCp437Character) {
  const net::WebAsset* fontFile = nullptr;
  for (const net::WebAsset& asset : web::WebPageAssets()) {
    if (asset.contentType == "font/ttf") fontFile = &asset;
  }
  ASSERT_TRUE(fontFile);
  const std::string_view font = fontFile->body;
  // Cut down to the code page's glyphs: far smaller than the whole font.
  EXPECT_LT(font.size(), 60'000u);
  std::string missing;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t codePoint = net::Cp437ToUnicode(static_cast<std::uint8_t>(byte));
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
