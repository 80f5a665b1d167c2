/*
 * Converts text between UTF-8 and GB 18030 through ICU and splits text into printer cells. Both
 * directions run one loop that reads with a source converter, passes through a UTF-16 pivot buffer
 * and writes with a target converter; encoding and decoding just swap the two roles. The
 * converters belong to the calling thread and are reset before each run, so a failed conversion
 * leaves no state for the next.
 */
#include "os/foundation/GB18030.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

#include "os/foundation/Text.h"

namespace os::text {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// One converter per thread, opened on first use and set to stop at the first unmappable or
// ill-formed input in either direction.
UConverter* converter() {
  // The initializer runs once per thread. If the open fails, the null pointer stays, and later
  // conversions on this thread report error code 2.
  thread_local std::unique_ptr<UConverter, ConverterCloser> conv = [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open("GB18030", &status);
    if (U_FAILURE(status)) return std::unique_ptr<UConverter, ConverterCloser>();
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return std::unique_ptr<UConverter, ConverterCloser>(c);
  }();
  return conv.get();
}

UConverter* utf8Converter() {
  thread_local std::unique_ptr<UConverter, ConverterCloser> conv = [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) return std::unique_ptr<UConverter, ConverterCloser>();
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return std::unique_ptr<UConverter, ConverterCloser>(c);
  }();
  return conv.get();
}

ErrorRef conversionError(const std::string& what, std::size_t offset) {
  return makeError(kGB18030ErrorDomain, 1, what + " at byte " + std::to_string(offset));
}

// Converts `in` from `source` to `target`, stopping at the first input that has no form.
Result<std::string> gb18030Convert(UConverter* target, UConverter* source, std::string_view in, const char* what) {
  if (!target || !source) return makeError(kGB18030ErrorDomain, 2, "the GB 18030 converter is not available");
  ucnv_reset(target);
  ucnv_resetToUnicode(source);
  std::string out;
  // Room for the usual worst case: a two-byte UTF-8 character can take four bytes in GB 18030.
  out.resize(in.size() * 2 + 16);
  char* outPos = out.data();
  const char* inPos = in.data();
  const char* inEnd = in.data() + in.size();
  UChar pivot[256];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  UErrorCode status = U_ZERO_ERROR;
  bool first = true;
  for (;;) {
    // ICU calls return at once when handed a failing status, so the overflow of the previous pass
    // must be cleared.
    status = U_ZERO_ERROR;
    char* outLimit = out.data() + out.size();
    // `first` asks for a reset on the opening pass only; a retry must keep the converter state and
    // the units still in the pivot. The `true` after it marks the input as complete, so a sequence
    // cut off at the end is an error.
    ucnv_convertEx(target, source, &outPos, outLimit, &inPos, inEnd, pivot, &pivotSource, &pivotTarget,
                   pivot + 256, first, true, &status);
    first = false;
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // Resizing may move the buffer, so the write position is saved as an offset and rebuilt.
      std::size_t used = static_cast<std::size_t>(outPos - out.data());
      out.resize(out.size() * 2);
      outPos = out.data() + used;
      continue;
    }
    break;
  }
  if (U_FAILURE(status)) {
    // The source converter stopped on the offending input: everything before it was consumed.
    std::size_t consumed = static_cast<std::size_t>(inPos - in.data());
    int8_t pending = 0;
    char bad[32];
    int8_t badLen = sizeof bad;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(source, bad, &badLen, &ignored);
    pending = U_SUCCESS(ignored) ? badLen : 0;
    // `consumed` includes the invalid bytes, so they are taken off: 3 consumed with 1 invalid
    // gives offset 2. The comparison keeps the unsigned subtraction from wrapping.
    std::size_t at = consumed >= static_cast<std::size_t>(pending) ? consumed - pending : 0;
    return conversionError(what, at);
  }
  out.resize(static_cast<std::size_t>(outPos - out.data()));
  return out;
}

}  // namespace

Result<std::string> encodeGB18030(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  return gb18030Convert(converter(), utf8Converter(), utf8, "the text has no GB 18030 form");
}

Result<std::string> decodeGB18030(std::string_view gb18030) {
  if (gb18030.empty()) return std::string();
  return gb18030Convert(utf8Converter(), converter(), gb18030, "the bytes are not GB 18030");
}

std::vector<PrinterCell> printerCells(std::string_view utf8) {
  std::vector<PrinterCell> cells;
  for (const Range& range : composedCharacterSequences(utf8)) {
    PrinterCell cell;
    cell.text = substring(utf8, range).value_or("\xEF\xBF\xBD");
    // The first byte decides: "e" plus a combining accent is half-width, while the precomposed "é"
    // starts with 0xC3 and is full-width.
    cell.halves = !cell.text.empty() && static_cast<unsigned char>(cell.text[0]) < 0x80 ? 1 : 2;
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace os::text
