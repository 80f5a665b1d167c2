#pragma once
// A deflate compressor for pictures of screens (the PNG writer's), made for what they hold: rows that
// repeat the row above, long runs of one colour, and text between them. It looks for a match at the
// pixel above and at the pixel to the left before anything else, and hashes only where neither
// holds, so a flat screen costs little more than comparing its rows. The stream is plain zlib
// (RFC 1950/1951, dynamic Huffman blocks) that any inflater reads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace os::ui::detail {

class ScreenDeflater {
 public:
  ScreenDeflater();
  ~ScreenDeflater();
  ScreenDeflater(const ScreenDeflater&) = delete;
  ScreenDeflater& operator=(const ScreenDeflater&) = delete;

  // `data` (`size` bytes) as a zlib stream: rows of `rowBytes` bytes (a PNG row with its filter byte)
  // whose pixels are `pixelBytes` wide. The stream is in `out()` (valid until the next call); its
  // length is returned, 0 when memory ran out.
  size_t compress(const uint8_t* data, size_t size, size_t rowBytes, size_t pixelBytes);
  const uint8_t* out() const { return out_.get(); }
  // Buffers larger than `keptBytes` are let go (after a picture far larger than a screen).
  void trim(size_t keptBytes);

 private:
  struct Tables;
  bool ensureOut(size_t bytes);
  bool writeBlock(const uint32_t* tokens, size_t count, bool last);

  std::unique_ptr<uint32_t[]> tokens_;  // literals and matches of the block being gathered
  std::unique_ptr<uint32_t[]> hash_;    // 4-byte sequences seen: position + 1
  std::unique_ptr<uint8_t[]> out_;
  size_t outCapacity_ = 0, outSize_ = 0;
  uint64_t bits_ = 0;  // bits not yet written, the first in the lowest
  unsigned bitCount_ = 0;
  uint32_t litFreq_[286] = {}, distFreq_[30] = {};
};

}  // namespace os::ui::detail
