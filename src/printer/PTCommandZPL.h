#pragma once
// ZPL II label-printer commands, collected as GB 18030 byte blocks in a command queue whose joined
// bytes the caller hands to the printer link. Commands are written back to back with nothing between.
//
//   auto& zpl = PTCommandZPL::share();
//   zpl.initCMDQueue();
//   zpl.zplFormatStart();
//   (void)zpl.zplFieldOriginWithXAxis(10, 20, -1);      // "^FO10,20,"
//   (void)zpl.zplFieldData("889057940352");
//   zpl.zplFormatEnd();
//   link.send(zpl.generateCMDData());
//
// Absent texts (std::nullopt) and negative numbers of "opt" fields leave their field empty, commas
// kept; a present text is written as given, "(null)" included. Field data whose GB 18030 bytes hold ^
// or ~ (which would start a command; a trail byte can be either, as in 乛 81 5E) is written through ^FH
// with _XX hex escapes of those bytes (and of _). A command whose text has no
// GB 18030 form is refused whole: nothing queued, the builder answers the error. Without a queue
// (before the first initCMDQueue) builders do nothing. One thread at a time: not guarded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Result.h"

class PTCommandZPL {
 public:
  static constexpr const char* kErrorDomain = "PTCommandZPL";
  using Queue = std::vector<std::string>;
  using Text = std::optional<std::string>;

  static PTCommandZPL& share();

  void initCMDQueue();
  // Encodes and appends one command; an error (nothing appended) for text without a GB 18030 form.
  os::Result<void> addToCMDQueue(const std::string& command);
  static os::Result<std::string> generateEncodingData(const std::string& text);
  // Absent when negative, else the decimal text.
  static Text formatIntNumber(int64_t value);
  // Absent when negative, else the value with one decimal place.
  static Text formatFloatNumber(double value);
  // All blocks joined in queue order; empty without a queue. The queue stays as it is.
  std::string generateCMDData() const;
  std::shared_ptr<Queue> cmdQueue() const { return cmdQueue_; }
  void setCmdQueue(std::shared_ptr<Queue> queue) { cmdQueue_ = std::move(queue); }

  os::Result<void> zplSetFont(const Text& font, const Text& orientation, int64_t height, int64_t width);
  os::Result<void> zplSetFontWithOrientation(const Text& orientation, int height, int width, const Text& fontName,
                                             const Text& location, const Text& extension);
  os::Result<void> zplBacodeAztecWithOrientation(const Text& o, int magnification, const Text& ecic, int errorAndSymbol,
                                                 const Text& menu, int appendSymbolNumber, const Text& appendId);
  os::Result<void> zplBacodeCode11WithOrientation(const Text& o, const Text& checkDigit, int height,
                                                  const Text& interpretationLine, const Text& aboveCode);
  os::Result<void> zplBacodeCode39WithOrientation(const Text& o, const Text& checkDigit, int height,
                                                  const Text& interpretationLine, const Text& aboveCode);
  os::Result<void> zplBacodePlanetCodeWithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                      const Text& aboveCode);
  os::Result<void> zplBarcodePDF417CodeWithOrientation(const Text& o, int height, int securityLevel, int columns,
                                                       int rows, const Text& truncation);
  os::Result<void> zplBacodeEAN8WithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                const Text& aboveCode);
  os::Result<void> zplBarcodeUPCE8CodeWithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                      const Text& aboveCode, const Text& checkDigit);
  os::Result<void> zplBarcodeCode93WithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                   const Text& aboveCode, const Text& checkDigit);
  os::Result<void> zplBarcodeCodeBlockWithOrientation(const Text& o, int height, int securityLevel,
                                                      int perRowCharacters, int rows, const Text& mode);
  os::Result<void> zplBarcodeCode128WithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                    const Text& aboveCode, const Text& checkDigit, const Text& mode);
  void zplBarcodeUPSMaxicodeWithMode(int mode, int symbolNumber, int totalSymbolNumbers);
  os::Result<void> zplBacodeEAN13WithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                 const Text& aboveCode);
  os::Result<void> zplBarcodeMicroPDF417WithOrientation(const Text& o, int height, int mode);
  os::Result<void> zplBacodeIndustrial2of5WithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                          const Text& aboveCode);
  os::Result<void> zplBacodeStandard2of5WithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                        const Text& aboveCode);
  os::Result<void> zplBarcodeANSICodebarWithOrientation(const Text& o, const Text& checkDigit, int height,
                                                        const Text& interpretationLine, const Text& aboveCode,
                                                        const Text& startCharacter, const Text& stopCharacter);
  os::Result<void> zplBacodeLOGMARSWithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                   const Text& aboveCode);
  os::Result<void> zplBarcodeQRcodeWithOrientation(const Text& o, int model, int magnification,
                                                   const Text& reliabilityLevel);
  os::Result<void> zplBacodeUPCEANExtensionsWithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                            const Text& aboveCode);
  // UPC-A is ^BU.
  os::Result<void> zplBarcodeUPCAWithOrientation(const Text& o, int height, const Text& interpretationLine,
                                                 const Text& aboveCode, const Text& checkDigit);
  void zplBarcodeFieldDefaultWithModuleWidth(int moduleWidth, double ratio, int64_t height);
  os::Result<void> zplChangeCaret(const Text& c);
  os::Result<void> zplChangeDelimiter(const Text& c);
  os::Result<void> zplChangeDefaultFont(const Text& font, int64_t width, int64_t height);
  os::Result<void> zplChangeInternationalCharacterSet(const Text& set, const Text& parameter);
  os::Result<void> zplChangeTilde(const Text& c);
  os::Result<void> zplCodeValidation(const Text& setting);
  os::Result<void> zplFontIdentifier(const Text& font, const Text& driveLocation, const Text& downloadedFont,
                                     const Text& extension);
  os::Result<void> zplDownloadFormatWithDevice(const Text& device, const Text& name, const Text& extension);
  // Two blocks: "~DGd:o.x,<total bytes>,<bytes per row>," and then `imageData` (ZPL hex, plain or
  // compressed) unchanged; the total is bytes per row x the rows the data holds. A width that is not
  // positive is refused.
  os::Result<void> zplDownloadGraphicsWithStoreDevice(const Text& device, const Text& name, const Text& extension,
                                                      int imageWidth, const std::string& imageData);
  void zplEraseDownloadGraphics();
  os::Result<void> zplFieldData(const Text& data);
  os::Result<void> zplFieldHexadecimalIndicator(const Text& indicator);
  os::Result<void> zplFieldNumber(int number, const Text& optional);
  void zplFieldOriginWithXAxis(int x, int y, int64_t justification);
  os::Result<void> zplFieldParameterWithDirection(const Text& direction, int characterGap);
  void zplFieldReversePrint();
  void zplFieldSeparator();
  // Field typeset is ^FT.
  void zplFieldTypesetWithXAxis(int64_t x, int64_t y, int64_t justification);
  os::Result<void> zplFieldVariable(const Text& data);
  os::Result<void> zplFieldOrientation(const Text& orientation, int64_t justification);
  os::Result<void> zplFieldComment(const Text& comment);
  os::Result<void> zplGraphicBoxWithWidth(int64_t width, int64_t height, int64_t thickness, const Text& lineColor,
                                          int64_t rounding);
  os::Result<void> zplGraphicCircleWithDiameter(int diameter, int thickness, const Text& lineColor);
  os::Result<void> zplGraphicDiagonalLineWithWidth(int width, int height, int thickness, const Text& lineColor,
                                                   const Text& orientation);
  // Ellipse is ^GE.
  os::Result<void> zplGraphicEllipseWithWidth(int width, int height, int thickness, const Text& lineColor);
  os::Result<void> zplGraphicSymbolWithOrientation(const Text& orientation, int64_t height, int64_t width);
  os::Result<void> zplImageDeleteWithObjectLocation(const Text& l, const Text& n, const Text& x);
  os::Result<void> zplImageLoadWithObjectLocation(const Text& l, const Text& n, const Text& x);
  os::Result<void> zplImageMoveWithObjectLocation(const Text& l, const Text& n, const Text& x);
  os::Result<void> zplImageSaveWithObjectLocation(const Text& l, const Text& n, const Text& x, const Text& print);
  void zplCancelAll();
  void zplEnableCommunicationsDiagnostics();
  void zplDisableDiagnostics();
  os::Result<void> zplSetReprintAfterError(const Text& s);
  void zplLabelHomeWithXPos(int x, int y);
  void zplLabelLength(int length);
  os::Result<void> zplLabelReversePrint(const Text& s);
  void zplLabelShift(int shift);
  void zplLabelTop(int offset);
  os::Result<void> zplMapClear(const Text& s);
  void zplMaximumLabelLength(int length);
  os::Result<void> zplMediaType(const Text& s);
  os::Result<void> zplSetMediaType(const Text& s);
  os::Result<void> zplSetNetworkSettingWithIP(const Text& ip, const Text& subnetMask);
  os::Result<void> zplPrintLabelMirrorImage(const Text& s);
  os::Result<void> zplPrintOrientation(const Text& s);
  void zplProgrammablePause();
  os::Result<void> zplPrintQuantity(int64_t quantity, int64_t pause, int64_t replicate, const Text& overrided);
  void zplPrintWidth(int width);
  os::Result<void> zplSetSerialCommunicationsWithBaudRate(const Text& baud, const Text& dataBits, const Text& parity,
                                                          const Text& stopBits, const Text& protocolMode);
  void zplSetDarkness(int darkness);
  os::Result<void> zplSerializationFieldWithMaskString(const Text& mask, const Text& increment);
  os::Result<void> zplTransferObjectWithSourceDevice(const Text& sd, const Text& sn, const Text& sx, const Text& dd,
                                                     const Text& dn, const Text& dx);
  void zplPrintConfigurationLabel();
  void zplFormatStart();
  os::Result<void> zplRecallFormatWithSourceDevice(const Text& d, const Text& n, const Text& x);
  os::Result<void> zplRecallGraphicWithSourceDevice(const Text& d, const Text& n, const Text& x, int xMagnification,
                                                    int yMagnification);
  void zplFormatEnd();
  os::Result<void> zplSetPrintRate(const Text& print, const Text& slew, const Text& backfeed);

  // The rows of ZPL hex graphic data (plain or compressed) at that many bytes per row.
  static int64_t graphicRowCount(const std::string& data, int64_t bytesPerRow);

 private:
  void fixed(const std::string& command) { (void)addToCMDQueue(command); }
  os::Result<void> fieldData(const char* command, const Text& data);
  std::shared_ptr<Queue> cmdQueue_;
};
