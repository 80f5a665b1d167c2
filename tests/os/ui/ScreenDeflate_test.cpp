// The screen pictures' compressor: its streams are zlib streams that another inflater (python3's zlib)
// reads back to the very bytes, whatever the rows hold; and screen pictures written with it pass
// pngcheck and decode elsewhere to the pixels drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/ui/Image.h"
#include "os/ui/Label.h"
#include "os/ui/ScreenDeflate.h"
#include "os/ui/Snapshot.h"
#include "os/ui/View.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;

namespace {

// Inflates argv[1] (a zlib stream) and writes what it holds to argv[2].
constexpr const char* kPyInflate = R"(import sys, zlib
open(sys.argv[2], 'wb').write(zlib.decompress(open(sys.argv[1], 'rb').read()))
)";

// Reads an unfiltered 8-bit RGB or RGBA PNG with python3's zlib (every chunk's CRC checked, IHDR
// first, IEND last) and writes its pixels as RGBA (opaque for RGB) to argv[2].
constexpr const char* kPyPixels = R"(import sys, zlib, struct
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, types = 8, b'', []
while pos < len(d):
    n, t = struct.unpack('>I4s', d[pos:pos+8]); body = d[pos+8:pos+8+n]
    assert struct.unpack('>I', d[pos+8+n:pos+12+n])[0] == zlib.crc32(t + body) & 0xffffffff, t
    pos += 12 + n; types.append(t)
    if t == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10]); assert depth == 8 and ctype in (2, 6)
    if t == b'IDAT': idat += body
assert types[0] == b'IHDR' and types[-1] == b'IEND' and pos == len(d), types
bpp = 4 if ctype == 6 else 3
raw, out = zlib.decompress(idat), bytearray()
assert len(raw) == h * (w * bpp + 1)
for y in range(h):
    at = y * (w * bpp + 1)
    assert raw[at] == 0
    line = raw[at + 1:at + 1 + w * bpp]
    if bpp == 3:
        rgba = bytearray(w * 4); rgba[0::4] = line[0::3]; rgba[1::4] = line[1::3]; rgba[2::4] = line[2::3]; rgba[3::4] = b'\xff' * w
        line = rgba
    out += line
open(sys.argv[2], 'wb').write(out)
)";

// DeflateInput of `width` pixels of `pixelBytes` bytes, each behind a filter byte, as the PNG writer lays them.
struct DeflateInput {
  size_t rowBytes = 0, pixelBytes = 3;
  std::vector<uint8_t> bytes;
};

DeflateInput makeDeflateInput(size_t width, size_t height, size_t pixelBytes, int kind, unsigned seed) {
  DeflateInput r;
  r.pixelBytes = pixelBytes;
  r.rowBytes = 1 + width * pixelBytes;
  r.bytes.resize(r.rowBytes * height);
  unsigned state = seed * 2654435761u + 7;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
  for (size_t y = 0; y < height; ++y) {
    uint8_t* row = &r.bytes[y * r.rowBytes];
    row[0] = 0;
    for (size_t i = 1; i < r.rowBytes; ++i) {
      switch (kind) {
        case 0: row[i] = 0xF5; break;                                                      // one colour
        case 1: row[i] = static_cast<uint8_t>(next()); break;                              // noise
        case 2: row[i] = y % 7 ? row[i - r.rowBytes * (y > 0)] : static_cast<uint8_t>(next() % 5); break;  // repeats of the row above
        case 3: row[i] = (i / 9 + y / 4) % 4 ? 0xFF : static_cast<uint8_t>(next() % 200); break;           // text on white
        default: row[i] = static_cast<uint8_t>((i / (pixelBytes * 13)) * 17 + y / 3); break;               // bands
      }
    }
  }
  return r;
}

}  // namespace

// Every kind of rows reads back exactly: one colour (matches far past the longest a token holds), noise
// (no match at all, many blocks), rows repeating the row above, text-like runs, bands; rows too wide for
// the window to reach the row above; a single pixel; RGB and RGBA. The same rows give the same stream.
TEST(ScreenDeflate, StreamsInflateElsewhereToTheirVeryBytes) {
  struct Case {
    const char* what;
    size_t width, height, pixelBytes;
    int kind;
  } cases[] = {
      {"one colour", 750, 1334, 3, 0},       {"noise", 400, 300, 3, 1},        {"repeated rows", 750, 200, 4, 2},
      {"text on white", 750, 400, 3, 3},     {"bands", 333, 77, 4, 4},         {"wide rows", 12000, 6, 3, 3},
      {"wide noise", 9000, 3, 4, 1},         {"one pixel", 1, 1, 3, 1},        {"one column", 1, 500, 4, 4},
      {"noise over blocks", 1000, 200, 4, 1},
  };
  auto dir = testsupport::freshDir("screen-deflate");
  testsupport::writeFile(dir / "inflate.py", kPyInflate);
  detail::ScreenDeflater deflater;
  unsigned seed = 1;
  for (const auto& c : cases) {
    DeflateInput rows = makeDeflateInput(c.width, c.height, c.pixelBytes, c.kind, seed++);
    size_t n = deflater.compress(rows.bytes.data(), rows.bytes.size(), rows.rowBytes, rows.pixelBytes);
    ASSERT_GT(n, 6u) << c.what;
    std::string stream(reinterpret_cast<const char*>(deflater.out()), n);
    testsupport::writeFile(dir / "stream.z", stream);
    int status = 0;
    std::string out = testsupport::run("python3 " + (dir / "inflate.py").string() + " " + (dir / "stream.z").string() + " " +
                                           (dir / "rows").string(),
                                       &status);
    ASSERT_EQ(status, 0) << c.what << ": " << out;
    EXPECT_TRUE(testsupport::readFile(dir / "rows") == std::string(rows.bytes.begin(), rows.bytes.end())) << c.what;
    size_t again = deflater.compress(rows.bytes.data(), rows.bytes.size(), rows.rowBytes, rows.pixelBytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(deflater.out()), again), stream) << c.what << ": the same rows, the same stream";
    if (c.kind == 0) {
      EXPECT_LT(n, rows.bytes.size() / 100) << c.what;
    }
  }
}

namespace {

// A screen: a bar, cards with corner radii and a shadow, text, a translucent badge, a gradient.
std::shared_ptr<View> sampleScreen(bool opaque) {
  auto root = std::make_shared<View>(Rect(0, 0, 375, 667));
  if (opaque) root->setBackgroundColor(Color::rgb(0xF2F2F2));
  auto bar = std::make_shared<View>(Rect(0, 0, 375, 64));
  bar->setBackgroundColor(Color::rgb(0x1A87F6));
  root->addSubview(bar);
  auto title = std::make_shared<Label>(Rect(16, 24, 300, 30));
  title->setTextColor(Color::white());
  title->setText("待抢单 · Waybill SF1001");
  bar->addSubview(title);
  for (int i = 0; i < 6; ++i) {
    auto card = std::make_shared<View>(Rect(12, 80 + i * 96, 351, 84));
    card->setBackgroundColor(Color::white());
    card->layer().setCornerRadius(8);
    card->layer().setShadowOpacity(0.2);
    card->layer().setShadowRadius(4);
    root->addSubview(card);
    auto line = std::make_shared<Label>(Rect(12, 10, 320, 24));
    line->setText("订单 " + std::to_string(i + 1) + " 杭州市西湖区文三路 " + std::to_string(90 + i) + " 号");
    card->addSubview(line);
    auto badge = std::make_shared<View>(Rect(290, 44, 50, 30));
    badge->setBackgroundColor(Color::rgb(0xFF6600).withAlpha(0.6));
    badge->layer().setCornerRadius(15);
    card->addSubview(badge);
  }
  auto fade = std::make_shared<GradientLayer>();
  fade->setFrame(Rect(0, 620, 375, 47));
  fade->setColors({Color::white().withAlpha(0), Color::rgb(0x1A87F6)});
  root->layer().addSublayer(fade);
  return root;
}

}  // namespace

// Screen pictures as a headless run writes them (os::ui::snapshot) pass pngcheck and decode elsewhere
// to the pixels drawn: an opaque screen (RGB) and one with transparent parts (RGBA, straight colour).
TEST(ScreenDeflate, ScreenPicturesPassPngcheckAndDecodeElsewhereToThePixelsDrawn) {
  auto dir = testsupport::freshDir("screen-png");
  testsupport::writeFile(dir / "pixels.py", kPyPixels);
  for (bool opaque : {true, false}) {
    auto screen = sampleScreen(opaque);
    std::string png = snapshot(*screen, 2);
    ASSERT_FALSE(png.empty());
    auto file = dir / (opaque ? "opaque.png" : "clear.png");
    testsupport::writeFile(file, png);
    int status = 0;
    std::string checked = testsupport::run("pngcheck -v " + file.string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << checked;
    EXPECT_NE(checked.find(opaque ? "RGB" : "RGB+alpha"), std::string::npos) << checked;
    EXPECT_NE(checked.find("No errors detected"), std::string::npos) << checked;
    std::string out = testsupport::run("python3 " + (dir / "pixels.py").string() + " " + file.string() + " " + (dir / "rgba").string(), &status);
    ASSERT_EQ(status, 0) << out;
    // What the PNG holds: the drawing's pixels with their colour made straight again.
    auto drawn = snapshotImage(*screen, 2);
    std::string expected(drawn->pixels().begin(), drawn->pixels().end());
    for (size_t i = 0; i < expected.size(); i += 4) {
      unsigned a = static_cast<uint8_t>(expected[i + 3]);
      for (size_t k = 0; k < 3 && a != 0 && a != 255; ++k) {
        unsigned c = static_cast<uint8_t>(expected[i + k]);
        expected[i + k] = static_cast<char>(std::min(255u, (c * 255 + a / 2) / a));
      }
    }
    EXPECT_TRUE(testsupport::readFile(dir / "rgba") == expected) << (opaque ? "opaque" : "with transparent parts");
    testsupport::saveScreen(*screen, opaque ? "screen_png_opaque" : "screen_png_clear");
  }
}
