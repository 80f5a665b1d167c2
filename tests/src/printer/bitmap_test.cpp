// The one-bit raster and its two compressions; PackBits rows are decoded by libtiff's tiffcp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/ui/Image.h"
#include "printer/PTBitmap.h"

namespace {

// Builds binary text from byte values, zeros included. The cast keeps the low eight bits, so 0xFF
// stays one byte even where char is signed.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// The bytes are read as unsigned char because a negative char would widen to FFFFFFAB and not fit
// the four-byte buffer of two digits and a NUL.
std::string spacedHex(const std::string& data) {
  std::string out;
  for (unsigned char c : data) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

os::ui::ImageRef uniform(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return os::ui::Image::withPixels(w, h, px);
}

// The cases fix the letters: "," fills the rest of a row with 0, "!" with F, and ":" repeats the
// row above. So 12 34 00 00 twice gives "1234,:". A letter before a digit is its repeat count: ten
// AA bytes are twenty A digits, written "gA".
TEST(Bitmap, ZplCompressedHexRows) {
  auto& bm = PTBitmap::share();
  const std::tuple<std::string, int, int, std::string> cases[] = {
      {bytes({0, 0, 0, 0}), 4, 1, ","},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4, 1, "!"},
      {bytes({0x12, 0x34, 0, 0, 0x12, 0x34, 0, 0}), 4, 2, "1234,:"},
      {bytes({0x12, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}), 11, 1, "12gA"},
      {bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x12}), 11, 1, "gA12"},
  };
  for (const auto& [raster, bpr, rows, expected] : cases)
    EXPECT_EQ(*bm.generateCompressData(raster, static_cast<int32_t>(raster.size()), bpr, rows, 16), expected);
  // A run of 420 digits: z, g and the digit (the row's last run of 5s keeps its letters).
  std::string wide(210, static_cast<char>(0x55));
  EXPECT_EQ(*bm.generateCompressData(wide + bytes({0x12}), 211, 211, 1, 16), "zg512");
  // Rows wider than 1,024 bytes are encoded too.
  std::string huge(2000, '\0');
  // The 1,999 zero bytes after AB shrink to one comma.
  huge[0] = static_cast<char>(0xAB);
  EXPECT_EQ(*bm.generateCompressData(huge, 2000, 2000, 1, 16), "AB,");
}

// A header byte n from 0 to 127 is followed by n+1 literal bytes; a negative one repeats the next
// byte 1-n times. FE is -2, so FE 05 stands for three 5s. A packet covers at most 128 bytes: 129
// sevens become 81 07 (128 of them) and a literal 00 07.
TEST(Bitmap, PackBitsRows) {
  auto& bm = PTBitmap::share();
  const std::pair<std::string, std::string> cases[] = {
      {bytes({5, 5, 5, 9}), "FE 05 00 09"},
      {bytes({1, 2, 3, 4}), "03 01 02 03 04"},
      {bytes({1, 2, 2, 3}), "00 01 FF 02 00 03"},
      {bytes({1, 1, 2, 2}), "FF 01 FF 02"},
      {std::string(129, 7), "81 07 00 07"},
      {bytes({9}), "00 09"},
  };
  for (const auto& [row, expected] : cases)
    EXPECT_EQ(spacedHex(*bm.generateCompressData(row, static_cast<int32_t>(row.size()), static_cast<int32_t>(row.size()), 1, 32)),
              expected);
  // Mode 0 hands the raster back unchanged, and an unknown mode gives no result.
  EXPECT_EQ(*bm.generateCompressData(bytes({1, 2, 3}), 3, 3, 1, 0), bytes({1, 2, 3}));
  EXPECT_FALSE(bm.generateCompressData(bytes({1}), 1, 1, 1, 7));
}

// A one-strip bilevel TIFF (1 = black) holding `strip` with the given compression.
std::string tiff(int width, int height, int compression, const std::string& strip) {
  std::string t = bytes({'I', 'I', 42, 0, 8, 0, 0, 0});
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // The strip starts after the 8-byte header, the entry count, nine 12-byte entries and the 4-byte
  // link to a next directory: byte 122. A new entry changes the 9 here and in put16(9) as well as
  // the table.
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  // TIFF wants the entries in ascending tag order. Rows per strip equals the height, which makes
  // the image a single strip.
  const Entry entries[] = {{256, 4, 1, static_cast<uint32_t>(width)}, {257, 4, 1, static_cast<uint32_t>(height)},
                           {258, 3, 1, 1},  {259, 3, 1, static_cast<uint32_t>(compression)},
                           {262, 3, 1, 0},  {273, 4, 1, dataAt},
                           {277, 3, 1, 1},  {278, 4, 1, static_cast<uint32_t>(height)},
                           {279, 4, 1, static_cast<uint32_t>(strip.size())}};
  auto put16 = [&](uint16_t v) { t += bytes({v & 0xFF, v >> 8}); };
  auto put32 = [&](uint32_t v) { t += bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); };
  put16(9);
  for (const auto& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    // A 16-bit value sits in the first two bytes of the four-byte value field, so two zero bytes
    // pad it to keep every entry 12 bytes long.
    if (e.type == 3) {
      put16(static_cast<uint16_t>(e.value));
      put16(0);
    } else {
      put32(e.value);
    }
  }
  put32(0);
  return t + strip;
}

// The image data of an uncompressed TIFF written by tiffcp (all its strips, in order).
std::string stripsOf(const std::string& t) {
  // Reads low byte first without looking at the byte order mark, so the file must be
  // little-endian. The uint8_t casts stop bytes above 7F from sign-extending.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(uint8_t(t[at]) | uint8_t(t[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  uint32_t ifd = u32(4);
  uint32_t n = u16(ifd);
  std::vector<uint32_t> offsets, counts;
  auto values = [&](size_t entry, std::vector<uint32_t>& out) {
    uint32_t type = u16(entry + 2), count = u32(entry + 4);
    size_t size = type == 3 ? 2 : 4;
    // Values that fit in four bytes stand in the entry itself; otherwise the field holds their
    // offset. One 32-bit strip offset is inline, three 16-bit counts (6 bytes) are not.
    size_t at = count * size <= 4 ? entry + 8 : u32(entry + 8);
    for (uint32_t i = 0; i < count; ++i) out.push_back(type == 3 ? u16(at + i * 2) : u32(at + i * 4));
  };
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = ifd + 2 + i * 12;
    if (u16(e) == 273) values(e, offsets);
    if (u16(e) == 279) values(e, counts);
  }
  std::string out;
  for (size_t i = 0; i < offsets.size(); ++i) out += t.substr(offsets[i], counts[i]);
  return out;
}

TEST(Bitmap, PackBitsDecodesWithLibtiffToTheRaster) {
  // A 100-dot-wide image of stripes, blocks and noise: literal and repeat packets, long runs.
  const int w = 1030, h = 6;
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Row 0 is a long black run and then white, row 2 alternates FF and 00 bytes, and row 3 is
      // all white. A row is 129 bytes (1,030 dots), one more than a packet can hold, so the white
      // row needs a second packet.
      bool black = (y == 0) ? x < 600 : (y == 1) ? (x * 7 + y) % 5 == 0 : (y == 2) ? (x / 8) % 2 == 0 : y == 3 ? false : (x * x + y) % 3 == 0;
      uint8_t v = black ? 0 : 255;
      px.insert(px.end(), {v, v, v, 255});
    }
  auto image = os::ui::Image::withPixels(w, h, px);
  auto raster = PTBitmap::share().generateMonoBitmapDefault(*image, 0);
  auto packed = PTBitmap::share().generateMonoBitmapDefault(*image, 32);
  ASSERT_TRUE(raster && packed);
  auto dir = std::filesystem::temp_directory_path() / "packbits-check";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // tiffcp opens it. 32773 is TIFF's compression code for PackBits.
  std::ofstream(dir / "in.tif", std::ios::binary) << tiff(w, h, 32773, *packed);
  std::string command = "tiffcp -c none " + (dir / "in.tif").string() + " " + (dir / "out.tif").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << "tiffcp (libtiff-tools) is needed";
  std::ifstream in(dir / "out.tif", std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stripsOf(out), *raster);
  std::filesystem::remove_all(dir);
}

TEST(Bitmap, ThresholdAndDitherEdgeCases) {
  auto& bm = PTBitmap::share();
  // Opaque white is white in both; fully transparent reads as black in both.
  auto white = uniform(10, 2, 255, 255, 255, 255);
  auto clear = uniform(10, 2, 0, 0, 0, 0);
  // Ten dots take two bytes a row, the last six bits being zero padding; that is why ten black
  // dots read FF C0 below.
  EXPECT_EQ(spacedHex(*bm.generateMonoBitmapDefault(*white, 0)), "00 00 00 00");
  EXPECT_EQ(spacedHex(*bm.generateDitherBitmapDefault(*white, 0)), "00 00 00 00");
  EXPECT_EQ(spacedHex(*bm.generateMonoBitmapDefault(*clear, 0)), "FF C0 FF C0");
  EXPECT_EQ(spacedHex(*bm.generateDitherBitmapDefault(*clear, 0)), "FF C0 FF C0");
  // The threshold: a sum of 383 is black, 384 white.
  EXPECT_EQ(spacedHex(*bm.generateMonoBitmapDefault(*uniform(1, 1, 127, 128, 128, 255), 0)), "80");
  EXPECT_EQ(spacedHex(*bm.generateMonoBitmapDefault(*uniform(1, 1, 128, 128, 128, 255), 0)), "00");
  // Grey 128 is black at the first pixel and passes +128 on: its right neighbour (128 + 56) is white.
  EXPECT_EQ(spacedHex(*bm.generateDitherBitmapDefault(*uniform(2, 1, 128, 128, 128, 255), 0)), "80");
  // Mode 7 gives nothing; an empty image an empty block.
  EXPECT_FALSE(bm.generateDitherBitmapDefault(*white, 7));
  os::ui::Image empty(0, 0, {}, 1);
  EXPECT_EQ(*bm.generateMonoBitmapDefault(empty, 16), "");
  EXPECT_EQ(*bm.generateMonoBitmapDefault(empty, 32), "");
}

}  // namespace
