/*
 * Builds ZPL commands as GB 18030 byte blocks in a shared queue and joins them into one string for
 * the printer. Commands with a caller's strings go through addToCMDQueue, which encodes but does
 * not escape; field contents go through fieldData, which also hides ^ and ~ from the printer. The
 * caller sets the order: initCMDQueue, zplFormatStart, then for each field its origin, its font or
 * bar code and its data, and zplFormatEnd before generateCMDData. An absent string or a negative
 * optional number leaves its parameter empty but keeps the comma, so later parameters hold their
 * position.
 */
#include "printer/PTCommandZPL.h"

#include "os/foundation/Format.h"
#include "os/foundation/GB18030.h"

using os::format;
using Text = PTCommandZPL::Text;

namespace {
// A text field: empty when absent.
std::string s(const Text& t) { return t.value_or(std::string()); }
// An "opt" number: empty when negative.
std::string o(int64_t v) { return PTCommandZPL::formatIntNumber(v).value_or(std::string()); }
}  // namespace

PTCommandZPL& PTCommandZPL::share() {
  static PTCommandZPL instance;
  return instance;
}

// Replaces the queue instead of clearing it, so a holder of the earlier pointer keeps its blocks.
// Call it before each job, or generateCMDData returns the last job's commands as well.
void PTCommandZPL::initCMDQueue() { cmdQueue_ = std::make_shared<Queue>(); }

os::Result<std::string> PTCommandZPL::generateEncodingData(const std::string& text) {
  return os::text::encodeGB18030(text);
}

// Nothing is escaped, because the carets and tildes of a command have to work as such; free text
// belongs in fieldData. Encoding ends before the append, so a failure leaves the queue unchanged.
// Without a queue it answers success before it looks at the text.
os::Result<void> PTCommandZPL::addToCMDQueue(const std::string& command) {
  if (!cmdQueue_) return {};
  auto bytes = generateEncodingData(command);
  if (!bytes) return bytes.error();
  cmdQueue_->push_back(std::move(*bytes));
  return {};
}

// Negative means not given, while zero is a real value: 0 gives "0" and -1 gives none, which the
// helper o turns into an empty parameter. A number that may rightly be negative, such as the shift
// of ^LS, must not come through here.
Text PTCommandZPL::formatIntNumber(int64_t value) {
  if (value < 0) return std::nullopt;
  return std::to_string(value);
}

// One decimal is written even for whole values, so 3 becomes "3.0"; a negative value means not
// given.
Text PTCommandZPL::formatFloatNumber(double value) {
  if (value < 0) return std::nullopt;
  return format("%.1f", value);
}

// Joins the blocks in the order they were added with nothing between them, since ZPL commands
// begin with their own ^ or ~. The queue stays as it is, so a second call returns the same bytes.
// No queue gives an empty string.
std::string PTCommandZPL::generateCMDData() const {
  std::string data;
  if (cmdQueue_)
    for (const auto& block : *cmdQueue_) data += block;
  return data;
}

// Writes one whole field as a single block, closing ^FS included, so no zplFieldSeparator is
// needed after it. Absent data counts as empty: FD gives ^FD^FS. Text that cannot be encoded
// answers the error and queues nothing.
os::Result<void> PTCommandZPL::fieldData(const char* command, const Text& data) {
  if (!cmdQueue_) return {};
  // The printer reads the encoded bytes: a GB 18030 trail byte can be 0x5E "^" or 0x7E "~" (乛 is 81 5E)
  // and would start a command inside the field, so the escaping looks at the bytes, not the characters.
  auto bytes = generateEncodingData(s(data));
  if (!bytes) return bytes.error();
  std::string head = std::string("^") + command;
  // An underscore alone needs no escape, since it is an ordinary character until ^FH makes it the
  // indicator: A_B goes out as ^FDA_B^FS.
  if (bytes->find_first_of("^~") == std::string::npos) {
    cmdQueue_->push_back(head + *bytes + "^FS");
    return {};
  }
  // Written as hex escapes under ^FH (indicator "_"): every ^, ~ and _ byte, lead and trail bytes alike.
  static const char* const kHex = "0123456789ABCDEF";
  std::string escaped;
  for (char c : *bytes) {
    // Under ^FH a plain underscore would be read as the start of an escape, so it is escaped too.
    // A^B_C becomes A_5EB_5FC, and 乛 becomes the byte 81 followed by _5E.
    if (c == '^' || c == '~' || c == '_') {
      escaped += '_';
      escaped += kHex[static_cast<unsigned char>(c) >> 4];
      escaped += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      escaped += c;
    }
  }
  // ^FH holds for one field only, so it is written anew right before the command it serves. Both
  // sit in one block, so no other command can be queued between them.
  cmdQueue_->push_back("^FH_" + head + escaped + "^FS");
  return {};
}

// Font and orientation stand together without a comma: font 0, orientation N, height 30 and width
// -1 give ^A0N,30, where the last comma holds the place of the width.
os::Result<void> PTCommandZPL::zplSetFont(const Text& font, const Text& orientation, int64_t height, int64_t width) {
  return addToCMDQueue(format("^A%@%@,%@,%@", s(font), s(orientation), o(height), o(width)));
}
os::Result<void> PTCommandZPL::zplSetFontWithOrientation(const Text& orientation, int height, int width,
                                                         const Text& fontName, const Text& location,
                                                         const Text& extension) {
  // ^A@o,h,w,d:f.x: the drive stands before the font's name.
  return addToCMDQueue(
      format("^A@%@,%d,%d,%@:%@.%@", s(orientation), height, width, s(location), s(fontName), s(extension)));
}
os::Result<void> PTCommandZPL::zplBacodeAztecWithOrientation(const Text& o_, int m, const Text& ecic, int es,
                                                             const Text& menu, int asn, const Text& aid) {
  return addToCMDQueue(format("^B0%@,%d,%@,%d,%@,%d,%@", s(o_), m, s(ecic), es, s(menu), asn, s(aid)));
}
// The bar code builders only describe the symbol; its value follows through zplFieldData. N, an
// absent cd, 80, Y and N give ^B1N,,80,Y,N: the second place stays empty, and ZPL uses its default
// there.
os::Result<void> PTCommandZPL::zplBacodeCode11WithOrientation(const Text& o_, const Text& cd, int h, const Text& il,
                                                              const Text& ac) {
  return addToCMDQueue(format("^B1%@,%@,%d,%@,%@", s(o_), s(cd), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBacodeCode39WithOrientation(const Text& o_, const Text& cd, int h, const Text& il,
                                                              const Text& ac) {
  return addToCMDQueue(format("^B3%@,%@,%d,%@,%@", s(o_), s(cd), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBacodePlanetCodeWithOrientation(const Text& o_, int h, const Text& il,
                                                                  const Text& ac) {
  return addToCMDQueue(format("^B5%@,%d,%@,%@", s(o_), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBarcodePDF417CodeWithOrientation(const Text& o_, int h, int sl, int c, int r,
                                                                   const Text& t) {
  return addToCMDQueue(format("^B7%@,%d,%d,%d,%d,%@", s(o_), h, sl, c, r, s(t)));
}
os::Result<void> PTCommandZPL::zplBacodeEAN8WithOrientation(const Text& o_, int h, const Text& il, const Text& ac) {
  return addToCMDQueue(format("^B8%@,%d,%@,%@", s(o_), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBarcodeUPCE8CodeWithOrientation(const Text& o_, int h, const Text& il,
                                                                  const Text& ac, const Text& cd) {
  return addToCMDQueue(format("^B9%@,%d,%@,%@,%@", s(o_), h, s(il), s(ac), s(cd)));
}
// cd comes last here, in the signature and in the command, while Code 11 and Code 39 have it
// second.
os::Result<void> PTCommandZPL::zplBarcodeCode93WithOrientation(const Text& o_, int h, const Text& il, const Text& ac,
                                                               const Text& cd) {
  return addToCMDQueue(format("^BA%@,%d,%@,%@,%@", s(o_), h, s(il), s(ac), s(cd)));
}
os::Result<void> PTCommandZPL::zplBarcodeCodeBlockWithOrientation(const Text& o_, int h, int sl, int cpr, int r,
                                                                  const Text& m) {
  return addToCMDQueue(format("^BB%@,%d,%d,%d,%d,%@", s(o_), h, sl, cpr, r, s(m)));
}
os::Result<void> PTCommandZPL::zplBarcodeCode128WithOrientation(const Text& o_, int h, const Text& il, const Text& ac,
                                                                const Text& cd, const Text& m) {
  return addToCMDQueue(format("^BC%@,%d,%@,%@,%@,%@", s(o_), h, s(il), s(ac), s(cd), s(m)));
}
void PTCommandZPL::zplBarcodeUPSMaxicodeWithMode(int m, int n, int t) { fixed(format("^BD%d,%d,%d", m, n, t)); }
os::Result<void> PTCommandZPL::zplBacodeEAN13WithOrientation(const Text& o_, int h, const Text& il, const Text& ac) {
  return addToCMDQueue(format("^BE%@,%d,%@,%@", s(o_), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBarcodeMicroPDF417WithOrientation(const Text& o_, int h, int m) {
  return addToCMDQueue(format("^BF%@,%d,%d", s(o_), h, m));
}
os::Result<void> PTCommandZPL::zplBacodeIndustrial2of5WithOrientation(const Text& o_, int h, const Text& il,
                                                                      const Text& ac) {
  return addToCMDQueue(format("^BI%@,%d,%@,%@", s(o_), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBacodeStandard2of5WithOrientation(const Text& o_, int h, const Text& il,
                                                                    const Text& ac) {
  return addToCMDQueue(format("^BJ%@,%d,%@,%@", s(o_), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBarcodeANSICodebarWithOrientation(const Text& o_, const Text& cd, int h,
                                                                    const Text& il, const Text& ac, const Text& start,
                                                                    const Text& stop) {
  return addToCMDQueue(format("^BK%@,%@,%d,%@,%@,%@,%@", s(o_), s(cd), h, s(il), s(ac), s(start), s(stop)));
}
os::Result<void> PTCommandZPL::zplBacodeLOGMARSWithOrientation(const Text& o_, int h, const Text& il, const Text& ac) {
  return addToCMDQueue(format("^BL%@,%d,%@,%@", s(o_), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBarcodeQRcodeWithOrientation(const Text& o_, int model, int mag, const Text& rl) {
  return addToCMDQueue(format("^BQ%@,%d,%d,%@", s(o_), model, mag, s(rl)));
}
os::Result<void> PTCommandZPL::zplBacodeUPCEANExtensionsWithOrientation(const Text& o_, int h, const Text& il,
                                                                        const Text& ac) {
  return addToCMDQueue(format("^BS%@,%d,%@,%@", s(o_), h, s(il), s(ac)));
}
os::Result<void> PTCommandZPL::zplBarcodeUPCAWithOrientation(const Text& o_, int h, const Text& il, const Text& ac,
                                                             const Text& cd) {
  return addToCMDQueue(format("^BU%@,%d,%@,%@,%@", s(o_), h, s(il), s(ac), s(cd)));
}
// A negative ratio or h leaves its place empty: 2, 3 and -1 give ^BY2,3.0, with nothing after the
// last comma. ^BY sets defaults for the bar codes that follow, so it has to come before them.
void PTCommandZPL::zplBarcodeFieldDefaultWithModuleWidth(int w, double ratio, int64_t h) {
  fixed(format("^BY%d,%@,%@", w, formatFloatNumber(ratio).value_or(std::string()), o(h)));
}
// The builders here go on writing ^ and ~ whatever this command, zplChangeDelimiter or
// zplChangeTilde sets in the printer, and fieldData goes on escaping just those two. A caller who
// changes one must restore it before using them again.
os::Result<void> PTCommandZPL::zplChangeCaret(const Text& c) { return addToCMDQueue(format("~CC%@", s(c))); }
os::Result<void> PTCommandZPL::zplChangeDelimiter(const Text& c) { return addToCMDQueue(format("~CD%@", s(c))); }
os::Result<void> PTCommandZPL::zplChangeDefaultFont(const Text& f, int64_t w, int64_t h) {
  return addToCMDQueue(format("^CF%@,%@,%@", s(f), o(w), o(h)));
}
os::Result<void> PTCommandZPL::zplChangeInternationalCharacterSet(const Text& set, const Text& p) {
  return addToCMDQueue(format("~CI%@,%@", s(set), s(p)));
}
os::Result<void> PTCommandZPL::zplChangeTilde(const Text& c) { return addToCMDQueue(format("~CT%@", s(c))); }
os::Result<void> PTCommandZPL::zplCodeValidation(const Text& v) { return addToCMDQueue(format("~CV%@", s(v))); }
os::Result<void> PTCommandZPL::zplFontIdentifier(const Text& f, const Text& d, const Text& n, const Text& x) {
  return addToCMDQueue(format("^CW%@,%@:%@.%@", s(f), s(d), s(n), s(x)));
}
os::Result<void> PTCommandZPL::zplDownloadFormatWithDevice(const Text& d, const Text& n, const Text& x) {
  return addToCMDQueue(format("^DF%@:%@.%@", s(d), s(n), s(x)));
}
// The ~DG header states the graphic's size in advance, and the length of compressed text does not
// tell it. With 2 bytes per row, FFFF,: counts 3 rows: one full, one filled by the comma, one
// repeated. The early return also keeps the divisions below from dividing by zero. Characters
// outside the scheme, such as line breaks, are skipped.
int64_t PTCommandZPL::graphicRowCount(const std::string& data, int64_t bytesPerRow) {
  // ZPL's compressed hex: G-Y count 1-19 and g-z 20-400 of the next digit, "," fills the row with 0,
  // "!" with F, ":" repeats the row before (ending a row begun).
  if (bytesPerRow <= 0) return 0;
  const int64_t digitsPerRow = bytesPerRow * 2;
  int64_t rows = 0, digits = 0, count = 0;
  for (char c : data) {
    if (c == ':') {
      // Two rows when digits are pending, the begun one and its repeat; one row at a row boundary.
      rows += (digits > 0) + 1;
      digits = 0;
    } else if (c == ',' || c == '!') {
      ++rows;
      digits = count = 0;
    } else if (c >= 'G' && c <= 'Y') {
      // Counts add up until a digit uses them: h is 40 and G is 1, so hGF stands for 41 digits F.
      count += c - 'F';
    } else if (c >= 'g' && c <= 'z') {
      count += (c - 'f') * 20;
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
      digits += count > 0 ? count : 1;
      count = 0;
      // One repeated digit can fill several rows: with 4 digits per row, a count of 10 adds 2 rows
      // and leaves 2 digits for the next.
      rows += digits / digitsPerRow;
      digits %= digitsPerRow;
    }
  }
  return rows + (digits > 0);
}

// Queues two blocks, the header and the image text, which must stay next to each other. An image
// 16 dots wide with 3 rows has 2 bytes per row and a total of 6. Without a queue it answers
// success before the width is checked.
os::Result<void> PTCommandZPL::zplDownloadGraphicsWithStoreDevice(const Text& d, const Text& n, const Text& x,
                                                                  int imageWidth, const std::string& imageData) {
  if (!cmdQueue_) return {};
  // Bytes per row from the width in dots, computed so that no width overflows (INT_MAX included).
  if (imageWidth <= 0) return os::makeError(kErrorDomain, 1, format("~DG: an image %d dots wide", imageWidth));
  // Rounds up to whole bytes: 200 dots take 25 bytes, 203 take 26.
  const int64_t bytesPerRow = imageWidth / 8 + (imageWidth % 8 != 0);
  // The total is the graphic's bytes (bytes per row x rows), not the length of its hex text.
  const int64_t total = bytesPerRow * graphicRowCount(imageData, bytesPerRow);
  // A name that cannot be encoded stops here, so the image text is never queued without the header
  // that tells the printer how to read it.
  auto head = addToCMDQueue(format("~DG%@:%@.%@,%d,%d,", s(d), s(n), s(x), total, bytesPerRow));
  if (!head) return head;
  cmdQueue_->push_back(imageData);
  return {};
}
void PTCommandZPL::zplEraseDownloadGraphics() { fixed("^EG"); }
os::Result<void> PTCommandZPL::zplFieldData(const Text& data) { return fieldData("FD", data); }
// For data with hand-written escapes. They work only while the data holds no ^ or ~ byte;
// otherwise fieldData puts its own ^FH_ in front and turns each underscore of the text into _5F.
os::Result<void> PTCommandZPL::zplFieldHexadecimalIndicator(const Text& i) { return addToCMDQueue(format("^FH%@", s(i))); }
// The quotes are written even when opt is absent: 1 gives ^FN1"".
os::Result<void> PTCommandZPL::zplFieldNumber(int n, const Text& opt) {
  return addToCMDQueue(format("^FN%d\"%@\"", n, s(opt)));
}
void PTCommandZPL::zplFieldOriginWithXAxis(int x, int y, int64_t j) { fixed(format("^FO%d,%d,%@", x, y, o(j))); }
os::Result<void> PTCommandZPL::zplFieldParameterWithDirection(const Text& d, int gap) {
  return addToCMDQueue(format("^FP%@,%d", s(d), gap));
}
void PTCommandZPL::zplFieldReversePrint() { fixed("^FR"); }
void PTCommandZPL::zplFieldSeparator() { fixed("^FS"); }
void PTCommandZPL::zplFieldTypesetWithXAxis(int64_t x, int64_t y, int64_t j) {
  fixed(format("^FT%@,%@,%@", o(x), o(y), o(j)));
}
os::Result<void> PTCommandZPL::zplFieldVariable(const Text& data) { return fieldData("FV", data); }
os::Result<void> PTCommandZPL::zplFieldOrientation(const Text& orientation, int64_t j) {
  return addToCMDQueue(format("^FW%@,%@", s(orientation), o(j)));
}
// A comment needs the escaping too, as a ^ or ~ inside it would end it and start a command.
os::Result<void> PTCommandZPL::zplFieldComment(const Text& c) { return fieldData("FX", c); }
// The drawing needs no field data, so this builder closes the field itself, as do those for the
// circle, diagonal line and ellipse. 200, 100, 3, B and -1 give ^GB200,100,3,B,^FS.
os::Result<void> PTCommandZPL::zplGraphicBoxWithWidth(int64_t w, int64_t h, int64_t t, const Text& color, int64_t r) {
  return addToCMDQueue(format("^GB%@,%@,%@,%@,%@^FS", o(w), o(h), o(t), s(color), o(r)));
}
os::Result<void> PTCommandZPL::zplGraphicCircleWithDiameter(int d, int t, const Text& color) {
  return addToCMDQueue(format("^GC%d,%d,%@^FS", d, t, s(color)));
}
os::Result<void> PTCommandZPL::zplGraphicDiagonalLineWithWidth(int w, int h, int t, const Text& color,
                                                               const Text& orientation) {
  return addToCMDQueue(format("^GD%d,%d,%d,%@,%@^FS", w, h, t, s(color), s(orientation)));
}
os::Result<void> PTCommandZPL::zplGraphicEllipseWithWidth(int w, int h, int t, const Text& color) {
  return addToCMDQueue(format("^GE%d,%d,%d,%@^FS", w, h, t, s(color)));
}
os::Result<void> PTCommandZPL::zplGraphicSymbolWithOrientation(const Text& orientation, int64_t h, int64_t w) {
  return addToCMDQueue(format("^GS%@,%@,%@^FS", s(orientation), o(h), o(w)));
}
os::Result<void> PTCommandZPL::zplImageDeleteWithObjectLocation(const Text& l, const Text& n, const Text& x) {
  return addToCMDQueue(format("^ID%@:%@.%@", s(l), s(n), s(x)));
}
os::Result<void> PTCommandZPL::zplImageLoadWithObjectLocation(const Text& l, const Text& n, const Text& x) {
  return addToCMDQueue(format("^IL%@:%@.%@^FS", s(l), s(n), s(x)));
}
os::Result<void> PTCommandZPL::zplImageMoveWithObjectLocation(const Text& l, const Text& n, const Text& x) {
  return addToCMDQueue(format("^IM%@:%@.%@", s(l), s(n), s(x)));
}
os::Result<void> PTCommandZPL::zplImageSaveWithObjectLocation(const Text& l, const Text& n, const Text& x,
                                                              const Text& p) {
  return addToCMDQueue(format("^IS%@:%@.%@,%@", s(l), s(n), s(x), s(p)));
}
void PTCommandZPL::zplCancelAll() { fixed("~JA"); }
void PTCommandZPL::zplEnableCommunicationsDiagnostics() { fixed("~JD"); }
void PTCommandZPL::zplDisableDiagnostics() { fixed("~JE"); }
os::Result<void> PTCommandZPL::zplSetReprintAfterError(const Text& v) { return addToCMDQueue(format("^JZ%@", s(v))); }
void PTCommandZPL::zplLabelHomeWithXPos(int x, int y) { fixed(format("^LH%d,%d^FS", x, y)); }
void PTCommandZPL::zplLabelLength(int v) { fixed(format("^LL%d", v)); }
os::Result<void> PTCommandZPL::zplLabelReversePrint(const Text& v) { return addToCMDQueue(format("^LR%@", s(v))); }
// Written with %d because a shift may be negative: -10 gives ^LS-10, where the helper o would
// leave the parameter empty.
void PTCommandZPL::zplLabelShift(int v) { fixed(format("^LS%d", v)); }
void PTCommandZPL::zplLabelTop(int v) { fixed(format("^LT%d", v)); }
os::Result<void> PTCommandZPL::zplMapClear(const Text& v) { return addToCMDQueue(format("^MC%@", s(v))); }
void PTCommandZPL::zplMaximumLabelLength(int v) { fixed(format("^ML%d", v)); }
os::Result<void> PTCommandZPL::zplMediaType(const Text& v) { return addToCMDQueue(format("^MT%@", s(v))); }
os::Result<void> PTCommandZPL::zplSetMediaType(const Text& v) { return addToCMDQueue(format("^MT%@", s(v))); }
os::Result<void> PTCommandZPL::zplSetNetworkSettingWithIP(const Text& ip, const Text& mask) {
  return addToCMDQueue(format("^ND,,%@,%@,,,,,,N", s(ip), s(mask)));
}
os::Result<void> PTCommandZPL::zplPrintLabelMirrorImage(const Text& v) { return addToCMDQueue(format("^PM%@", s(v))); }
os::Result<void> PTCommandZPL::zplPrintOrientation(const Text& v) { return addToCMDQueue(format("^PO%@", s(v))); }
void PTCommandZPL::zplProgrammablePause() { fixed("^PP"); }
os::Result<void> PTCommandZPL::zplPrintQuantity(int64_t q, int64_t p, int64_t r, const Text& ov) {
  return addToCMDQueue(format("^PQ%@,%@,%@,%@", o(q), o(p), o(r), s(ov)));
}
void PTCommandZPL::zplPrintWidth(int v) { fixed(format("^PW%d", v)); }
// The last parameter is fixed at N; a caller cannot choose it.
os::Result<void> PTCommandZPL::zplSetSerialCommunicationsWithBaudRate(const Text& b, const Text& d, const Text& p,
                                                                      const Text& st, const Text& pm) {
  return addToCMDQueue(format("^SC%@,%@,%@,%@,%@,N", s(b), s(d), s(p), s(st), s(pm)));
}
void PTCommandZPL::zplSetDarkness(int v) { fixed(format("^SD%d", v)); }
os::Result<void> PTCommandZPL::zplSerializationFieldWithMaskString(const Text& m, const Text& i) {
  return addToCMDQueue(format("^SF%@,%@", s(m), s(i)));
}
// Source first, then destination, each as device:name.extension: R:A.GRF to E:B.GRF gives
// ^TOR:A.GRF,E:B.GRF. The colon and dot are written even when a part is absent.
os::Result<void> PTCommandZPL::zplTransferObjectWithSourceDevice(const Text& sd, const Text& sn, const Text& sx,
                                                                 const Text& dd, const Text& dn, const Text& dx) {
  return addToCMDQueue(format("^TO%@:%@.%@,%@:%@.%@", s(sd), s(sn), s(sx), s(dd), s(dn), s(dx)));
}
void PTCommandZPL::zplPrintConfigurationLabel() { fixed("~WC"); }
void PTCommandZPL::zplFormatStart() { fixed("^XA"); }
// Recalls a format stored with zplDownloadFormatWithDevice. Fields numbered there with
// zplFieldNumber get their contents from the same numbers, each followed by zplFieldData, sent
// after this command.
os::Result<void> PTCommandZPL::zplRecallFormatWithSourceDevice(const Text& d, const Text& n, const Text& x) {
  return addToCMDQueue(format("^XF%@:%@.%@", s(d), s(n), s(x)));
}
os::Result<void> PTCommandZPL::zplRecallGraphicWithSourceDevice(const Text& d, const Text& n, const Text& x, int xm,
                                                                int ym) {
  return addToCMDQueue(format("^XG%@:%@.%@,%d,%d", s(d), s(n), s(x), xm, ym));
}
// Closes what zplFormatStart opened, and the printer takes the label as complete. Nothing here
// checks that the two are paired.
void PTCommandZPL::zplFormatEnd() { fixed("^XZ"); }
os::Result<void> PTCommandZPL::zplSetPrintRate(const Text& p, const Text& sl, const Text& b) {
  return addToCMDQueue(format("^PR%@,%@,%@", s(p), s(sl), s(b)));
}
