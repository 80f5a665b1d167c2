#include "os/ui/ScreenDeflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <queue>
#include <utility>

namespace os::ui::detail {

namespace {

constexpr size_t kBlockTokens = size_t{1} << 16;  // literals and matches per Huffman block
constexpr unsigned kHashBits = 15;
constexpr size_t kWindow = 32768;
constexpr unsigned kMinMatch = 3, kMaxMatch = 258;
constexpr uint32_t kMatchFlag = 0x80000000u;  // a token: flag, length - 3 (8 bits), distance - 1 (15 bits)

// The length and distance codes of deflate: base values and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct CodeTables {
  uint8_t lengthCode[256];  // length - 3 -> code index (symbol 257 + index)
  uint8_t distCode[512];    // distance - 1 below 256 -> code; 256 + ((distance - 1) >> 7) above
  CodeTables() {
    for (int code = 0; code < 29; ++code) {
      int first = kLengthBase[code] - 3, count = code == 28 ? 1 : 1 << kLengthExtra[code];
      for (int i = 0; i < count && first + i < 256; ++i) lengthCode[first + i] = static_cast<uint8_t>(code);
    }
    lengthCode[255] = 28;  // 258 has a code of its own
    for (int code = 0; code < 30; ++code) {
      int first = kDistBase[code] - 1, count = 1 << kDistExtra[code];
      for (int i = 0; i < count; ++i) {
        int d = first + i;  // distance - 1
        if (d < 256) distCode[d] = static_cast<uint8_t>(code);
        else distCode[256 + (d >> 7)] = static_cast<uint8_t>(code);
      }
    }
  }
  unsigned distanceCode(unsigned distMinusOne) const {
    return distMinusOne < 256 ? distCode[distMinusOne] : distCode[256 + (distMinusOne >> 7)];
  }
};
const CodeTables kCodes;

// How many bytes from `a` equal those from `b`, at most `limit`.
inline unsigned matchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned n = 0;
  while (n + 8 <= limit) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (uint64_t diff = x ^ y) {
      if constexpr (std::endian::native == std::endian::little) return n + static_cast<unsigned>(std::countr_zero(diff)) / 8;
      else return n + static_cast<unsigned>(std::countl_zero(diff)) / 8;
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

inline uint32_t hash4(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return (v * 0x9E3779B1u) >> (32 - kHashBits);
}

inline unsigned reverseBits(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Code lengths of a Huffman code for `freq` (n symbols), none longer than `maxLength`, complete (as
// inflaters require): at least two symbols get a code even when fewer occur.
void huffmanLengths(const uint32_t* freq, int n, unsigned maxLength, uint8_t* lengths) {
  std::memset(lengths, 0, static_cast<size_t>(n));
  std::vector<std::pair<uint32_t, int>> used;  // (frequency, symbol)
  for (int s = 0; s < n; ++s)
    if (freq[s]) used.emplace_back(freq[s], s);
  for (int s = 0; used.size() < 2; ++s)
    if (!freq[s]) used.emplace_back(1, s);
  const int leaves = static_cast<int>(used.size());
  // The tree: leaves 0..leaves-1, inner nodes after them; each node's parent comes after it.
  std::vector<int> parent(static_cast<size_t>(2 * leaves - 1), -1);
  using Item = std::pair<uint64_t, int>;  // (weight, node), lightest first
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (int i = 0; i < leaves; ++i) queue.emplace(used[static_cast<size_t>(i)].first, i);
  int next = leaves;
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    parent[static_cast<size_t>(a.second)] = parent[static_cast<size_t>(b.second)] = next;
    queue.emplace(a.first + b.first, next++);
  }
  std::vector<unsigned> depth(parent.size(), 0);
  unsigned count[33] = {};
  for (int i = next - 2; i >= 0; --i) depth[static_cast<size_t>(i)] = depth[static_cast<size_t>(parent[static_cast<size_t>(i)])] + 1;
  int overflow = 0;
  for (int i = 0; i < leaves; ++i) {
    unsigned d = depth[static_cast<size_t>(i)];
    if (d > maxLength) ++overflow, d = maxLength;
    ++count[d];
  }
  // Leaves deeper than the limit were lifted to it; make room by moving shallower leaves down, two
  // lifted ones at a time becoming the new children (the code stays complete).
  while (overflow > 0) {
    unsigned bits = maxLength - 1;
    while (count[bits] == 0) --bits;
    --count[bits];
    count[bits + 1] += 2;
    --count[maxLength];
    overflow -= 2;
  }
  // The shortest codes to the most frequent symbols.
  std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  size_t at = 0;
  for (unsigned len = 1; len <= maxLength; ++len)
    for (unsigned k = 0; k < count[len]; ++k) lengths[used[at++].second] = static_cast<uint8_t>(len);
}

// Canonical codes of `lengths`, bit-reversed for writing the first bit lowest.
void canonicalCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  unsigned count[16] = {}, next[16] = {};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  unsigned code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s < n; ++s)
    if (lengths[s]) codes[s] = static_cast<uint16_t>(reverseBits(next[lengths[s]]++, lengths[s]));
}

}  // namespace

ScreenDeflater::ScreenDeflater() = default;
ScreenDeflater::~ScreenDeflater() = default;

void ScreenDeflater::trim(size_t keptBytes) {
  if (outCapacity_ > keptBytes) out_.reset(), outCapacity_ = 0;
}

bool ScreenDeflater::ensureOut(size_t bytes) {
  if (outSize_ + bytes <= outCapacity_) return true;
  size_t capacity = std::max(outSize_ + bytes, outCapacity_ + outCapacity_ / 2);
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
  if (!grown) return false;
  if (outSize_) std::memcpy(grown.get(), out_.get(), outSize_);
  out_ = std::move(grown);
  outCapacity_ = capacity;
  return true;
}

bool ScreenDeflater::writeBlock(const uint32_t* tokens, size_t count, bool last) {
  // At most 48 bits a token, and the header's few hundred bytes.
  if (!ensureOut(count * 6 + 1024)) return false;
  uint8_t* out = out_.get();
  size_t pos = outSize_;
  uint64_t bits = bits_;
  unsigned bitCount = bitCount_;
  auto put = [&](uint32_t value, unsigned n) {  // n <= 32
    bits |= static_cast<uint64_t>(value) << bitCount;
    bitCount += n;
    if (bitCount >= 32) {
      const uint32_t word = static_cast<uint32_t>(bits);
      out[pos] = static_cast<uint8_t>(word), out[pos + 1] = static_cast<uint8_t>(word >> 8);
      out[pos + 2] = static_cast<uint8_t>(word >> 16), out[pos + 3] = static_cast<uint8_t>(word >> 24);
      pos += 4;
      bits >>= 32;
      bitCount -= 32;
    }
  };

  litFreq_[256] = 1;  // the end of the block
  uint8_t litLen[286], distLen[30];
  huffmanLengths(litFreq_, 286, 15, litLen);
  huffmanLengths(distFreq_, 30, 15, distLen);
  uint16_t litCode[286] = {}, distCode[30] = {};
  canonicalCodes(litLen, 286, litCode);
  canonicalCodes(distLen, 30, distCode);
  int hlit = 286, hdist = 30;
  while (hlit > 257 && litLen[hlit - 1] == 0) --hlit;
  while (hdist > 1 && distLen[hdist - 1] == 0) --hdist;

  // The two code lengths' lists run-length coded (16: repeat the last 3-6 times, 17 and 18: zeros).
  uint8_t all[286 + 30];
  std::memcpy(all, litLen, static_cast<size_t>(hlit));
  std::memcpy(all + hlit, distLen, static_cast<size_t>(hdist));
  const int total = hlit + hdist;
  uint16_t runs[286 + 30];  // symbol | extra << 5
  int runCount = 0;
  uint32_t clFreq[19] = {};
  for (int i = 0; i < total;) {
    const uint8_t len = all[i];
    int run = 1;
    while (i + run < total && all[i + run] == len) ++run;
    i += run;
    if (len == 0) {
      while (run >= 11) {
        int r = std::min(run, 138);
        runs[runCount++] = static_cast<uint16_t>(18 | (r - 11) << 5), ++clFreq[18], run -= r;
      }
      if (run >= 3) runs[runCount++] = static_cast<uint16_t>(17 | (run - 3) << 5), ++clFreq[17], run = 0;
    } else {
      runs[runCount++] = len, ++clFreq[len], --run;
      while (run >= 3) {
        int r = std::min(run, 6);
        runs[runCount++] = static_cast<uint16_t>(16 | (r - 3) << 5), ++clFreq[16], run -= r;
      }
    }
    for (; run > 0; --run) runs[runCount++] = len, ++clFreq[len];
  }
  uint8_t clLen[19];
  uint16_t clCode[19] = {};
  huffmanLengths(clFreq, 19, 7, clLen);
  canonicalCodes(clLen, 19, clCode);
  int hclen = 19;
  while (hclen > 4 && clLen[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  put(last ? 1 : 0, 1);
  put(2, 2);  // dynamic Huffman codes
  put(static_cast<uint32_t>(hlit - 257), 5);
  put(static_cast<uint32_t>(hdist - 1), 5);
  put(static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) put(clLen[kCodeLengthOrder[i]], 3);
  for (int i = 0; i < runCount; ++i) {
    const unsigned symbol = runs[i] & 31, extra = runs[i] >> 5;
    put(clCode[symbol], clLen[symbol]);
    if (symbol == 16) put(extra, 2);
    else if (symbol == 17) put(extra, 3);
    else if (symbol == 18) put(extra, 7);
  }

  for (size_t i = 0; i < count; ++i) {
    const uint32_t t = tokens[i];
    if (!(t & kMatchFlag)) {
      put(litCode[t], litLen[t]);
      continue;
    }
    const unsigned lenMinus3 = (t >> 15) & 0xFF, distMinus1 = t & 0x7FFF;
    const unsigned lc = kCodes.lengthCode[lenMinus3], dc = kCodes.distanceCode(distMinus1);
    put(static_cast<uint32_t>(litCode[257 + lc]) | static_cast<uint32_t>(lenMinus3 + 3 - kLengthBase[lc]) << litLen[257 + lc],
        litLen[257 + lc] + kLengthExtra[lc]);
    put(static_cast<uint32_t>(distCode[dc]) | static_cast<uint32_t>(distMinus1 + 1 - kDistBase[dc]) << distLen[dc],
        distLen[dc] + kDistExtra[dc]);
  }
  put(litCode[256], litLen[256]);

  outSize_ = pos;
  bits_ = bits;
  bitCount_ = bitCount;
  std::memset(litFreq_, 0, sizeof litFreq_);
  std::memset(distFreq_, 0, sizeof distFreq_);
  return true;
}

size_t ScreenDeflater::compress(const uint8_t* data, size_t size, size_t rowBytes, size_t pixelBytes) {
  if (!tokens_) tokens_.reset(new (std::nothrow) uint32_t[kBlockTokens]);
  if (!hash_) hash_.reset(new (std::nothrow) uint32_t[size_t{1} << kHashBits]);
  if (!tokens_ || !hash_) return 0;
  std::memset(hash_.get(), 0, sizeof(uint32_t) << kHashBits);  // the same picture, the same stream
  std::memset(litFreq_, 0, sizeof litFreq_);
  std::memset(distFreq_, 0, sizeof distFreq_);
  outSize_ = 0;
  bits_ = 0;
  bitCount_ = 0;
  if (!ensureOut(2)) return 0;
  out_[0] = 0x78, out_[1] = 0x01;  // deflate, 32 KB window, fastest
  outSize_ = 2;

  // The pixel above and the pixel to the left are tried first; a structural match shorter than
  // kLookFurther leaves room for a hashed one (a glyph seen before on the screen).
  constexpr unsigned kLookFurther = 16;
  const bool aboveFits = rowBytes > 0 && rowBytes <= kWindow;
  const bool hashable = size < 0xFFFFFFF0u;  // positions + 1 fit the table's words
  uint32_t* tokens = tokens_.get();
  uint32_t* hash = hash_.get();
  size_t count = 0;
  for (size_t p = 0; p < size;) {
    const unsigned limit = static_cast<unsigned>(std::min<size_t>(kMaxMatch, size - p));
    unsigned best = 0, bestDist = 0;
    if (limit >= kMinMatch) {
      if (aboveFits && p >= rowBytes) {
        unsigned n = matchLength(data + p, data + p - rowBytes, limit);
        if (n > best) best = n, bestDist = static_cast<unsigned>(rowBytes);
      }
      if (best < limit && p >= pixelBytes && pixelBytes != rowBytes) {
        unsigned n = matchLength(data + p, data + p - pixelBytes, limit);
        if (n > best) best = n, bestDist = static_cast<unsigned>(pixelBytes);
      }
      if (best < kLookFurther && limit >= 4 && hashable) {
        uint32_t& slot = hash[hash4(data + p)];
        const size_t seen = slot;
        slot = static_cast<uint32_t>(p + 1);
        if (seen && p + 1 - seen <= kWindow) {
          const size_t from = seen - 1;
          unsigned n = matchLength(data + p, data + from, limit);
          if (n >= 4 && n > best) best = n, bestDist = static_cast<unsigned>(p - from);
        }
      }
    }
    if (best >= kMinMatch) {
      tokens[count++] = kMatchFlag | (best - 3) << 15 | (bestDist - 1);
      ++litFreq_[257 + kCodes.lengthCode[best - 3]];
      ++distFreq_[kCodes.distanceCode(bestDist - 1)];
      p += best;
    } else {
      tokens[count++] = data[p];
      ++litFreq_[data[p]];
      ++p;
    }
    if (count == kBlockTokens && p < size) {
      if (!writeBlock(tokens, count, false)) return 0;
      count = 0;
    }
  }
  if (!writeBlock(tokens, count, true)) return 0;
  // The last bits, then the Adler-32 of the data, most significant byte first.
  if (!ensureOut(16)) return 0;
  while (bitCount_ > 0) {
    out_[outSize_++] = static_cast<uint8_t>(bits_);
    bits_ >>= 8;
    bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
  }
  const uint32_t adler = libdeflate_adler32(1, data, size);
  for (int shift = 24; shift >= 0; shift -= 8) out_[outSize_++] = static_cast<uint8_t>(adler >> shift);
  return outSize_;
}

}  // namespace os::ui::detail
