#pragma once
// TSPL/TSPL2 label-printer command lines, collected as GB 18030 byte blocks in a command queue that
// the caller takes out and hands to the printer link.
//
//   auto& tspl = PTCommandTSPL::share();
//   tspl.initCMDQueue();
//   tspl.setPrintAreaSizeWithWidth(60, 40);                 // "SIZE 60mm,40mm\r\n"
//   (void)tspl.printTexTWithXPos(10, 10, "TSS24.BF2", 0, 1, 1, "收件人");
//   for (const auto& block : *tspl.generateCMDQueue()) link.send(block);
//
// Every builder writes exactly one line ending in CR LF. Text fields inside double quotes write a
// double quote of the text as TSPL's escape \["]. A line holding text that GB 18030 cannot encode
// (ill-formed UTF-8), or a CR or LF (which would end the line and start a command of the text's
// choosing), is refused whole: nothing is queued and the builder answers the error.
// Numbers are written as given. Without a queue (before the first initCMDQueue) builders do nothing.
// Main thread or any one thread at a time: the shared instance is not guarded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Result.h"

class PTCommandTSPL {
 public:
  using Queue = std::vector<std::string>;

  static constexpr const char* kErrorDomain = "PTCommandTSPL";
  static PTCommandTSPL& share();

  // Replaces the queue with a new, empty one.
  void initCMDQueue();
  // Encodes the text and appends it; an error (nothing appended) for text without a GB 18030 form.
  // Without a queue: nothing, and success.
  os::Result<void> sendDataWithCMD(const std::string& text);
  static os::Result<std::string> generateEncodingData(const std::string& text);
  // Appends raster bytes unchanged (no encoding, no line end).
  void addBitmapDataToCMDQueue(const std::string& bytes);
  // The live queue (not a copy); null before the first initCMDQueue.
  std::shared_ptr<Queue> generateCMDQueue() const { return cmdQueue_; }
  std::shared_ptr<Queue> cmdQueue() const { return cmdQueue_; }
  void setCmdQueue(std::shared_ptr<Queue> queue) { cmdQueue_ = std::move(queue); }

  // A text as it stands inside a quoted TSPL field: `"` written as \["].
  static std::string quoted(const std::string& text);

  void selfTest();
  void setPrintAreaSizeWithWidth(int64_t width, int64_t height);
  void setGapWithDistance(int64_t distance, int64_t offset);
  void setBlineWithHeight(int64_t height, int64_t offset);
  void setOffsetWithDistance(int64_t distance);
  void printWithSets(int64_t sets, int64_t copies);
  os::Result<void> printTexTWithXPos(int64_t x, int64_t y, const std::string& font, int64_t rotation,
                                     int64_t xMultiplication, int64_t yMultiplication, const std::string& text);
  void setCLS();
  os::Result<void> printBarcodeWithXPos(int64_t x, int64_t y, const std::string& type, int64_t height,
                                        int64_t humanReadable, int64_t rotation, int64_t narrow, int64_t wide,
                                        const std::string& codeNumber);
  os::Result<void> printQRcodeWithXPos(int64_t x, int64_t y, const std::string& eccLevel, int64_t cellWidth,
                                       const std::string& mode, int64_t rotation, const std::string& model,
                                       const std::string& mask, const std::string& text);
  void printBitmapWithXPos(int64_t x, int64_t y, int64_t width, int64_t height, int64_t mode);
  void setSpeed(int64_t speed);
  void setDensity(int64_t density);
  void setDirection(int64_t direction, int64_t mirror);
  void setReferenceXPos(int64_t x, int64_t y);
  os::Result<void> setCodePage(const std::string& codePage);
  void setFeedLength(int64_t length);
  void setFormFeed();
  void setHome();
  void setSoundWithLevel(int64_t level, int64_t interval);
  void setCut();
  void setLimitFeed(int64_t length);
  void printBarWithXPos(int64_t x, int64_t y, int64_t width, int64_t height);
  void setBoxWithXStart(int64_t xStart, int64_t yStart, int64_t xEnd, int64_t yEnd, int64_t thickness);
  void setCircleWithXStart(int64_t xStart, int64_t yStart, int64_t diameter, int64_t thickness);
  void setEraseWithXStart(int64_t xStart, int64_t yStart, int64_t xWidth, int64_t yHeight);
  os::Result<void> setDmatrixWithExpression(const std::string& expression, int64_t x, int64_t y, int64_t width,
                                            int64_t height, const std::string& xm, const std::string& row,
                                            const std::string& col);
  os::Result<void> setMaxicode(const std::string& message, int64_t x, int64_t y, int64_t mode, int64_t klass,
                               int64_t country, const std::string& post, int64_t lm);
  os::Result<void> printPDF417WithXPos(int64_t x, int64_t y, int64_t width, int64_t height, int64_t rotate,
                                       const std::string& option, const std::string& expression);
  os::Result<void> printAztecWithXPos(int64_t x, int64_t y, int64_t rotate, int64_t size, int64_t ecp, int64_t flg,
                                      int64_t menu, int64_t multi, int64_t rev, const std::string& aztecData);
  os::Result<void> putBMPWithFilename(const std::string& filename, int64_t x, int64_t y);
  os::Result<void> putPCXWithFilename(const std::string& filename, int64_t x, int64_t y);
  void setReverseWithXStart(int64_t xStart, int64_t yStart, int64_t xWidth, int64_t yHeight);
  void getStatus();
  void setCounterWithCounterNumber(int64_t counterNumber, int64_t step);
  void setCutterON();
  void setCutterOFF();
  void setCutterBATCH();
  void setCutterPieces(int64_t pieces);
  void setPARTIAL_CUTTER_OFF();
  void setPARTIAL_CUTTER_BATCH();
  void setPARTIAL_CUTTER_Pieces(int64_t pieces);
  void setBackOFF();
  void setBackON();
  os::Result<void> setKEY(int64_t key, const std::string& setting);
  os::Result<void> setLED(int64_t led, const std::string& setting);
  void setPeelON();
  void setPeelOFF();
  void setTearON();
  void setTearOFF();
  void setStriperON();
  void setStriperOFF();
  void setHeadON();
  void setHeadOFF();
  void setRibbonON();
  void setRibbonOFF();
  os::Result<void> setCOM1WithBaud(int64_t baud, const std::string& parity, const std::string& data,
                                   const std::string& stop);
  os::Result<void> setPrintKey(const std::string& setting);
  void setReprintON();
  void setReprintOFF();

 private:
  // A line of numbers and fixed words always encodes.
  void line(const std::string& text);
  os::Result<void> textLine(const std::string& text);

  std::shared_ptr<Queue> cmdQueue_;
};
