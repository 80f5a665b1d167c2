/*
 * Builds ESC/POS printer commands as byte blocks in one queue, cmdQueue_, from short text
 * templates such as "ESC J [10]". generateDataWithCMD splits a template at its spaces and turns
 * each token into a control byte, a number byte, the caller's data or literal characters; most
 * command methods only compose a template and fill its slots. Nothing is transmitted here:
 * generateCMDData joins the blocks into one string for the caller to send. initCMDQueue has to run
 * first, because without a queue generateDataWithCMD adds nothing and still reports success.
 * Blocks leave in call order, so a setting has to be queued ahead of the content it affects.
 */
#include "printer/PTCommandESC.h"

#include <array>
#include <climits>

#include "os/foundation/Format.h"
#include "os/foundation/GB18030.h"
#include "os/foundation/Text.h"

using os::format;
using DataDict = PTCommandESC::DataDict;

namespace {

// The position in this table is the byte value: ESC stands at index 27 and becomes 0x1B. Inserting
// or reordering an entry would shift the codes after it. The last entry is the exception, index
// 32, which both lookups map to 0x7F. Every name has at least two letters, so a one-letter command
// character such as E or M is not taken for a control name.
constexpr std::array<const char*, 33> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RE",  "US",  "DEL"};

// The slots that take bytes from the DataDict. A bracketed word missing from this list does not
// fail: it goes to bracketByte, which finds no digits and yields 0. A new slot name therefore has
// to be added here before a template uses it.
bool isPlaceholder(const std::string& token) {
  return token == "[DATA]" || token == "[LENGTH]" || token == "[POSITION]" || token == "[SIZE]" ||
         token == "[RANGE]";
}

// The bracketed decimal as C's atoi reads it, saturating at the 32-bit limits.
uint8_t bracketByte(const std::string& inner) {
  // Skips the whitespace atoi skips: the blank and the codes from tab to carriage return.
  size_t i = 0;
  while (i < inner.size() && (inner[i] == ' ' || (inner[i] >= '\t' && inner[i] <= '\r'))) ++i;
  bool negative = false;
  // At most one sign is consumed. In "+-5" the minus is then no digit, the loop below stops at
  // once and the result is 0, as it is for empty or non-numeric text.
  if (i < inner.size() && (inner[i] == '+' || inner[i] == '-')) negative = inner[i++] == '-';
  long long value = 0;
  for (; i < inner.size() && inner[i] >= '0' && inner[i] <= '9'; ++i) {
    value = value * 10 + (inner[i] - '0');
    // Clamped at every digit so that a long number cannot overflow value. The limit is one above
    // INT_MAX because the sign is applied later and -2147483648 must still be reachable; the
    // positive case is cut back to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  // Only the low byte goes out, so larger parameters wrap instead of failing: 300 becomes 44 and
  // -1 becomes 255. Callers of the one-byte commands have to keep their values within 0 to 255
  // themselves.
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFF);
}

// The refusals in this code share error code 1, so only the message tells them apart. They are
// raised before anything is appended, which means the queue is unchanged after one.
os::ErrorRef refused(const std::string& why) { return os::makeError(PTCommandESC::kErrorDomain, 1, why); }

// Two bytes, low byte first, as ESC/POS expects. The value is reduced modulo 65536, which gives
// negative numbers their two's complement form: 300 becomes 2C 01 and -10 becomes F6 FF.
std::string u16(int64_t v) {
  uint16_t x = static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF);
  // Built from a list of characters, not from a C string, so that a zero byte stays part of the
  // result.
  return std::string{static_cast<char>(x & 0xFF), static_cast<char>(x >> 8)};
}

}  // namespace

// Replaces the queue instead of emptying it. A caller still holding the pointer returned by
// generateDataWithCMD keeps the old blocks, and they no longer reach generateCMDData.
void PTCommandESC::initCMDQueue() { cmdQueue_ = std::make_shared<Queue>(); }

// Tests the name and, on a match, also appends its byte to the queue, so it is not a plain query.
// It returns true for a known name even when there is no queue to append to.
bool PTCommandESC::isControlCMD(const std::string& token) {
  for (size_t i = 0; i < kControlNames.size(); ++i) {
    if (token == kControlNames[i]) {
      if (cmdQueue_) cmdQueue_->push_back(std::string(1, static_cast<char>(i < 32 ? i : 0x7F)));
      return true;
    }
  }
  return false;
}

// The template is split before any data is put in, so the bytes from the DataDict are never
// parsed: they may hold blanks, brackets or zeros. Text that a caller formats into the template
// itself is parsed, and a blank in it would start a new token.
os::Result<std::shared_ptr<PTCommandESC::Queue>> PTCommandESC::generateDataWithCMD(const std::string& command,
                                                                                    const DataDict& data) {
  // No queue is reported as success with a null pointer, not as an error, so a caller has to check
  // the pointer before using it.
  if (!cmdQueue_) return std::shared_ptr<Queue>();
  // Built aside and appended only when every token has its bytes: a command goes out whole or not at all.
  Queue blocks;
  for (const auto& token : os::text::split(command, " ")) {
    bool control = false;
    // Repeats the lookup of isControlCMD because that method writes straight to cmdQueue_. Using
    // it here would leave the start of a command queued when a later slot turns out to have no
    // value.
    for (size_t i = 0; i < kControlNames.size(); ++i) {
      if (token == kControlNames[i]) {
        blocks.push_back(std::string(1, static_cast<char>(i < 32 ? i : 0x7F)));
        control = true;
        break;
      }
    }
    if (control) continue;
    // The length test keeps a single "[" literal and keeps the subtraction below from going under
    // zero. "[]" passes with empty inner text and gives the byte 0.
    if (token.size() >= 2 && token.front() == '[' && token.back() == ']') {
      if (isPlaceholder(token)) {
        auto it = data.find(token);
        // A slot without an entry refuses the whole command. Sending it without those bytes would
        // make the printer take the bytes of the next command as the missing parameters.
        if (it == data.end()) return refused("the command " + command + " has no value for " + token);
        blocks.push_back(it->second);
      } else {
        blocks.push_back(std::string(1, static_cast<char>(bracketByte(token.substr(1, token.size() - 2)))));
      }
      continue;
    }
    // Everything else goes out as its own characters. Digits outside brackets are therefore ASCII:
    // in "GS v 0" the last token is 0x30, while "[0]" would be the byte 0x00.
    blocks.push_back(token);
  }
  for (auto& block : blocks) cmdQueue_->push_back(std::move(block));
  // Returns the live queue, not just this command: it also holds the blocks queued earlier, and
  // changes made through the pointer change what is printed.
  return cmdQueue_;
}

// Only queues the command. A success here says that every slot had a value, not that the printer
// received or accepted anything.
os::Result<void> PTCommandESC::sendDataWithCMD(const std::string& command, const DataDict& data) {
  auto queue = generateDataWithCMD(command, data);
  if (!queue) return queue.error();
  return {};
}

// The offset stands for the parameter bytes that the printer counts together with the data, such
// as function codes. With 300 data bytes and offset 3 the sum is 303, sent as 2F 01. A negative
// offset also works, since the unsigned addition wraps and the low 16 bits come out right.
std::string PTCommandESC::generateLengthDataWithDataLength(uint64_t length, int64_t offset) {
  return u16(static_cast<int64_t>(length + static_cast<uint64_t>(offset)));
}

// Four bytes for a pair of values, each low byte first: 384 and 200 give 80 01 C8 00.
std::string PTCommandESC::generateDataWithFirst(int64_t first, int64_t second) { return u16(first) + u16(second); }

// Text goes in as one block without passing through the template parser, so blanks, brackets and
// words like ESC are printed as written. The added line feed makes the printer print the line.
// Text that cannot be encoded returns the error and queues nothing; without a queue the method
// returns before encoding, so such text is not reported then.
os::Result<void> PTCommandESC::escAddTextDataToCMDQueue(const std::string& text) {
  if (!cmdQueue_) return {};
  auto bytes = os::text::encodeGB18030(text);
  if (!bytes) return bytes.error();
  cmdQueue_->push_back(*bytes + "\n");
  return {};
}

// Joins the blocks in the order they were queued and leaves the queue as it is. A second call
// returns the same bytes again, so a new job needs initCMDQueue first or it repeats the old one.
// Without a queue the result is empty.
std::string PTCommandESC::generateCMDData() const {
  std::string out;
  if (cmdQueue_)
    for (const auto& b : *cmdQueue_) out += b;
  return out;
}

// Checks symbol data and returns it unchanged; an empty string passes. The loop reads unsigned
// char because a plain char may be signed, and bytes from 0x80 up would then compare as negative.
// NUL is allowed only where the command carries a length, since elsewhere it would end the data
// early.
os::Result<std::string> PTCommandESC::asciiData(const std::string& text, bool allowNul) {
  for (unsigned char c : text) {
    if (c >= 0x80) return refused("bar code and symbol data must be ASCII");
    if (c == 0 && !allowNul) return refused("bar code data must not hold NUL");
  }
  return text;
}

// Printing and paper feed, characters, positions, page mode.
void PTCommandESC::escPrintAndLineFeed() { fixed("LF"); }
void PTCommandESC::escPrintAndReturnStandardMode() { fixed("FF"); }
void PTCommandESC::escPrintAndCarriageReturn() { fixed("CR"); }
void PTCommandESC::escPrintDataInPageMode() { fixed("ESC FF"); }
// The pattern of the one-parameter commands: the number is formatted into brackets and comes back
// as a single byte, so n = 10 gives 1B 4A 0A. Left out of the brackets it would be sent as the
// digits 31 30.
void PTCommandESC::escPrintAndFeedPaperWithDistance(int64_t n) { fixed(format("ESC J [%d]", n)); }
void PTCommandESC::escPrintAndReverseFeedWithDistance(int64_t n) { fixed(format("ESC K [%d]", n)); }
void PTCommandESC::escPrintAndFeedLines(int64_t n) { fixed(format("ESC d [%d]", n)); }
void PTCommandESC::escPrintAndReverseFeedLines(int64_t n) { fixed(format("ESC e [%d]", n)); }
void PTCommandESC::escSelectDefaultLineSpacing() { fixed("ESC 2"); }
void PTCommandESC::escSetLineSpacing(int64_t n) { fixed(format("ESC 3 [%d]", n)); }
void PTCommandESC::escCancelPrintDataInPageMode() { fixed("CAN"); }
// The command character is a blank, which cannot be written literally because blanks separate the
// tokens; [32] produces the same byte.
void PTCommandESC::escSetRightSideCharacterSpacing(int64_t n) { fixed(format("ESC [32] [%d]", n)); }
void PTCommandESC::escSelectPrintMode(int64_t n) { fixed(format("ESC ! [%d]", n)); }
// The doubled percent sign is format's escape and leaves one in the command.
void PTCommandESC::escSelectOrCancelUserDefinedCharacterSet(int64_t n) { fixed(format("ESC %% [%d]", n)); }
// The fixed 3 is the number of bytes per dot column, so data has three bytes for each column. The
// width h is written once, ahead of the data; for a range of several codes, the width bytes of the
// later characters must already be inside data.
os::Result<void> PTCommandESC::escDefineUserDefinedCharactersWithCodeStart(int64_t s, int64_t e, int64_t h,
                                                                           const std::string& data) {
  return sendDataWithCMD(format("ESC & [3] [%d] [%d] [%d] [DATA]", s, e, h), {{"[DATA]", data}});
}
void PTCommandESC::escTurnUnderlineMode(int64_t n) { fixed(format("ESC - [%d]", n)); }
void PTCommandESC::escCancelUserDefinedCharacters(int64_t n) { fixed(format("ESC ? [%d]", n)); }
void PTCommandESC::escTurnEmphasizedMode(int64_t n) { fixed(format("ESC E [%d]", n)); }
void PTCommandESC::escTurnDoubleStrikeMode(int64_t n) { fixed(format("ESC G [%d]", n)); }
void PTCommandESC::escSelectCharacterFont(int64_t n) { fixed(format("ESC M [%d]", n)); }
void PTCommandESC::escSelectInternationalCharacterSet(int64_t n) { fixed(format("ESC R [%d]", n)); }
void PTCommandESC::escTurn90ClockwiseRotationMode(int64_t n) { fixed(format("ESC V [%d]", n)); }
void PTCommandESC::escSelectPrintColor(int64_t n) { fixed(format("ESC r [%d]", n)); }
void PTCommandESC::escSelectCharacterCodeTable(int64_t n) { fixed(format("ESC t [%d]", n)); }
void PTCommandESC::escTurnUpsideDownPrintMode(int64_t n) { fixed(format("ESC { [%d]", n)); }
// In the commands with an opening parenthesis, the two bytes after the function letter count the
// parameters that follow, low byte first. Here 2 covers 48 and n, and in escTurnShadingMode 3
// covers 50, n and c. Adding a parameter to such a template means raising its count, or the
// printer reads the extra byte as the start of the next command.
void PTCommandESC::escSelectCharacterColor(int64_t n) { fixed(format("GS ( N [2] [0] [48] [%d]", n)); }
void PTCommandESC::escSelectBackgroundColor(int64_t n) { fixed(format("GS ( N [2] [0] [49] [%d]", n)); }
void PTCommandESC::escTurnShadingMode(int64_t n, int64_t c) { fixed(format("GS ( N [3] [0] [50] [%d] [%d]", n, c)); }
void PTCommandESC::escSelectCharacterSize(int64_t n) { fixed(format("GS ! [%d]", n)); }
void PTCommandESC::escTurnWhiteBlackReversePrintMode(int64_t n) { fixed(format("GS B [%d]", n)); }
void PTCommandESC::escTurnSmoothingMode(int64_t n) { fixed(format("GS b [%d]", n)); }
void PTCommandESC::escSetPanelButtonMode(int64_t n) { fixed(format("ESC c 5 [%d]", n)); }
// Takes its number as text, which still goes through the brackets: "12" becomes the single byte
// 0x0C. The text must not hold a blank, because that would split the token.
void PTCommandESC::escSelectPaperSonsorsToOutputPaperEndSingals(const std::string& n) {
  fixed(format("ESC c 3 [%@]", n));
}
void PTCommandESC::escSelectPaperSonsorsToStopPrinting(int64_t n) { fixed(format("ESC c 4 [%d]", n)); }
void PTCommandESC::escSetHorizontalTab() { fixed("HT"); }
void PTCommandESC::escSetAbsolutePrintPosition(int64_t n) {
  fixed("ESC $ [LENGTH]", {{"[LENGTH]", generateLengthDataWithDataLength(static_cast<uint64_t>(n), 0)}});
}
// The list has no count; the printer reads positions until the closing NUL. The positions have to
// be nonzero and in ascending order, as a zero inside data would end the list early and leave the
// rest to be read as something else.
os::Result<void> PTCommandESC::escSetHorizontalTabPositionsData(const std::string& data) {
  return sendDataWithCMD("ESC D [DATA] NUL", {{"[DATA]", data}});
}
void PTCommandESC::escSelectPrintDirectionInPageMode(int64_t n) { fixed(format("ESC T [%d]", n)); }
// Sends eight bytes, origin first and then size. For an area at 0, 0 of 384 by 200 they are 00 00
// 00 00 80 01 C8 00.
void PTCommandESC::escSetPrintAreaInPageModeWithHorizontal(int64_t x, int64_t y, int64_t w, int64_t h) {
  fixed("ESC W [POSITION] [SIZE]", {{"[POSITION]", generateDataWithFirst(x, y)}, {"[SIZE]", generateDataWithFirst(w, h)}});
}
namespace {
// Fills the [LENGTH] slot with any plain 16-bit value, not only lengths: positions, margins and
// widths use it too. Negative relative moves survive the unsigned cast because u16 keeps the low
// 16 bits, so a move of -10 is sent as F6 FF.
DataDict lengthOf(int64_t n) { return {{"[LENGTH]", PTCommandESC::generateLengthDataWithDataLength(static_cast<uint64_t>(n), 0)}}; }
}  // namespace
void PTCommandESC::escSetRelativePrintPosition(int64_t n) { fixed("ESC \\ [LENGTH]", lengthOf(n)); }
void PTCommandESC::escSelectJustification(int64_t n) { fixed(format("ESC a [%d]", n)); }
void PTCommandESC::escSetAbsoluteVerticalPrintPostionInPageMode(int64_t n) { fixed("GS $ [LENGTH]", lengthOf(n)); }
void PTCommandESC::escSetLeftMargin(int64_t n) { fixed("GS L [LENGTH]", lengthOf(n)); }
void PTCommandESC::escSetPrintPositionToTheBeginingOfPrintLine(int64_t n) { fixed(format("GS T [%d]", n)); }
void PTCommandESC::escSetPrintAreaWidth(int64_t n) { fixed("GS W [LENGTH]", lengthOf(n)); }
void PTCommandESC::escSetRelativeVerticalPrintPositionInPageMode(int64_t n) { fixed("GS \\ [LENGTH]", lengthOf(n)); }

// Bit images and graphics.
os::Result<void> PTCommandESC::escSelectBitImageMode(int64_t mode, int64_t width, const std::string& data) {
  // The width is counted in dot columns, and the mode decides how many data bytes each column
  // takes: one in the 8-dot modes, three in the 24-dot modes. The caller has to match them: mode
  // 33 with 384 columns needs 1152 bytes, announced as 80 01. The printer takes missing bytes from
  // the next command.
  auto dict = lengthOf(width);
  dict["[DATA]"] = data;
  return sendDataWithCMD(format("ESC * [%d] [LENGTH] [DATA]", mode), dict);
}
void PTCommandESC::escPrintNVBitImage(int64_t n, int64_t m) { fixed(format("FS p [%d] [%d]", n, m)); }
void PTCommandESC::escTransmitNVGraphicsMemoryCapacityFN(const std::string& fn) {
  fixed(format("GS ( L [2] [0] [48] [%@]", fn));
}
void PTCommandESC::escSetReferenceDotDensityForGraphicsFN(int64_t fn, int64_t x, int64_t y) {
  fixed(format("GS ( L [4] [0] [48] [%d] [%d] [%d]", fn, x, y));
}
// This method and the two after it send the same bytes for the same fn. The fn argument, not the
// method chosen, decides what the printer does.
void PTCommandESC::escPirntGraphicsDataInPrintBufferFN(int64_t fn) { fixed(format("GS ( L [2] [0] [48] [%d]", fn)); }
void PTCommandESC::escTransmitRemainingCapacityOfNVGraphicsMemoryFN(int64_t fn) {
  fixed(format("GS ( L [2] [0] [48] [%d]", fn));
}
void PTCommandESC::escTransmitRemainingCapacityOfDownloadGraphicsMemoryFN(int64_t fn) {
  fixed(format("GS ( L [2] [0] [48] [%d]", fn));
}
void PTCommandESC::escTransmitKeyCodeListForDefinedNVGraphics() { fixed("GS ( L [4] [0] [48] [64] [75] [67]"); }
void PTCommandESC::escDeleteAllNVGraphicsData() { fixed("GS ( L [5] [0] [48] [65] [67] [76] [82]"); }
void PTCommandESC::escDeleteSpecifiedNVGraphicsDataKC1(int64_t a, int64_t b) {
  fixed(format("GS ( L [4] [0] [48] [66] [%d] [%d]", a, b));
}
namespace {
// Slots shared by the graphics definitions. The 10 covers the bytes between the length and the
// data: three fixed codes, two caller parameters, one more fixed byte and the four bytes of w and
// h. For 200 data bytes the length is 210, sent as D2 00. pairName has to be the slot the template
// uses for width and height, [SIZE] or [POSITION], otherwise the command is refused.
DataDict graphics(const std::string& pairName, int64_t w, int64_t h, const std::string& data) {
  return {{"[LENGTH]", PTCommandESC::generateLengthDataWithDataLength(data.size(), 10)},
          {pairName, PTCommandESC::generateDataWithFirst(w, h)},
          {"[DATA]", data}};
}
}  // namespace
// a and b form the key under which the image is stored; printing or deleting it later needs the
// same pair. The raster and column variants differ only in the function byte, 67 or 68, and data
// has to be laid out to suit.
os::Result<void> PTCommandESC::escDefineNVGraphicsDataRasterFormatKC1(int64_t a, int64_t b, int64_t w, int64_t h,
                                                                      const std::string& data) {
  return sendDataWithCMD(format("GS ( L [LENGTH] [48] [67] [48] [%d] [%d] [1] [SIZE] [DATA]", a, b),
                         graphics("[SIZE]", w, h, data));
}
os::Result<void> PTCommandESC::escDefineNVGraphicsDataColumnFormatKC1(int64_t a, int64_t b, int64_t w, int64_t h,
                                                                      const std::string& data) {
  return sendDataWithCMD(format("GS ( L [LENGTH] [48] [68] [48] [%d] [%d] [1] [SIZE] [DATA]", a, b),
                         graphics("[SIZE]", w, h, data));
}
// Prints an image defined earlier under the key a, b; x and y are its horizontal and vertical
// scale. The count 6 covers 48, 69 and these four bytes.
void PTCommandESC::escPrintSpecifiedNVGraphicsDataKC1(int64_t a, int64_t b, int64_t x, int64_t y) {
  fixed(format("GS ( L [6] [0] [48] [69] [%d] [%d] [%d] [%d]", a, b, x, y));
}
void PTCommandESC::escTransmitKeyCodeListForDefinedDownloadGraphics() { fixed("GS ( L [4] [0] [48] [80] [75] [67]"); }
void PTCommandESC::escDeleteAllGraphnicsData() { fixed("GS ( L [5] [0] [48] [81] [67] [76] [82]"); }
void PTCommandESC::escDeleteSpecifiedDownloadGraphicsDataKC1(int64_t a, int64_t b) {
  fixed(format("GS ( L [4] [0] [48] [82] [%d] [%d]", a, b));
}
// Counterpart of the NV definition for download graphics. The w and h pair travels in the slot
// named [POSITION] here, which is why graphics is called with that name.
os::Result<void> PTCommandESC::escDefineDownloadedGraphicsDataRasterFormatKC1(int64_t a, int64_t b, int64_t w,
                                                                              int64_t h, const std::string& data) {
  return sendDataWithCMD(format("GS ( L [LENGTH] [48] [83] [48] [%d] [%d] [1] [POSITION] [DATA]", a, b),
                         graphics("[POSITION]", w, h, data));
}
os::Result<void> PTCommandESC::escDefineDownloadedGraphicsDataColumnFormatKC1(int64_t a, int64_t b, int64_t w,
                                                                              int64_t h, const std::string& data) {
  // Download graphics in column format is function 84.
  return sendDataWithCMD(format("GS ( L [LENGTH] [48] [84] [48] [%d] [%d] [1] [POSITION] [DATA]", a, b),
                         graphics("[POSITION]", w, h, data));
}
void PTCommandESC::escPrintSpecifiedDownloadGraphicsDataKC1(int64_t a, int64_t b, int64_t x, int64_t y) {
  fixed(format("GS ( L [6] [0] [48] [85] [%d] [%d] [%d] [%d]", a, b, x, y));
}
os::Result<void> PTCommandESC::escStoreGraphicsDataInPrinterBufferRasterFormatBX(int64_t bx, int64_t by, int64_t w,
                                                                                 int64_t h, const std::string& data) {
  // Only loads the image into the print buffer, with bx and by as its scale. Nothing appears on
  // paper until a print request is queued through escPirntGraphicsDataInPrintBufferFN.
  return sendDataWithCMD(format("GS ( L [LENGTH] [48] [112] [48] [%d] [%d] [49] [POSITION] [DATA]", bx, by),
                         graphics("[POSITION]", w, h, data));
}
os::Result<void> PTCommandESC::escStoreGraphicsDataInPrinterBufferColumnFormatBX(int64_t bx, int64_t by, int64_t w,
                                                                                 int64_t h, const std::string& data) {
  return sendDataWithCMD(format("GS ( L [LENGTH] [48] [113] [48] [%d] [%d] [49] [POSITION] [DATA]", bx, by),
                         graphics("[POSITION]", w, h, data));
}
// Only the image count n is added here. The width and height fields that precede each image in
// this command have to be part of data already.
os::Result<void> PTCommandESC::escDefineNVBitImageNumber(int64_t n, const std::string& data) {
  return sendDataWithCMD(format("FS q [%d] [DATA]", n), {{"[DATA]", data}});
}
os::Result<void> PTCommandESC::escPrintRasterBitImageScaleMode(int64_t mode, int64_t w, int64_t h,
                                                               const std::string& data) {
  // Bytes per row and rows are two bytes each: a size beyond them would wrap, and the printer would take
  // the rest of the raster for commands. Computed without overflow for any width.
  if (w <= 0 || h <= 0 || w > 0xFFFF * 8 || h > 0xFFFF)
    return refused(format("GS v 0: a raster of %d x %d dots does not fit", w, h));
  // Rounds up to whole bytes without adding 7 first: 384 dots give 48 bytes and 385 give 49. The
  // largest accepted width, 524280 dots, gives exactly 65535. The caller's data has to hold
  // bytesPerRow times h bytes, for example 9600 for 384 by 200 dots.
  const int64_t bytesPerRow = w / 8 + (w % 8 != 0);
  return sendDataWithCMD(format("GS v 0 [%d] [SIZE] [DATA]", mode),
                         {{"[SIZE]", generateDataWithFirst(bytesPerRow, h)}, {"[DATA]", data}});
}
// x and y count units of eight dots, so data needs x * y * 8 bytes: 48 of them for x = 2 and y =
// 3. The command carries no other length, so the two numbers alone tell the printer where the data
// ends.
os::Result<void> PTCommandESC::escDefineDownloadedBitImageHorizontalBytes(int64_t x, int64_t y,
                                                                          const std::string& data) {
  return sendDataWithCMD(format("GS * [%d] [%d] [DATA]", x, y), {{"[DATA]", data}});
}
void PTCommandESC::escPrintDownloadedBitImageMode(int64_t m) { fixed(format("GS / [%d]", m)); }
// Here w goes out as given, without the conversion from dots to bytes that
// escPrintRasterBitImageScaleMode makes.
os::Result<void> PTCommandESC::escPrintVariableVerticalSizeBitImageScaleMode(int64_t mode, int64_t w, int64_t h,
                                                                             const std::string& data) {
  return sendDataWithCMD(format("GS Q 0 [%d] [SIZE] [DATA]", mode),
                         {{"[SIZE]", generateDataWithFirst(w, h)}, {"[DATA]", data}});
}

// Status.
void PTCommandESC::escTransmitRealTimeStatus(int64_t n) { fixed(format("DLE EOT [%d]", n)); }
void PTCommandESC::escTransmitPeripheralDeviceStatus(int64_t n) { fixed(format("ESC u [%d]", n)); }
void PTCommandESC::escTransmitPaperSonsorStatus() { fixed("ESC v"); }
// A nonzero n lets the printer send status on its own when it changes, so bytes may then arrive
// that answer no request.
void PTCommandESC::escSetAutomaticStatusBackStatus(int64_t n) { fixed(format("GS a [%d]", n)); }
void PTCommandESC::escSetAutomaticStatusBackForInk(int64_t n) { fixed(format("GS j [%d]", n)); }
void PTCommandESC::escTransmitStatusStatus(int64_t n) { fixed(format("GS r [%d]", n)); }

// Bar codes.
void PTCommandESC::escSelectPrintPositionOfHRICharacers(int64_t n) { fixed(format("GS H [%d]", n)); }
void PTCommandESC::escSelectFontForHRICharacters(int64_t n) { fixed(format("GS f [%d]", n)); }
void PTCommandESC::escSetBarCodeHeight(int64_t n) { fixed(format("GS h [%d]", n)); }
os::Result<void> PTCommandESC::escPrintBarCodeWithType(int64_t type, const std::string& barcode) {
  auto data = asciiData(barcode, false);
  if (!data) return data.error();
  // Types below 65 use the older form, which has no count and ends at the NUL; this is why
  // asciiData refuses NUL in the data. Type 4 with "AB" gives 1D 6B 04 41 42 00.
  if (type < 65) return sendDataWithCMD(format("GS k [%d] [DATA] NUL", type), {{"[DATA]", *data}});
  // Function B counts its data in one byte: a longer symbol would be read as a shorter one followed by
  // its remaining bytes as commands.
  if (data->size() > 255) return refused(format("GS k: %d bytes of bar code data, at most 255", static_cast<int64_t>(data->size())));
  // The newer form puts the count before the data and needs no terminator: type 73 with five
  // characters starts 1D 6B 49 05.
  return sendDataWithCMD(format("GS k [%d] [%d] [DATA]", type, static_cast<int64_t>(data->size())),
                         {{"[DATA]", *data}});
}
void PTCommandESC::escSetBarCodeWidth(int64_t n) { fixed(format("GS w [%d]", n)); }

// Macros, mechanism, pulses, beeper, modes.
void PTCommandESC::escStartOrEndMacroDefinition() { fixed("GS :"); }
void PTCommandESC::escExecuteMacroWithTimes(int64_t r, int64_t t, int64_t m) { fixed(format("GS ^ [%d] [%d] [%d]", r, t, m)); }
void PTCommandESC::escReturnHome() { fixed("ESC <"); }
void PTCommandESC::escTurnUnidirectionalPrintMode(int64_t n) { fixed(format("GS U [%d]", n)); }
void PTCommandESC::escPartialCutOnePointLeftUncut() { fixed("ESC i"); }
void PTCommandESC::escPartialCutThreePointsLeftUncut() { fixed("ESC m"); }
void PTCommandESC::escSelectCutMode(int64_t m, int64_t d) { fixed(format("GS V [%d] [%d]", m, d)); }
// The printer acts on DLE commands as soon as they arrive, but here they are ordinary blocks. They
// leave behind everything queued earlier, so an urgent request belongs in a queue of its own.
void PTCommandESC::escSendRealTimeRequestToPrinter(int64_t n) { fixed(format("DLE ENQ [%d]", n)); }
void PTCommandESC::escGeneratePulseInReleTimeMode(int64_t m, int64_t t) { fixed(format("DLE DC4 [1] [%d] [%d]", m, t)); }
void PTCommandESC::escExecutePowerOffSequence() { fixed("DLE DC4 [2] [1] [8]"); }
void PTCommandESC::escTransmitSpecifiedStatusInRealTime(int64_t n) { fixed(format("DLE DC4 [7] [%d]", n)); }
void PTCommandESC::escClearBuffer() { fixed("DLE DC4 [8] [1] [3] [20] [1] [6] [2] [8]"); }
// The count 5 covers 97, 100 and the three arguments; the two offline variants below carry four
// fixed or chosen bytes before their three, hence 7.
void PTCommandESC::escBeepIntegratedBeeperWithTimes(int64_t n, int64_t a, int64_t b) {
  fixed(format("ESC ( A [5] [0] [97] [100] [%d] [%d] [%d]", n, a, b));
}
void PTCommandESC::escSetIntegratedBeeperWhenOfflineFactorsOccurA(int64_t a, int64_t n, int64_t t1, int64_t t2) {
  fixed(format("ESC ( A [7] [0] [98] [%d] [1] [100] [%d] [%d] [%d]", a, n, t1, t2));
}
void PTCommandESC::escSetIntegratedBeeperExceptWhenOfflineFactorsOccurWithTimes(int64_t n, int64_t t1, int64_t t2) {
  fixed(format("ESC ( A [7] [0] [99] [48] [1] [100] [%d] [%d] [%d]", n, t1, t2));
}
void PTCommandESC::escSelectPeripheralDevice(int64_t n) { fixed(format("ESC = [%d]", n)); }
void PTCommandESC::escInitializePrinter() { fixed("ESC @"); }
void PTCommandESC::escSelectPageMode() { fixed("ESC L"); }
void PTCommandESC::escSelectStandardMode() { fixed("ESC S"); }
void PTCommandESC::escGeneratePulsePinMode(int64_t m, int64_t on, int64_t off) {
  fixed(format("ESC p [%d] [%d] [%d]", m, on, off));
}
void PTCommandESC::escExecuteTestPrintType(int64_t t, int64_t m) { fixed(format("ESC ( A [2] [0] [%d] [%d]", t, m)); }
void PTCommandESC::escSetRealTimeCommandLength(int64_t length, int64_t, int64_t mode) {
  fixed(format("ESC ( D [LENGTH] [20] [%d]", mode), lengthOf(length));
}
void PTCommandESC::escRequestTransmissionOfResponseOrStatus() { fixed("GS ( H"); }
// Print control (function 48), density (49) and speed (50) are functions of GS ( K, as the thermal head
// energizing (97); ESC ( K is no command.
void PTCommandESC::escSelectPrintControlMode(int64_t n) { fixed(format("GS ( K [2] [0] [48] [%d]", n)); }
void PTCommandESC::escSelectPrintDensityMode(int64_t n) { fixed(format("GS ( K [2] [0] [49] [%d]", n)); }
void PTCommandESC::escSelectPrintSpeedMode(int64_t n) { fixed(format("GS ( K [2] [0] [50] [%d]", n)); }
void PTCommandESC::escSelectNumbersOfPartsForThermalHeadEnergizing(int64_t n) {
  fixed(format("GS ( K [2] [0] [97] [%d]", n));
}
void PTCommandESC::escSetPrintableAreaWhenPageModeSelectedWX(int64_t wx, int64_t wy, int64_t ox) {
  // A slot has no fixed width: [LENGTH] carries three 16-bit values here. Together with 48 before
  // them and 1 after them they make up the announced 8 bytes.
  fixed("GS ( P [8] [0] [48] [LENGTH] [1]", {{"[LENGTH]", u16(wx) + u16(wy) + u16(ox)}});
}
// GS ( Q draws in page mode: the counts 12 (line) and 14 (rectangle) cover the function, the four
// coordinates and the style bytes; the last style byte (1) completes them.
void PTCommandESC::escDrawLineWithX1(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t m1) {
  // All four coordinates share one slot, in the order x1, y1, x2, y2. A line from 0, 10 to 300, 10
  // gives 00 00 0A 00 2C 01 0A 00.
  fixed(format("GS ( Q [12] [0] [48] [LENGTH] [%d] [48] [1]", m1), {{"[LENGTH]", u16(x1) + u16(y1) + u16(x2) + u16(y2)}});
}
void PTCommandESC::escDrawRectangleX1(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t m1) {
  fixed(format("GS ( Q [14] [0] [49] [LENGTH] [%d] [48] [48] [1] [1]", m1),
        {{"[LENGTH]", u16(x1) + u16(y1) + u16(x2) + u16(y2)}});
}
void PTCommandESC::escTransmitPrinterID(int64_t n) { fixed(format("GS I [%d]", n)); }
void PTCommandESC::escSetHorizontalAndVerticalMotionUnitsX(int64_t x, int64_t y) { fixed(format("GS P [%d] [%d]", x, y)); }
void PTCommandESC::escInitializeMaintenanceCounter(int64_t n) { fixed("GS g 0 [LENGTH]", lengthOf(n)); }
void PTCommandESC::escTransmitMaintenanceCounter(int64_t n) {
  fixed("GS g 2 [0] [LENGTH]", {{"[LENGTH]", generateLengthDataWithDataLength(static_cast<uint64_t>(n), 1)}});
}
void PTCommandESC::escSetOnlineRecoveryWaitTime1(int64_t a, int64_t b) { fixed(format("GS z 0 [%d] [%d]", a, b)); }

// Kanji.
void PTCommandESC::escSelectKanjiCharactersPrintMode(int64_t n) { fixed(format("FS ! [%d]", n)); }
void PTCommandESC::escSelectKanjiCharacterMode() { fixed("FS &"); }
void PTCommandESC::escSelectKanjiCharacterFontMode(int64_t n) { fixed(format("FS ( A [2] [0] [48] [%d]", n)); }
void PTCommandESC::escTurnUnderlineModeForKanjiCharacters(int64_t n) { fixed(format("FS - [%d]", n)); }
void PTCommandESC::escCancelKanjiCharacterMode() { fixed("FS ."); }
// No length is sent: the printer takes the fixed number of bytes its Kanji font needs, so data has
// to be exactly that long.
os::Result<void> PTCommandESC::escDefineUserDefinedKanjiCharactersC1(int64_t a, int64_t b, const std::string& data) {
  return sendDataWithCMD(format("FS 2 [%d] [%d] [DATA]", a, b), {{"[DATA]", data}});
}
void PTCommandESC::escSelectKanjiCharacterCodeSystemMode(int64_t n) { fixed(format("FS C [%d]", n)); }
void PTCommandESC::escSetKanjiCharacterSpacingN1(int64_t a, int64_t b) { fixed(format("FS S [%d] [%d]", a, b)); }
void PTCommandESC::escTurnQuadrupleSizeModeForKanjiCharacters(int64_t n) { fixed(format("FS W [%d]", n)); }
void PTCommandESC::escCancelUserDefinedKanjiCharactersC1(int64_t a, int64_t b) { fixed(format("FS ? [%d] [%d]", a, b)); }

// Two-dimensional symbols.
void PTCommandESC::escPDF417SetNumberOfColumnsInDataRegion(int64_t n) { fixed(format("GS ( k [3] [0] [48] [65] [%d]", n)); }
// In the GS ( k commands the byte after the count selects the symbol family and the next one the
// function. 48 is PDF417, 49 QR Code, 50 MaxiCode, 51 the RSS group and 52 composite symbols.
// Functions repeat across families, so a wrong family byte still makes a valid command for another
// symbol.
void PTCommandESC::escPDF417SetNumberOfRows(int64_t n) { fixed(format("GS ( k [3] [0] [48] [66] [%d]", n)); }
void PTCommandESC::escPDF417SetWidthOfModule(int64_t n) { fixed(format("GS ( k [3] [0] [48] [67] [%d]", n)); }
void PTCommandESC::escPDF417SetRowHeight(int64_t n) { fixed(format("GS ( k [3] [0] [48] [68] [%d]", n)); }
void PTCommandESC::escPDF417SetErrorCorrectionLevelMode(int64_t m, int64_t l) {
  fixed(format("GS ( k [4] [0] [48] [69] [%d] [%d]", m, l));
}
void PTCommandESC::escPDF417SelectOptions(int64_t n) { fixed(format("GS ( k [3] [0] [48] [70] [%d]", n)); }
// The 3 counts the bytes 48, 80 and 48 ahead of the data: 100 data bytes are announced as 103.
// Data goes in unchecked for ASCII, unlike the QR Code and MaxiCode methods, so binary content is
// possible.
os::Result<void> PTCommandESC::escPDF417StoreDataInSymbolStorageData(const std::string& data) {
  return sendDataWithCMD("GS ( k [LENGTH] [48] [80] [48] [DATA]",
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 3)}, {"[DATA]", data}});
}
// Prints what the store command left in the printer's symbol storage, so the settings and the data
// have to be queued before it. The other symbol families follow the same order.
void PTCommandESC::escPDF417PrintSymbolDataInSymbolStorageArea() { fixed("GS ( k [3] [0] [48] [81] [48]"); }
void PTCommandESC::escTransmitSymbolDataSizeInSymbolStorageArea() { fixed("GS ( k [3] [0] [48] [82] [48]"); }
void PTCommandESC::escQRCodeSelectModel(int64_t n) { fixed(format("GS ( k [4] [0] [49] [65] [%d] [0]", n)); }
void PTCommandESC::escQRCodeSetModuleSize(int64_t n) { fixed(format("GS ( k [3] [0] [49] [67] [%d]", n)); }
void PTCommandESC::escQRCodeSelectErrorCorrectionLevel(int64_t n) { fixed(format("GS ( k [3] [0] [49] [69] [%d]", n)); }
// Non-ASCII text is refused, while NUL is allowed because the length marks the end. The literal 1
// P 0 are the bytes 49, 80 and 48 written as characters, and they are the 3 added to the length:
// "HELLO" is announced as 08 00.
os::Result<void> PTCommandESC::escQRCodeStoreDataInSymbolStorageAreaWithQRcode(const std::string& text) {
  auto data = asciiData(text, true);
  if (!data) return data.error();
  return sendDataWithCMD("GS ( k [LENGTH] 1 P 0 [DATA]",
                         {{"[LENGTH]", generateLengthDataWithDataLength(data->size(), 3)}, {"[DATA]", *data}});
}
void PTCommandESC::escQRCodePrintSymbolDataInSymbolStorageArea() { fixed("GS ( k [3] [0] [49] [81] [48]"); }
void PTCommandESC::escQRCodeTransmitSymbolDataSizeInSymbolStorageArea() { fixed("GS ( k [3] [0] [49] [82] [48]"); }
void PTCommandESC::escMaxiCodeSelectMode(int64_t n) { fixed(format("GS ( k [3] [0] [50] [65] [%d]", n)); }
os::Result<void> PTCommandESC::escMaxiCodeStoreDataInSymbolStorageAreaData(const std::string& text) {
  auto data = asciiData(text, true);
  if (!data) return data.error();
  return sendDataWithCMD("GS ( k [LENGTH] [50] [80] [48] [DATA]",
                         {{"[LENGTH]", generateLengthDataWithDataLength(data->size(), 3)}, {"[DATA]", *data}});
}
void PTCommandESC::escMaxiCodePrintSymbolDataInSymbolStorageArea() { fixed("GS ( k [3] [0] [50] [81] [48]"); }
void PTCommandESC::escMaxiCodeTransmitSymbolDataSizeInSymbolStorageArea() { fixed("GS ( k [3] [0] [50] [82] [48]"); }
void PTCommandESC::escRSSSetModuleWidth(int64_t n) { fixed(format("GS ( k [3] [0] [51] [67] [%d]", n)); }
void PTCommandESC::esc2DimensionalRSSSetExpandedStackedMaximumWidth(int64_t n) {
  fixed(format("GS ( k [3] [0] [51] [67] [%d]", n));
}
os::Result<void> PTCommandESC::esc2DimensionalRSSStoreDataInSymbolStorageAreaMode(int64_t m, const std::string& data) {
  // The offset is 4 here because the kind m is sent between the fixed bytes and the data and
  // counts as well.
  return sendDataWithCMD(format("GS ( k [LENGTH] [51] [80] [48] [%d] [DATA]", m),
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 4)}, {"[DATA]", data}});
}
void PTCommandESC::esc2DimensionalRSSPrintSymbolDataInSymbolStorageArea() { fixed("GS ( k [3] [0] [51] [81] [48]"); }
void PTCommandESC::esc2DimensionalRSSTransmitSymbolDataSizeInSymbolStorageArea() {
  fixed("GS ( k [3] [0] [51] [82] [48]");
}
void PTCommandESC::escCompositeSymbolSetModuleWidth(int64_t n) { fixed(format("GS ( k [3] [0] [52] [67] [%d]", n)); }
void PTCommandESC::escCompositeRSSSetExpandedStackedMaximumWidth(int64_t n) {
  fixed(format("GS ( k [3] [0] [52] [67] [%d]", n));
}
void PTCommandESC::escCompositeSymbolSelectFontHRICharacters(int64_t n) {
  fixed(format("GS ( k [3] [0] [52] [72] [%d]", n));
}
// Composite symbols are symbol type 52.
os::Result<void> PTCommandESC::escCompositeSymbolStoreDataInSymbolStorageAreaMode(int64_t m, int64_t t,
                                                                                  const std::string& data) {
  // Two selectors, m and t, precede the data, so the offset grows to 5: 48, 80 and 52 plus these
  // two.
  return sendDataWithCMD(format("GS ( k [LENGTH] [52] [80] [48] [%d] [%d] [DATA]", m, t),
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 5)}, {"[DATA]", data}});
}
void PTCommandESC::escCompositeSymbolPrintSymbolDataInSymbolStorageArea() { fixed("GS ( k [3] [0] [52] [81] [48]"); }
void PTCommandESC::escCompositeSymbolTransmitSymbolDataSizeInSymbolStorageArea() {
  fixed("GS ( k [3] [0] [52] [82] [48]");
}

// NV user memory, records, user settings, paper layout, counters.
namespace {
// Four bytes, low byte first, for memory addresses: 70000 becomes 70 11 01 00. Values beyond 32
// bits keep only their low part.
std::string u32(int64_t v) {
  uint32_t x = static_cast<uint32_t>(static_cast<uint64_t>(v));
  return std::string{static_cast<char>(x & 0xFF), static_cast<char>((x >> 8) & 0xFF),
                     static_cast<char>((x >> 16) & 0xFF), static_cast<char>((x >> 24) & 0xFF)};
}
}  // namespace
// The length counts the data alone, hence offset 0, unlike the parenthesised commands, whose count
// also covers function bytes. The 1 after g is a literal character that selects writing, and the
// read command uses 2 in its place.
os::Result<void> PTCommandESC::escWriteToNVUserMemoryAddress(int64_t address, const std::string& data) {
  return sendDataWithCMD("FS g 1 [0] [POSITION] [LENGTH] [DATA]",
                         {{"[POSITION]", u32(address)},
                          {"[LENGTH]", generateLengthDataWithDataLength(data.size(), 0)},
                          {"[DATA]", data}});
}
void PTCommandESC::escReadFromNVUserMemoryAddress(int64_t address, int64_t length) {
  fixed("FS g 2 [0] [POSITION] [LENGTH]",
        {{"[POSITION]", u32(address)}, {"[LENGTH]", generateLengthDataWithDataLength(static_cast<uint64_t>(length), 0)}});
}
// Sends the same bytes as escTransmitDataInSpecifiedRecordFn for the same arguments. Only fn
// separates deleting a record from reading it, so the caller has to pass the code that fits the
// method.
void PTCommandESC::escDeleteSpecifiedRecordFn(int64_t fn, int64_t a, int64_t b) {
  fixed(format("GS ( C [5] [0] [0] [%d] [0] [%d] [%d]", fn, a, b));
}
// The 5 covers the two zeros, fn and the key pair a, b; a record of 20 bytes is announced as 25.
os::Result<void> PTCommandESC::escStoreDataInSpecifiedRecordFN(int64_t fn, int64_t a, int64_t b, const std::string& data) {
  return sendDataWithCMD(format("GS ( C [LENGTH] [0] [%d] [0] [%d] [%d] [DATA]", fn, a, b),
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 5)}, {"[DATA]", data}});
}
void PTCommandESC::escTransmitDataInSpecifiedRecordFn(int64_t fn, int64_t a, int64_t b) {
  fixed(format("GS ( C [5] [0] [0] [%d] [0] [%d] [%d]", fn, a, b));
}
void PTCommandESC::escTransmitCapacityOfNVUserMemoryCurrentlyBeingUsedFN(int64_t fn) {
  fixed(format("GS ( C [3] [0] [0] [%d] [0]", fn));
}
void PTCommandESC::escTransmitRemainingCapacityOfNVUserMemoryFN(int64_t fn) { fixed(format("GS ( C [3] [0] [0] [%d] [0]", fn)); }
void PTCommandESC::escTransmitKeyCodeListFN(int64_t fn) { fixed(format("GS ( C [3] [0] [0] [%d] [0]", fn)); }
void PTCommandESC::escDeleteAllDataInNVUserMemoryFN(int64_t fn) {
  fixed(format("GS ( C [6] [0] [0] [%d] [0] [67] [76] [82]", fn));
}
// The printer accepts changes to its stored settings only in this mode, so this has to be queued
// before them and escEndUserSettingModeSession after them.
void PTCommandESC::escChangeIntoUserSettingMode() { fixed("GS ( E [3] [0] [1] [73] [78]"); }
void PTCommandESC::escEndUserSettingModeSession() { fixed("GS ( E [4] [0] [2] [79] [85] [84]"); }
// The function byte 3 is counted with the data, so 9 data bytes are announced as 10.
os::Result<void> PTCommandESC::escChangeMemorySwitchData(const std::string& data) {
  return sendDataWithCMD("GS ( E [LENGTH] [3] [DATA]",
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 1)}, {"[DATA]", data}});
}
void PTCommandESC::escTransmitMemorySwitchSettingA(int64_t a) { fixed(format("GS ( E [2] [0] [4] [%d]", a)); }
os::Result<void> PTCommandESC::escSetCustomizedSettingValuesData(const std::string& data) {
  return sendDataWithCMD("GS ( E [LENGTH] [5] [DATA]",
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 1)}, {"[DATA]", data}});
}
void PTCommandESC::escTransmitCustomizedSettingValuesA(int64_t a) { fixed(format("GS ( E [2] [0] [6] [%d]", a)); }
void PTCommandESC::escCopyUserDefinedPageWithFontNumber(int64_t f, int64_t a, int64_t b) {
  fixed(format("GS ( E [4] [0] [7] [%d] [%d] [%d]", f, a, b));
}
os::Result<void> PTCommandESC::escDefineColumnFormatDataForCharacterCodePageY(int64_t y, int64_t a, int64_t b,
                                                                              const std::string& data) {
  // The offset 4 covers the function byte 8 and the three one-byte arguments before the data.
  return sendDataWithCMD(format("GS ( E [LENGTH] [8] [%d] [%d] [%d] [DATA]", y, a, b),
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 4)}, {"[DATA]", data}});
}
os::Result<void> PTCommandESC::escDefineRasterFormatDataForCharacterrCodePageX(int64_t x, int64_t a, int64_t b,
                                                                               const std::string& data) {
  return sendDataWithCMD(format("GS ( E [LENGTH] [8] [%d] [%d] [%d] [DATA]", x, a, b),
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 4)}, {"[DATA]", data}});
}
void PTCommandESC::escDeleteDataForChracterCodePageC1(int64_t a, int64_t b) {
  fixed(format("GS ( E [3] [0] [10] [%d] [%d]", a, b));
}
// The offset 2 covers the function byte 11 and the item a; the value itself follows in data
// without a terminator.
os::Result<void> PTCommandESC::escSetConfigurationItemForSerialInterfaceA(int64_t a, const std::string& data) {
  return sendDataWithCMD(format("GS ( E [LENGTH] [11] [%d] [DATA]", a),
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 2)}, {"[DATA]", data}});
}
void PTCommandESC::escTransmitConfigurationItemForSerialInterfacePL(int64_t pl, int64_t ph, int64_t a) {
  fixed(format("GS ( E [%d] [%d] [11] [%d]", pl, ph, a));
}
os::Result<void> PTCommandESC::escSetConfigurationItemForBluetoothInterfaceA(int64_t a, const std::string& data) {
  return sendDataWithCMD(format("GS ( E [LENGTH] [12] [%d] [DATA]", a),
                         {{"[LENGTH]", generateLengthDataWithDataLength(data.size(), 2)}, {"[DATA]", data}});
}
void PTCommandESC::escTransmitConfigurationItemForBluetoothInterfaceA(int64_t a) {
  // bracketByte reads decimal whatever the leading zeros, so [02] is simply 2 and not an octal
  // number.
  fixed(format("GS ( E [02] [00] [14] [%d]", a));
}
void PTCommandESC::escDeletePaperLayout() { fixed("GS ( E [4] [0] [48] [62] [76] [82]"); }
void PTCommandESC::escSetPaperLayoutP(int64_t p, int64_t sa, int64_t sb, int64_t sc, int64_t sd, int64_t se,
                                      int64_t sf, int64_t sg, int64_t sh) {
  fixed(format("GS ( E [LENGTH] [49] [%d] ; [%d] ; [%d] ; [%d] ; [%d] ; [%d] ; [%d] [%d]", sa, sb, sc, sd, se, sf, sg,
               sh),
        {{"[LENGTH]", generateLengthDataWithDataLength(static_cast<uint64_t>(p), 1)}});
}
void PTCommandESC::escTransmitPaperLayoutInformation(int64_t n) { fixed(format("GS ( E [2] [0] [50] [%d]", n)); }
// This method and the two below send the same template, so fn alone tells the printer whether to
// save, load or choose the startup values.
void PTCommandESC::escSaveSettingValuesFromWorkAreaIntoStorageAreaFN(int64_t fn, int64_t m) {
  fixed(format("GS ( M [2] [0] [%d] [%d]", fn, m));
}
void PTCommandESC::escLoadSettingValuesStoredInStorageAreaToWorkAreaFN(int64_t fn, int64_t m) {
  fixed(format("GS ( M [2] [0] [%d] [%d]", fn, m));
}
void PTCommandESC::escSelectSettingValuesLoadedToWorkAreaAfterInitializationProcessFN(int64_t fn, int64_t m) {
  fixed(format("GS ( M [2] [0] [%d] [%d]", fn, m));
}
void PTCommandESC::escSelectCounterPrintModeWithDigits(int64_t n, int64_t m) { fixed(format("GS C 0 [%d] [%d]", n, m)); }
// The limits travel as one pair of 16-bit values: a range from 1 to 999 is sent as 01 00 E7 03.
// The digit 1 after C is a literal character, while mode and rep are single bytes.
void PTCommandESC::escSelectCounterModeA_MinimumValue(int64_t mn, int64_t mx, int64_t mode, int64_t rep) {
  fixed(format("GS C 1 [SIZE] [%d] [%d]", mode, rep), {{"[SIZE]", generateDataWithFirst(mn, mx)}});
}
void PTCommandESC::escSetCounter(int64_t n) { fixed("GS C 2 [LENGTH]", lengthOf(n)); }
// The numbers stand outside brackets on purpose, so each goes out as its digits: 999 is the three
// bytes 39 39 39. The blanks in the template only separate tokens and do not reach the printer.
void PTCommandESC::escSelectCounterModeB_SA(int64_t sa, int64_t sb, int64_t sn, int64_t sr, int64_t sc) {
  // GS C ; sa ; sb ; sn ; sr ; sc ; with the values as decimal digits.
  fixed(format("GS C ; %lld ; %lld ; %lld ; %lld ; %lld ;", static_cast<long long>(sa), static_cast<long long>(sb),
               static_cast<long long>(sn), static_cast<long long>(sr), static_cast<long long>(sc)));
}
void PTCommandESC::escPrintCounter() { fixed("GS c"); }
// The length p is sent exactly as given, so it has to include the function byte 33.
// escSetPaperLayoutP differs: there 1 is added to p for its function byte.
void PTCommandESC::escPaperLayoutSettingP(int64_t p, int64_t sm, int64_t sa, int64_t sb, int64_t sc, int64_t sd,
                                          int64_t se, int64_t sf) {
  fixed(format("FS ( L [LENGTH] [33] [%d] [%d] ; [%d] ; [%d] ; [%d] ; [%d] ; [%d]", sm, sa, sb, sc, sd, se, sf),
        lengthOf(p));
}
void PTCommandESC::escPaperLayoutInformationTransmissionN(int64_t n) { fixed(format("FS ( L [2] [0] [34] [%d]", n)); }
void PTCommandESC::escTransmitPositioningInformationM(int64_t m) { fixed(format("FS ( L [2] [0] [48] [%d]", m)); }
void PTCommandESC::escFeedPaperToLabelPeelingPositionM(int64_t m) { fixed(format("FS ( L [2] [0] [65] [%d]", m)); }
void PTCommandESC::escFeedPaperToCuttingPositionM(int64_t m) { fixed(format("FS ( L [2] [0] [66] [%d]", m)); }
void PTCommandESC::escFeedPaperToPrintStartingPositionM(int64_t m) { fixed(format("FS ( L [2] [0] [67] [%d]", m)); }
// Here too p is sent unchanged and has to count the function byte 80 as well as what follows it.
void PTCommandESC::escPaperLayoutErrorSpecialMarginSettingP(int64_t p, int64_t sn) {
  fixed(format("FS ( L [LENGTH] [80] [%d]", sn), lengthOf(p));
}
