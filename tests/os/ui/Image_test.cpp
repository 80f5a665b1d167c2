#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/ui/Image.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;

namespace {

// Decodes an 8-bit RGBA or RGB PNG with python3's zlib (every chunk's CRC checked, IHDR first and IEND
// last) and prints "w h colourtype" and the pixels as RGBA hex (opaque for RGB).
constexpr const char* kPyDecode = R"(import sys, zlib, struct
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, w, h, ctype, types = 8, b'', 0, 0, 0, []
while pos < len(d):
    n, t = struct.unpack('>I4s', d[pos:pos+8]); body = d[pos+8:pos+8+n]
    assert struct.unpack('>I', d[pos+8+n:pos+12+n])[0] == zlib.crc32(t + body) & 0xffffffff, t
    pos += 12 + n; types.append(t)
    if t == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10]); assert depth == 8 and ctype in (2, 6)
    if t == b'IDAT': idat += body
assert types[0] == b'IHDR' and types[-1] == b'IEND' and pos == len(d), types
bpp = 4 if ctype == 6 else 3
raw, out, prev = zlib.decompress(idat), [], bytearray(w * bpp)
for y in range(h):
    f, line = raw[y*(w*bpp+1)], bytearray(raw[y*(w*bpp+1)+1:(y+1)*(w*bpp+1)])
    for i in range(len(line)):
        a = line[i-bpp] if i >= bpp else 0; b = prev[i]; c = prev[i-bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p-a), abs(p-b), abs(p-c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    prev = line
    if bpp == 3: line = b''.join(bytes(line[i:i+3]) + b'\xff' for i in range(0, len(line), 3))
    out.append(bytes(line).hex())
print(w, h, ctype, ''.join(out))
)";

// Writes a 3x2 RGBA PNG (filter 0) with python3: red, green, blue / white, half-transparent red, clear.
constexpr const char* kPyEncode = R"(import sys, zlib, struct
rows = [bytes([255,0,0,255, 0,255,0,255, 0,0,255,255]), bytes([255,255,255,255, 255,0,0,128, 0,0,0,0])]
raw = b''.join(b'\x00' + r for r in rows)
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
)";

std::string hexOfStraightPixels(const Image& img) {
  // Un-premultiplied RGBA as PNG stores it.
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < img.pixels().size(); i += 4) {
    uint8_t a = img.pixels()[i + 3];
    for (int k = 0; k < 4; ++k) {
      int v = img.pixels()[i + k];
      if (k < 3 && a != 0 && a != 255) v = std::min(255, (v * 255 + a / 2) / a);
      out += digits[v >> 4];
      out += digits[v & 15];
    }
  }
  return out;
}

}  // namespace

TEST(Image, PngWrittenHereDecodesElsewhereToTheSamePixels) {
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 128, 0, 255, 0, 0, 0, 0, 64, 32, 16, 128};  // premultiplied
  auto img = Image::withPixels(2, 2, px, 1);
  ASSERT_TRUE(img);
  auto dir = testsupport::freshDir("png");
  testsupport::writeFile(dir / "a.png", img->pngData());
  testsupport::writeFile(dir / "decode.py", kPyDecode);
  int status = 0;
  std::string out = testsupport::run("python3 " + (dir / "decode.py").string() + " " + (dir / "a.png").string(), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "2 2 6 " + hexOfStraightPixels(*img) + "\n");
}

// A screen is opaque: it is written without its alpha channel, and reads back elsewhere the same.
TEST(Image, AnOpaquePictureIsWrittenAsRGBAndDecodesElsewhereToTheSamePixels) {
  std::vector<uint8_t> px;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      px.insert(px.end(), {static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 50), static_cast<uint8_t>((x * y * 13) & 255), 255});
    }
  }
  auto img = Image::withPixels(7, 5, px, 2);
  ASSERT_TRUE(img);
  auto dir = testsupport::freshDir("png-opaque");
  std::string png = img->pngData();
  testsupport::writeFile(dir / "a.png", png);
  testsupport::writeFile(dir / "decode.py", kPyDecode);
  int status = 0;
  std::string out = testsupport::run("python3 " + (dir / "decode.py").string() + " " + (dir / "a.png").string(), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "7 5 2 " + hexOfStraightPixels(*img) + "\n");
  auto back = Image::withData(png);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->pixels() == img->pixels());
}

namespace {

// A picture of `w` x `h` pixels whose every row differs from the others and from what came before in
// the encoder's kept buffers (`seed`): runs, repeats and noise as on a screen, opaque or with every
// kind of alpha (clear, translucent, opaque).
ImageRef patternPicture(int w, int h, bool opaque, unsigned seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state = state * 1103515245u + 12345u;
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      bool flat = (x / 16 + y / 8) % 3 != 0;
      uint8_t a = opaque ? 255 : static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : 128);
      for (int k = 0; k < 3; ++k) {
        unsigned c = flat ? (seed * 40 + k * 70 + y) & 255 : (state >> (8 * k)) & 255;
        p[k] = static_cast<uint8_t>(c * a / 255);  // premultiplied
      }
      p[3] = a;
    }
  }
  return Image::withPixels(w, h, px, 1);
}

}  // namespace

// The encoder keeps its buffers between pictures (a screen is written at every change): pictures of
// other sizes, shapes and kinds one after another, a large one between them that is over what it
// keeps, each reads back exactly (libpng here, and python3's zlib with every CRC checked); nothing of
// the picture before shows through.
TEST(Image, PicturesOneAfterAnotherEachReadBackExactly) {
  struct Case {
    int w, h;
    bool opaque;
  } cases[] = {{750, 1334, true}, {7, 5, false}, {750, 1334, true}, {1334, 3, false}, {1, 1, true},
               {2400, 2400, true}, {3, 900, false}, {750, 1334, false}, {2, 2, true}};
  auto dir = testsupport::freshDir("png-sequence");
  testsupport::writeFile(dir / "decode.py", kPyDecode);
  unsigned seed = 1;
  for (const auto& c : cases) {
    auto img = patternPicture(c.w, c.h, c.opaque, seed++);
    ASSERT_TRUE(img);
    std::string png = img->pngData();
    ASSERT_FALSE(png.empty()) << c.w << "x" << c.h;
    auto back = Image::withData(png);
    ASSERT_TRUE(back) << c.w << "x" << c.h;
    ASSERT_EQ(back->pixelWidth(), c.w);
    if (c.opaque) {
      EXPECT_TRUE(back->pixels() == img->pixels()) << c.w << "x" << c.h;
    } else {
      // Straight colour as PNG keeps it: libpng's premultiplying rounds within one step.
      size_t worst = 0;
      for (size_t i = 0; i < img->pixels().size(); ++i)
        worst = std::max<size_t>(worst, static_cast<size_t>(std::abs(int(back->pixels()[i]) - int(img->pixels()[i]))));
      EXPECT_LE(worst, 1u) << c.w << "x" << c.h;
    }
    if (static_cast<size_t>(c.w) * c.h <= 2000) {  // the python reader is slow on large pictures
      testsupport::writeFile(dir / "p.png", png);
      int status = 0;
      std::string out = testsupport::run("python3 " + (dir / "decode.py").string() + " " + (dir / "p.png").string(), &status);
      ASSERT_EQ(status, 0) << out;
      EXPECT_EQ(out, std::to_string(c.w) + " " + std::to_string(c.h) + (c.opaque ? " 2 " : " 6 ") + hexOfStraightPixels(*img) + "\n");
    }
  }
}

// Writing the same screen again finds the encoder's memory already there, also when the allocator has
// given what was freed back to the system in between (as it does once enough lies free at the top of
// the heap): the picture faults in no fresh pages for its rows or its compressed stream (3 MB and more
// at this size, some 1,500 pages when they are allocated afresh), only those of the text it returns.
TEST(Image, EncodingTheSameScreenAgainFaultsInNoFreshMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's allocator holds freed memory back before giving it out again (and faults in its
  // shadow): the pages counted here say nothing of the encoder under it.
  GTEST_SKIP() << "the sanitizer's allocator does not reuse freed memory at once";
#endif
  auto img = patternPicture(750, 1334, true, 7);
  ASSERT_FALSE(img->pngData().empty());  // the first picture of this thread's encoder
  malloc_trim(0);
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  std::string png = img->pngData();
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  ASSERT_FALSE(png.empty());
  const long returned = static_cast<long>(png.size() / 4096) + 1;
  EXPECT_LT(after.ru_minflt - before.ru_minflt, returned + 50) << "pages faulted in for one picture";
}

TEST(Image, PngWrittenElsewhereDecodesHereAsPremultipliedPixels) {
  auto dir = testsupport::freshDir("png2");
  testsupport::writeFile(dir / "encode.py", kPyEncode);
  int status = 0;
  testsupport::run("python3 " + (dir / "encode.py").string() + " " + (dir / "b@2x.png").string(), &status);
  ASSERT_EQ(status, 0);
  auto img = Image::withContentsOfFile(dir / "b@2x.png");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelWidth(), 3);
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->size(), (Size{1.5, 1}));
  EXPECT_EQ(img->pixelAt(0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(img->pixelAt(2, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(img->pixelAt(1, 1), (std::array<uint8_t, 4>{128, 0, 0, 128}));  // 255 x 128/255
  EXPECT_EQ(img->pixelAt(2, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(img->pixelAt(3, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));  // outside
}

TEST(Image, JpegRoundTripKeepsSizeAndColoursClose) {
  auto img = Image::withColor(Color::rgb(0x3879F4), {8, 6}, 1);
  std::string jpeg = img->jpegData(0.9);
  ASSERT_GT(jpeg.size(), 100u);
  auto dir = testsupport::freshDir("jpg");
  testsupport::writeFile(dir / "c.jpg", jpeg);
  std::string info = testsupport::run("file -b " + (dir / "c.jpg").string());
  EXPECT_NE(info.find("JPEG image data"), std::string::npos) << info;
  EXPECT_NE(info.find("8x6"), std::string::npos) << info;
  auto back = Image::withData(jpeg);
  ASSERT_TRUE(back);
  auto p = back->pixelAt(4, 3);
  EXPECT_NEAR(p[0], 0x38, 4);
  EXPECT_NEAR(p[1], 0x79, 4);
  EXPECT_NEAR(p[2], 0xF4, 4);
  EXPECT_EQ(p[3], 255);
}

TEST(Image, BrokenBytesGiveNoImage) {
  EXPECT_FALSE(Image::withData("not an image"));
  EXPECT_FALSE(Image::withData(std::string("\x89PNG\r\n\x1a\n garbage", 17)));
  EXPECT_FALSE(Image::withData(std::string("\xFF\xD8\xFF\xE0 truncated", 15)));
  EXPECT_FALSE(Image::withPixels(4, 4, std::vector<uint8_t>(10)));
}

TEST(Image, NamedResourcesPreferTheScreenScaleAndStayInTheBundle) {
  auto dir = testsupport::freshDir("bundle");
  auto red = Image::withColor(Color::red(), {2, 2}, 1);
  auto blue = Image::withColor(Color::blue(), {2, 2}, 2);
  testsupport::writeFile(dir / "images" / "dot.png", red->pngData());
  testsupport::writeFile(dir / "images" / "dot@2x.png", blue->pngData());
  testsupport::writeFile(dir / "Info.json", "{}");
  testsupport::setEnv("COURIER_RESOURCES", dir);  // the bundle folder is chosen at first use
  auto img = Image::named("dot");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->scale(), 2);  // the screen is 2x
  EXPECT_EQ(img->size(), (Size{2, 2}));
  EXPECT_EQ(img->pixelAt(0, 0)[2], 255);
  EXPECT_EQ(img->name(), "dot");
  EXPECT_EQ(Image::named("dot"), img);  // cached
  EXPECT_FALSE(Image::named("missing"));
  EXPECT_FALSE(Image::named("../bundle/images/dot"));
}

TEST(Image, StretchableCapsAndOrientation) {
  auto img = Image::withColor(Color::white(), {21, 11}, 1);
  auto s = img->stretchable(10, 5);
  EXPECT_TRUE(s->isResizable());
  EXPECT_EQ(s->capInsets(), (EdgeInsets{5, 10, 5, 10}));
  // An arrow pointing down (a dark pixel at the bottom middle) turned left points right.
  std::vector<uint8_t> px(3 * 3 * 4, 0);
  px[(2 * 3 + 1) * 4 + 3] = 255;
  auto down = Image::withPixels(3, 3, px);
  auto right = down->withOrientation(ImageOrientation::left);
  EXPECT_EQ(right->pixelAt(2, 1)[3], 255);
  EXPECT_EQ(right->pixelAt(1, 2)[3], 0);
}

// A pattern repeated across a row: every pixel is the pattern's at its position modulo the pattern's
// size; the last repetition is cut at the edge; the scale stays the pattern's.
TEST(Image, TiledRepeatsThePatternFromTheTopLeft) {
  std::vector<uint8_t> px(3 * 2 * 4, 0);
  for (int i = 0; i < 6; ++i) px[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(40 * (i + 1));
  auto pattern = Image::withPixels(3, 2, px, 2);
  auto row = pattern->tiled({4, 2.5});  // 8 by 5 pixels at scale 2
  ASSERT_TRUE(row);
  EXPECT_EQ(row->pixelWidth(), 8);
  EXPECT_EQ(row->pixelHeight(), 5);
  EXPECT_EQ(row->scale(), 2);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(row->pixelAt(x, y), pattern->pixelAt(x % 3, y % 2)) << x << "," << y;
  }
  EXPECT_EQ(Image::withPixels(0, 0, {})->tiled({5, 5})->pixelAt(1, 1)[3], 0);  // nothing to repeat: clear
  EXPECT_EQ(pattern->tiled({0, 0})->pixelWidth(), 0);
}
