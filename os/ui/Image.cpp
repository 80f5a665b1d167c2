#include "os/ui/Image.h"

#include <libdeflate.h>
#include <png.h>
#include <stdio.h>  // jpeglib needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>

#include "os/foundation/Bundle.h"
#include "os/ui/ImageCache.h"
#include "os/ui/ScreenDeflate.h"
#include "os/ui/Screen.h"

namespace os::ui {

namespace {

uint8_t mul(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

void premultiply(std::vector<uint8_t>& px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    uint8_t a = px[i + 3];
    if (a == 255) continue;
    px[i] = mul(px[i], a);
    px[i + 1] = mul(px[i + 1], a);
    px[i + 2] = mul(px[i + 2], a);
  }
}

bool isPng(const std::string& b) { return b.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(b.data()), 0, 8) == 0; }
bool isJpeg(const std::string& b) {
  return b.size() >= 3 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8 &&
         static_cast<uint8_t>(b[2]) == 0xFF;
}

bool decodePng(const std::string& bytes, int* w, int* h, std::vector<uint8_t>* out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
  img.format = PNG_FORMAT_RGBA;
  out->assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, out->data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  *w = static_cast<int>(img.width);
  *h = static_cast<int>(img.height);
  premultiply(*out);
  return true;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

bool decodeJpeg(const std::string& bytes, int* w, int* h, std::vector<uint8_t>* out) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegSilence;
  std::vector<uint8_t> rgb;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  int width = static_cast<int>(cinfo.output_width), height = static_cast<int>(cinfo.output_height);
  rgb.resize(static_cast<size_t>(width) * height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out->resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    (*out)[i * 4] = rgb[i * 3];
    (*out)[i * 4 + 1] = rgb[i * 3 + 1];
    (*out)[i * 4 + 2] = rgb[i * 3 + 2];
    (*out)[i * 4 + 3] = 255;
  }
  *w = width;
  *h = height;
  return true;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool decode(const std::string& bytes, int* w, int* h, std::vector<uint8_t>* px) {
  return isPng(bytes) ? decodePng(bytes, w, h, px) : isJpeg(bytes) ? decodeJpeg(bytes, w, h, px) : false;
}

double scaleOfFileName(const std::filesystem::path& p) {
  std::string stem = p.stem().string();
  for (int s = 2; s <= 3; ++s)
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@" + std::to_string(s) + "x") == 0) return s;
  return 1;
}

}  // namespace

Image::Image(int width, int height, std::vector<uint8_t> rgba, double scale)
    : width_(width), height_(height), pixels_(std::move(rgba)), scale_(scale > 0 ? scale : 1) {}

ImageRef Image::withPixels(int width, int height, std::vector<uint8_t> rgba, double scale) {
  if (width < 0 || height < 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return nullptr;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  return std::make_shared<Image>(width, height, std::move(rgba), scale);
}

ImageRef Image::withData(const std::string& bytes, double scale) {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  if (!decode(bytes, &w, &h, &px)) return nullptr;
  return std::make_shared<Image>(w, h, std::move(px), scale);
}

ImageRef Image::withContentsOfFile(const std::filesystem::path& path) {
  std::string bytes = readAll(path);
  if (bytes.empty()) return nullptr;
  return withData(bytes, scaleOfFileName(path));
}

ImageRef Image::withColor(const Color& color, Size size, double scale) {
  int w = std::max(0, static_cast<int>(std::ceil(size.width * scale - 1e-9)));
  int h = std::max(0, static_cast<int>(std::ceil(size.height * scale - 1e-9)));
  auto c = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  uint8_t a = c(color.a);
  uint8_t px[4] = {mul(c(color.r), a), mul(c(color.g), a), mul(c(color.b), a), a};
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) std::copy(px, px + 4, rgba.begin() + static_cast<long>(i));
  return std::make_shared<Image>(w, h, std::move(rgba), scale);
}

ImageRef Image::named(const std::string& name) {
  if (name.empty()) return nullptr;
  std::filesystem::path rel(name);
  if (rel.is_absolute()) return nullptr;
  for (auto& part : rel)
    if (part == "..") return nullptr;  // resource names never leave the bundle
  return ImageCache::shared().imageForKey(name, [&]() -> ImageRef {
    std::filesystem::path root = os::Bundle::mainBundle().bundlePath();
    std::vector<std::string> exts;
    std::string base = name;
    std::string ext = rel.extension().string();
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
      exts.push_back(ext);
      base = name.substr(0, name.size() - ext.size());
    } else {
      exts = {".png", ".jpg", ".jpeg"};
    }
    std::vector<int> scales;
    for (int s : {static_cast<int>(std::lround(Screen::main().scale)), 3, 2, 1})
      if (s >= 1 && s <= 3 && std::find(scales.begin(), scales.end(), s) == scales.end()) scales.push_back(s);
    for (const auto& dir : {root, root / "images"}) {
      for (int s : scales) {
        for (const auto& e : exts) {
          auto p = dir / (base + (s > 1 ? "@" + std::to_string(s) + "x" : "") + e);
          std::error_code ec;
          if (!std::filesystem::is_regular_file(p, ec)) continue;
          // Decoded straight into the named image: a tall picture is tens of megabytes, never copied.
          int w = 0, h = 0;
          std::vector<uint8_t> px;
          if (!decode(readAll(p), &w, &h, &px)) continue;
          auto img = std::make_shared<Image>(w, h, std::move(px), s);
          img->name_ = name;
          return img;
        }
      }
    }
    return nullptr;
  });
}

std::array<uint8_t, 4> Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  size_t i = (static_cast<size_t>(y) * width_ + x) * 4;
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
}

ImageRef Image::resizable(const EdgeInsets& capInsets) const {
  auto img = std::make_shared<Image>(*this);
  img->caps_ = capInsets;
  img->resizable_ = true;
  return img;
}

ImageRef Image::stretchable(int leftCapWidth, int topCapHeight) const {
  Size s = size();
  EdgeInsets caps;
  if (leftCapWidth > 0) {
    caps.left = leftCapWidth;
    caps.right = std::max(0.0, s.width - leftCapWidth - 1);
  }
  if (topCapHeight > 0) {
    caps.top = topCapHeight;
    caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
  }
  return resizable(caps);
}

ImageRef Image::withOrientation(ImageOrientation o) const {
  if (o == ImageOrientation::up) return std::make_shared<Image>(*this);
  bool swap = o == ImageOrientation::left || o == ImageOrientation::right;
  int nw = swap ? height_ : width_, nh = swap ? width_ : height_;
  std::vector<uint8_t> out(pixels_.size());
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      int nx = 0, ny = 0;
      switch (o) {
        case ImageOrientation::down: nx = width_ - 1 - x; ny = height_ - 1 - y; break;
        case ImageOrientation::left: nx = y; ny = width_ - 1 - x; break;
        case ImageOrientation::right: nx = height_ - 1 - y; ny = x; break;
        case ImageOrientation::up: break;
      }
      std::copy_n(pixels_.begin() + static_cast<long>((static_cast<size_t>(y) * width_ + x) * 4), 4,
                  out.begin() + static_cast<long>((static_cast<size_t>(ny) * nw + nx) * 4));
    }
  }
  auto img = std::make_shared<Image>(nw, nh, std::move(out), scale_);
  img->name_ = name_;
  return img;
}

ImageRef Image::withScale(double scale) const {
  auto img = std::make_shared<Image>(*this);
  img->scale_ = scale > 0 ? scale : 1;
  return img;
}

ImageRef Image::tiled(Size size) const {
  int w = std::max(0, static_cast<int>(std::ceil(size.width * scale_ - 1e-9)));
  int h = std::max(0, static_cast<int>(std::ceil(size.height * scale_ - 1e-9)));
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  if (width_ > 0 && height_ > 0) {
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = pixels_.data() + static_cast<size_t>(y % height_) * width_ * 4;
      uint8_t* to = out.data() + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; x += width_) {
        int n = std::min(width_, w - x);
        std::copy_n(row, static_cast<size_t>(n) * 4, to + static_cast<size_t>(x) * 4);
      }
    }
  }
  auto img = std::make_shared<Image>(w, h, std::move(out), scale_);
  img->name_ = name_;
  return img;
}

namespace {

constexpr size_t kMaxPngChunk = size_t{1} << 30;  // a chunk's length is at most 2^31 - 1

// A chunk of the PNG stream: length, type, data, and the CRC of type and data.
void appendChunk(std::string& out, const char type[4], const uint8_t* data, size_t n) {
  auto be32 = [&](uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
  };
  be32(static_cast<uint32_t>(n));
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), n);
  uint32_t crc = libdeflate_crc32(0, type, 4);
  if (n > 0) crc = libdeflate_crc32(crc, data, n);  // (a null buffer would ask for the initial value)
  be32(crc);
}

// What the encoder keeps between the pictures of one thread: the compressor (its tables and its output)
// and the buffer of the rows, grown to the pictures' size and used again: a screen written at each
// change of the screen finds its memory already mapped instead of faulting in fresh pages. A buffer
// over kKeptBytes (a picture far larger than a screen) is let go after its picture.
class PngScratch {
 public:
  static constexpr size_t kKeptBytes = size_t{16} << 20;

  static PngScratch& ofThisThread() {
    thread_local PngScratch scratch;
    return scratch;
  }
  detail::ScreenDeflater& compressor() { return compressor_; }
  uint8_t* rows(size_t n) {
    if (n > rowsSize_) {
      rows_.reset();  // the old one goes before the larger one is taken
      rows_.reset(new (std::nothrow) uint8_t[n]);  // left unwritten: the rows fill it
      rowsSize_ = rows_ ? n : 0;
    }
    return rows_.get();
  }
  // After a picture: a buffer larger than what is kept goes.
  void trim() {
    if (rowsSize_ > kKeptBytes) rows_.reset(), rowsSize_ = 0;
    compressor_.trim(kKeptBytes);
  }

 private:
  detail::ScreenDeflater compressor_;
  std::unique_ptr<uint8_t[]> rows_;
  size_t rowsSize_ = 0;
};

}  // namespace

namespace detail {

// Encoded for speed (a screen is written each time it changes): the rows unfiltered (on screens
// deflate finds the repeats without a filter, and filtering costs a pass over every byte), compressed
// in one pass over the whole picture by a compressor made for screens (ScreenDeflate.h),
// in buffers the thread keeps (PngScratch). An opaque picture is written without its alpha. The stream
// is the plainest PNG: IHDR, one IDAT (split only past what a chunk can hold), IEND.
std::string encodePng(int width, int height, bool opaque, const std::function<void(int, uint8_t*)>& row) {
  if (width <= 0 || height <= 0) return {};
  const size_t channels = opaque ? 3 : 4;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (w > (SIZE_MAX / 2 - 1) / channels) return {};
  const size_t stride = 1 + w * channels;  // the filter type byte (0, none), then the row
  if (h > SIZE_MAX / 2 / stride) return {};
  const size_t rawSize = stride * h;
  PngScratch& scratch = PngScratch::ofThisThread();
  uint8_t* raw = scratch.rows(rawSize);
  if (!raw) {
    scratch.trim();
    return {};
  }
  for (size_t y = 0; y < h; ++y) {
    raw[y * stride] = 0;
    row(static_cast<int>(y), raw + y * stride + 1);
  }
  const size_t packedSize = scratch.compressor().compress(raw, rawSize, stride, channels);
  const uint8_t* packed = scratch.compressor().out();
  if (packedSize == 0) {
    scratch.trim();
    return {};
  }

  std::string out;
  out.reserve(8 + 25 + packedSize + 12 * (packedSize / kMaxPngChunk + 1) + 12);
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  out.append(kSignature, 8);
  const uint8_t header[13] = {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16),
                              static_cast<uint8_t>(width >> 8),  static_cast<uint8_t>(width),
                              static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
                              static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                              8,                                    // bits per channel
                              static_cast<uint8_t>(opaque ? 2 : 6),  // RGB, or RGB with alpha
                              0, 0, 0};                             // deflate, adaptive filtering, no interlace
  appendChunk(out, "IHDR", header, sizeof header);
  for (size_t at = 0; at < packedSize; at += kMaxPngChunk) {
    appendChunk(out, "IDAT", packed + at, std::min(kMaxPngChunk, packedSize - at));
  }
  appendChunk(out, "IEND", nullptr, 0);
  scratch.trim();
  return out;
}

bool allOpaque(const uint8_t* rgba, size_t count) {
  // The alphas of a block are gathered before they are looked at, so the loop has no early exit to
  // keep it from being vectorised; a transparent pixel ends the scan at its block.
  constexpr size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    unsigned all = 255;
    for (size_t k = 0; k < kBlock; ++k) all &= rgba[(i + k) * 4 + 3];
    if (all != 255) return false;
  }
  for (; i < count; ++i)
    if (rgba[i * 4 + 3] != 255) return false;
  return true;
}

void packRgb(const uint8_t* __restrict rgba, uint8_t* __restrict rgb, int count) {
  // Four pixels at a time: two 64-bit words in (red, green, blue, alpha in memory order, on a
  // little-endian machine the lowest byte first), their twelve colour bytes out as one 64-bit and one
  // 32-bit word.
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= count; x += 4) {
      uint64_t a = 0, b = 0;
      std::memcpy(&a, rgba + static_cast<size_t>(x) * 4, 8);
      std::memcpy(&b, rgba + static_cast<size_t>(x) * 4 + 8, 8);
      const uint64_t p0 = a & 0xFFFFFF, p1 = (a >> 32) & 0xFFFFFF, p2 = b & 0xFFFFFF, p3 = (b >> 32) & 0xFFFFFF;
      const uint64_t first = p0 | p1 << 24 | p2 << 48;
      const uint32_t rest = static_cast<uint32_t>(p2 >> 16 | p3 << 8);
      std::memcpy(rgb + static_cast<size_t>(x) * 3, &first, 8);
      std::memcpy(rgb + static_cast<size_t>(x) * 3 + 8, &rest, 4);
    }
  }
  for (; x < count; ++x) std::memcpy(rgb + static_cast<size_t>(x) * 3, rgba + static_cast<size_t>(x) * 4, 3);
}

void packArgbToRgb(const uint8_t* __restrict argb, uint8_t* __restrict rgb, int count) {
  // Cairo's native-endian ARGB words: red, green and blue from bits 16, 8 and 0. Four pixels at a
  // time as in packRgb.
  auto colour = [](uint32_t v) -> uint64_t { return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16); };
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= count; x += 4) {
      uint32_t v[4];
      std::memcpy(v, argb + static_cast<size_t>(x) * 4, 16);
      const uint64_t p0 = colour(v[0]), p1 = colour(v[1]), p2 = colour(v[2]), p3 = colour(v[3]);
      const uint64_t first = p0 | p1 << 24 | p2 << 48;
      const uint32_t rest = static_cast<uint32_t>(p2 >> 16 | p3 << 8);
      std::memcpy(rgb + static_cast<size_t>(x) * 3, &first, 8);
      std::memcpy(rgb + static_cast<size_t>(x) * 3 + 8, &rest, 4);
    }
  }
  for (; x < count; ++x) {
    uint32_t v = 0;
    std::memcpy(&v, argb + static_cast<size_t>(x) * 4, 4);
    uint8_t* out = rgb + static_cast<size_t>(x) * 3;
    out[0] = static_cast<uint8_t>(v >> 16), out[1] = static_cast<uint8_t>(v >> 8), out[2] = static_cast<uint8_t>(v);
  }
}

uint8_t straightChannel(unsigned c, unsigned a) {
  return static_cast<uint8_t>(a == 0 || a == 255 ? c : std::min(255u, (c * 255 + a / 2) / a));
}

}  // namespace detail

std::string Image::pngData() const {
  const uint8_t* pixels = pixels_.data();
  const int width = width_;
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  const bool opaque = detail::allOpaque(pixels, static_cast<size_t>(width_) * static_cast<size_t>(height_));
  std::function<void(int, uint8_t*)> row = [pixels, width, rowBytes, opaque](int y, uint8_t* out) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * rowBytes;
    if (opaque) {
      detail::packRgb(src, out, width);
      return;
    }
    for (int x = 0; x < width; ++x, src += 4, out += 4) {
      for (int k = 0; k < 3; ++k) out[k] = detail::straightChannel(src[k], src[3]);
      out[3] = src[3];
    }
  };
  return detail::encodePng(width_, height_, opaque, row);
}

std::string Image::jpegData(double quality) const {
  if (width_ == 0 || height_ == 0) return {};
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(static_cast<size_t>(width_) * 3);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buf);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width_);
  cinfo.image_height = static_cast<JDIMENSION>(height_);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src = pixels_.data() + static_cast<size_t>(cinfo.next_scanline) * width_ * 4;
    for (int x = 0; x < width_; ++x) std::copy_n(src + x * 4, 3, row.begin() + x * 3);  // premultiplied = on black
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buf), size);
  jpeg_destroy_compress(&cinfo);
  free(buf);
  return out;
}

}  // namespace os::ui
