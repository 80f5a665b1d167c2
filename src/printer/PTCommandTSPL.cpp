/*
 * Turns calls into TSPL command lines and appends their bytes as blocks to the shared instance's
 * queue, so the order of calls is the order the printer reads. Builders with only numbers or fixed
 * words go through line, which drops the result; builders with a caller's string go through
 * textLine, which can refuse it. Both end in sendDataWithCMD, where the text becomes GB 18030. A
 * job starts with initCMDQueue, since nothing is kept without a queue, and nothing reaches the
 * printer until the caller sends the blocks.
 */
#include "printer/PTCommandTSPL.h"

#include "os/foundation/Format.h"
#include "os/foundation/GB18030.h"
#include "os/foundation/Text.h"

PTCommandTSPL& PTCommandTSPL::share() {
  static PTCommandTSPL instance;
  return instance;
}

// Makes a new vector rather than clearing the old one, so a caller still holding the pointer from
// generateCMDQueue keeps its blocks while the next job fills another vector.
void PTCommandTSPL::initCMDQueue() { cmdQueue_ = std::make_shared<Queue>(); }

os::Result<std::string> PTCommandTSPL::generateEncodingData(const std::string& text) {
  return os::text::encodeGB18030(text);
}

// The queue is checked before the text is encoded, so without one even ill-formed text answers
// success. With one, the append comes after the whole text is encoded, so a failure leaves the
// queue as it was.
os::Result<void> PTCommandTSPL::sendDataWithCMD(const std::string& text) {
  if (!cmdQueue_) return {};
  auto bytes = generateEncodingData(text);
  if (!bytes) return bytes.error();
  cmdQueue_->push_back(std::move(*bytes));
  return {};
}

// Raster bytes may hold any value, and the encoder, which expects text, could refuse or change
// them; so they bypass it.
void PTCommandTSPL::addBitmapDataToCMDQueue(const std::string& bytes) {
  if (cmdQueue_) cmdQueue_->push_back(bytes);
}

// One quote becomes four characters: 5" pipe goes out as 5\["] pipe. Apply it once, and only to a
// field the format string puts in quotes; a second pass would escape the quote inside the escape.
std::string PTCommandTSPL::quoted(const std::string& text) { return os::text::replaceAll(text, "\"", "\\[\"]"); }

// A failure here would vanish unseen, so pass only numbers and fixed ASCII words. A builder that
// takes a string belongs on textLine.
void PTCommandTSPL::line(const std::string& text) { (void)sendDataWithCMD(text + "\r\n"); }

// Looks at the finished line, so a line end in any argument is caught, in a font name or a bare
// option as well as in the text. This happens before sendDataWithCMD looks for a queue, so such a
// text is an error even without one.
os::Result<void> PTCommandTSPL::textLine(const std::string& text) {
  // A line end inside a field would end the command there: the rest would run as commands of its own.
  if (text.find_first_of("\r\n") != std::string::npos)
    return os::makeError(kErrorDomain, 1, "a TSPL text holds a line end: " + os::text::replaceAll(
                                                 os::text::replaceAll(text, "\r", "\\r"), "\n", "\\n"));
  return sendDataWithCMD(text + "\r\n");
}

namespace {
using os::format;
// Unit put straight after each length: setGapWithDistance(2, 0) gives GAP 2mm,0mm. TSPL reads a
// bare number as inches, so dropping it would change the label's measures.
constexpr const char* mm = "mm";
}  // namespace

void PTCommandTSPL::selfTest() { line("SELFTEST"); }
void PTCommandTSPL::setPrintAreaSizeWithWidth(int64_t w, int64_t h) { line(format("SIZE %ld%s,%ld%s", w, mm, h, mm)); }
void PTCommandTSPL::setGapWithDistance(int64_t d, int64_t o) { line(format("GAP %ld%s,%ld%s", d, mm, o, mm)); }
void PTCommandTSPL::setBlineWithHeight(int64_t h, int64_t o) { line(format("BLINE %ld%s,%ld%s", h, mm, o, mm)); }
void PTCommandTSPL::setOffsetWithDistance(int64_t d) { line(format("OFFSET %ld%s", d, mm)); }
void PTCommandTSPL::printWithSets(int64_t sets, int64_t copies) { line(format("PRINT %ld,%ld", sets, copies)); }
// Font TSS24.BF2 and text A"B at 10,10 with rotation 0 and factors 1 give TEXT
// 10,10,"TSS24.BF2",0,1,1,"A\["]B". The outer quotes come from the format string, not from quoted.
os::Result<void> PTCommandTSPL::printTexTWithXPos(int64_t x, int64_t y, const std::string& font, int64_t rotation,
                                                  int64_t xm, int64_t ym, const std::string& text) {
  return textLine(format("TEXT %ld,%ld,\"%@\",%ld,%ld,%ld,\"%@\"", x, y, quoted(font), rotation, xm, ym, quoted(text)));
}
void PTCommandTSPL::setCLS() { line("CLS"); }
os::Result<void> PTCommandTSPL::printBarcodeWithXPos(int64_t x, int64_t y, const std::string& type, int64_t height,
                                                     int64_t humanReadable, int64_t rotation, int64_t narrow,
                                                     int64_t wide, const std::string& code) {
  return textLine(format("BARCODE %ld,%ld,\"%@\",%ld,%ld,%ld,%ld,%ld,\"%@\"", x, y, quoted(type), height,
                         humanReadable, rotation, narrow, wide, quoted(code)));
}
// ecc, mode, model and mask stand bare, without quotes or escaping. textLine stops only line ends
// in them, so a comma in one would shift the fields behind it.
os::Result<void> PTCommandTSPL::printQRcodeWithXPos(int64_t x, int64_t y, const std::string& ecc, int64_t cellWidth,
                                                    const std::string& mode, int64_t rotation, const std::string& model,
                                                    const std::string& mask, const std::string& text) {
  return textLine(format("QRCODE %ld,%ld,%@,%ld,%@,%ld,%@,%@,\"%@\"", x, y, ecc, cellWidth, mode, rotation, model, mask,
                         quoted(text)));
}
void PTCommandTSPL::printBitmapWithXPos(int64_t x, int64_t y, int64_t w, int64_t h, int64_t mode) {
  line(format("BITMAP %ld,%ld,%ld,%ld,%ld", x, y, w, h, mode));
}
void PTCommandTSPL::setSpeed(int64_t v) { line(format("SPEED %ld", v)); }
void PTCommandTSPL::setDensity(int64_t v) { line(format("DENSITY %ld", v)); }
void PTCommandTSPL::setDirection(int64_t d, int64_t m) { line(format("DIRECTION %ld,%ld", d, m)); }
void PTCommandTSPL::setReferenceXPos(int64_t x, int64_t y) { line(format("REFERENCE %ld,%ld", x, y)); }
os::Result<void> PTCommandTSPL::setCodePage(const std::string& cp) { return textLine(format("CODEPAGE %@", cp)); }
void PTCommandTSPL::setFeedLength(int64_t v) { line(format("FEED %ld", v)); }
void PTCommandTSPL::setFormFeed() { line("FORMFEED"); }
void PTCommandTSPL::setHome() { line("HOME"); }
void PTCommandTSPL::setSoundWithLevel(int64_t l, int64_t i) { line(format("SOUND %ld,%ld", l, i)); }
void PTCommandTSPL::setCut() { line("CUT"); }
void PTCommandTSPL::setLimitFeed(int64_t v) { line(format("LIMITFEED %ld", v)); }
void PTCommandTSPL::printBarWithXPos(int64_t x, int64_t y, int64_t w, int64_t h) {
  line(format("BAR %ld,%ld,%ld,%ld", x, y, w, h));
}
// Takes two corners, not a corner and a size as printBarWithXPos does: 10,10 to 200,100 is a box
// 190 wide and 90 high.
void PTCommandTSPL::setBoxWithXStart(int64_t xs, int64_t ys, int64_t xe, int64_t ye, int64_t t) {
  line(format("BOX %ld,%ld,%ld,%ld,%ld", xs, ys, xe, ye, t));
}
void PTCommandTSPL::setCircleWithXStart(int64_t xs, int64_t ys, int64_t d, int64_t t) {
  line(format("CIRCLE %ld,%ld,%ld,%ld", xs, ys, d, t));
}
void PTCommandTSPL::setEraseWithXStart(int64_t xs, int64_t ys, int64_t w, int64_t h) {
  line(format("ERASE %ld,%ld,%ld,%ld", xs, ys, w, h));
}
// The expression is the first argument but the last field of the command, so the format's
// arguments do not follow the signature. setMaxicode does the same with its message.
os::Result<void> PTCommandTSPL::setDmatrixWithExpression(const std::string& expression, int64_t x, int64_t y, int64_t w,
                                                         int64_t h, const std::string& xm, const std::string& row,
                                                         const std::string& col) {
  return textLine(format("DMATRIX %ld,%ld,%ld,%ld,%@,%@,%@,\"%@\"", x, y, w, h, xm, row, col, quoted(expression)));
}
os::Result<void> PTCommandTSPL::setMaxicode(const std::string& message, int64_t x, int64_t y, int64_t mode,
                                            int64_t klass, int64_t country, const std::string& post, int64_t lm) {
  return textLine(format("MAXICODE %ld,%ld,%ld,%ld,%ld,%@,%ld,\"%@\"", x, y, mode, klass, country, post, lm,
                         quoted(message)));
}
os::Result<void> PTCommandTSPL::printPDF417WithXPos(int64_t x, int64_t y, int64_t w, int64_t h, int64_t rotate,
                                                    const std::string& option, const std::string& expression) {
  return textLine(format("PDF417 %ld,%ld,%ld,%ld,%ld,%@,\"%@\"", x, y, w, h, rotate, option, quoted(expression)));
}
// data stands last and without quotes, so it does not pass through quoted, whose escape is meant
// for quoted fields.
os::Result<void> PTCommandTSPL::printAztecWithXPos(int64_t x, int64_t y, int64_t rotate, int64_t size, int64_t ecp,
                                                   int64_t flg, int64_t menu, int64_t multi, int64_t rev,
                                                   const std::string& data) {
  return textLine(format("AZTEC %ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%@", x, y, rotate, size, ecp, flg, menu, multi, rev,
                         data));
}
os::Result<void> PTCommandTSPL::putBMPWithFilename(const std::string& f, int64_t x, int64_t y) {
  return textLine(format("PUTBMP %ld,%ld,\"%@\"", x, y, quoted(f)));
}
os::Result<void> PTCommandTSPL::putPCXWithFilename(const std::string& f, int64_t x, int64_t y) {
  return textLine(format("PUTPCX %ld,%ld,\"%@\"", x, y, quoted(f)));
}
void PTCommandTSPL::setReverseWithXStart(int64_t xs, int64_t ys, int64_t w, int64_t h) {
  line(format("REVERSE %ld,%ld,%ld,%ld", xs, ys, w, h));
}
// Only queues the query; no answer is read here. line adds CR LF, so the block is the five bytes
// 1B 21 3F 0D 0A, while PTCommandVenDrel::getPaperStauts returns the first three alone.
void PTCommandTSPL::getStatus() { line("\x1B!?"); }
// The @ is literal text before the number, not the %@ placeholder: counter 1 with step 5 gives SET
// COUNTER @1 5.
void PTCommandTSPL::setCounterWithCounterNumber(int64_t n, int64_t step) { line(format("SET COUNTER @%ld %ld", n, step)); }
void PTCommandTSPL::setCutterON() { line("SET CUTTER ON"); }
void PTCommandTSPL::setCutterOFF() { line("SET CUTTER OFF"); }
void PTCommandTSPL::setCutterBATCH() { line("SET CUTTER BATCH"); }
void PTCommandTSPL::setCutterPieces(int64_t p) { line(format("SET CUTTER %ld", p)); }
void PTCommandTSPL::setPARTIAL_CUTTER_OFF() { line("SET PARTIAL_CUTTER OFF"); }
void PTCommandTSPL::setPARTIAL_CUTTER_BATCH() { line("SET PARTIAL_CUTTER BATCH"); }
void PTCommandTSPL::setPARTIAL_CUTTER_Pieces(int64_t p) { line(format("SET PARTIAL_CUTTER %ld", p)); }
void PTCommandTSPL::setBackOFF() { line("SET BACK OFF"); }
void PTCommandTSPL::setBackON() { line("SET BACK ON"); }
// The number joins the word without a space: key 1 with ON gives SET KEY1 ON.
os::Result<void> PTCommandTSPL::setKEY(int64_t k, const std::string& s) { return textLine(format("SET KEY%ld %@", k, s)); }
os::Result<void> PTCommandTSPL::setLED(int64_t l, const std::string& s) { return textLine(format("SET LED%ld %@", l, s)); }
void PTCommandTSPL::setPeelON() { line("SET PEEL ON"); }
void PTCommandTSPL::setPeelOFF() { line("SET PEEL OFF"); }
void PTCommandTSPL::setTearON() { line("SET TEAR ON"); }
void PTCommandTSPL::setTearOFF() { line("SET TEAR OFF"); }
void PTCommandTSPL::setStriperON() { line("SET STRIPER ON"); }
void PTCommandTSPL::setStriperOFF() { line("SET STRIPER OFF"); }
void PTCommandTSPL::setHeadON() { line("SET HEAD ON"); }
void PTCommandTSPL::setHeadOFF() { line("SET HEAD OFF"); }
void PTCommandTSPL::setRibbonON() { line("SET RIBBON ON"); }
void PTCommandTSPL::setRibbonOFF() { line("SET RIBBON OFF"); }
// Only the baud rate is a number; the other three are strings written bare: 9600, N, 8 and 1 give
// SET COM1 9600,N,8,1.
os::Result<void> PTCommandTSPL::setCOM1WithBaud(int64_t baud, const std::string& parity, const std::string& data,
                                                const std::string& stop) {
  return textLine(format("SET COM1 %ld,%@,%@,%@", baud, parity, data, stop));
}
os::Result<void> PTCommandTSPL::setPrintKey(const std::string& s) { return textLine(format("SET PRINTKEY %@", s)); }
void PTCommandTSPL::setReprintON() { line("SET REPRINT ON"); }
void PTCommandTSPL::setReprintOFF() { line("SET REPRINT OFF"); }
