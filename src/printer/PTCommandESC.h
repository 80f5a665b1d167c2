/*
 * Builds a printer job in memory as a sequence of byte blocks, through a wide set of typed calls
 * over one small template engine. A call's numbers and data become a template and its placeholder
 * values, sendDataWithCMD turns them into blocks, and the blocks collect in the queue held by the
 * object. Nothing here talks to a printer: bytes leave only when the caller joins the queue and
 * sends the result. Because the printer reads the stream in order, the order of calls is part of
 * the job, so settings go before what they should affect. Calls that take image, symbol or record
 * data return a Result, while the others return void and cannot report a failure.
 */
#pragma once
// ESC/POS commands written from mnemonic templates ("ESC J [%d]", "GS v 0 [%d] [SIZE] [DATA]"):
// each space-separated token becomes one block of the command queue: a control name its byte, a
// bracketed decimal its low 8 bits, one of the five placeholders the caller's block for it, anything
// else its own UTF-8 bytes. The caller joins the queue with generateCMDData and hands it to the link.
//
//   PTCommandESC esc;
//   esc.initCMDQueue();
//   esc.escInitializePrinter();                                    // 1B 40
//   if (auto r = esc.escPrintBarCodeWithType(73, "889057940352"); !r) show(r.error());
//   link.send(esc.generateCMDData());
//
// A command is queued whole or not at all: a placeholder without a value, bar code or symbol data
// holding NUL or a character outside ASCII, or text without a GB 18030 form is refused with an error
// and nothing of it is queued. Numbers are not checked: single-byte fields keep their low 8 bits,
// lengths and pairs their low 16. No shared instance: one object per job, used on one thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Result.h"

// Copying an object copies only the shared pointer, so both copies append to the same queue until
// one of them is given another. A refused command leaves the earlier ones in place, so a caller
// that ignores the error still sends a job, just without that command.
class PTCommandESC {
 public:
  using Queue = std::vector<std::string>;
  using DataDict = std::map<std::string, std::string>;

  // The error domain of refused commands.
  static constexpr const char* kErrorDomain = "PTCommandESC";

  // Call this before the first command. A new object has a null queue, and without a queue a
  // command does nothing yet reports success, so a forgotten call shows up as an empty job rather
  // than an error.
  void initCMDQueue();
  // Hands out the live queue, not a snapshot: blocks the holder adds or removes change this job,
  // even though the method is const.
  std::shared_ptr<Queue> cmdQueue() const { return cmdQueue_; }
  // Adopts the given queue without copying its blocks, so the caller's pointer and this object
  // then work on the same vector. Passing null turns the following commands into silent no-ops.
  void setCmdQueue(std::shared_ptr<Queue> queue) { cmdQueue_ = std::move(queue); }

  // Runs the template; nothing is appended when it fails. Without a queue: nothing, success.
  os::Result<void> sendDataWithCMD(const std::string& command, const DataDict& data = {});
  // Appends one block per token and answers the queue itself (null without a queue).
  os::Result<std::shared_ptr<Queue>> generateDataWithCMD(const std::string& command, const DataDict& data);
  // The byte of a control name ("NUL" .. "US", "RE" for 0x1E, "DEL"), appended when it is one.
  bool isControlCMD(const std::string& token);
  // Static, so it cannot append to the queue; the caller must place the returned bytes in a
  // command. Only the low 16 bits of a length survive: 65540 would be announced as 4, and the
  // printer would take the remaining data for text and commands. Split larger data before it gets
  // here.
  static std::string generateLengthDataWithDataLength(uint64_t length, int64_t offset);
  // Also leaves the queue alone and only returns bytes for use as a command's value.
  static std::string generateDataWithFirst(int64_t first, int64_t second);
  // The text's GB 18030 bytes and LF as one block.
  os::Result<void> escAddTextDataToCMDQueue(const std::string& text);
  // The result is binary and may hold NUL bytes, as numeric fields are often zero. Send it by its
  // size(), since treating it as a C string would cut the job at the first zero.
  std::string generateCMDData() const;

  // Printing and paper feed, characters, positions, page mode.
  void escPrintAndLineFeed();
  // Belongs to page mode, where the printer gathers a page before printing it: this call ends the
  // mode, while escPrintDataInPageMode is the one for printing and staying in it.
  void escPrintAndReturnStandardMode();
  void escPrintAndCarriageReturn();
  void escPrintDataInPageMode();
  // The distance is one byte, so 300 becomes 44 (300 - 256). Queue a longer feed as several calls,
  // for example 255 and then 45.
  void escPrintAndFeedPaperWithDistance(int64_t n);
  void escPrintAndReverseFeedWithDistance(int64_t n);
  void escPrintAndFeedLines(int64_t n);
  void escPrintAndReverseFeedLines(int64_t n);
  void escSelectDefaultLineSpacing();
  void escSetLineSpacing(int64_t n);
  void escCancelPrintDataInPageMode();
  void escSetRightSideCharacterSpacing(int64_t n);
  // In ESC/POS this one byte sets several styles together, so it also overrides an earlier
  // escTurnEmphasizedMode or underline call. Bits add up: 8 for emphasized, 16 for double height
  // and 32 for double width give 56 for all three.
  void escSelectPrintMode(int64_t n);
  void escSelectOrCancelUserDefinedCharacterSet(int64_t n);
  // The code range includes both ends, so 65 to 67 defines three characters and the data has to
  // cover all three.
  os::Result<void> escDefineUserDefinedCharactersWithCodeStart(int64_t start, int64_t end, int64_t horizontal,
                                                               const std::string& data);
  void escTurnUnderlineMode(int64_t n);
  void escCancelUserDefinedCharacters(int64_t n);
  void escTurnEmphasizedMode(int64_t n);
  void escTurnDoubleStrikeMode(int64_t n);
  void escSelectCharacterFont(int64_t n);
  void escSelectInternationalCharacterSet(int64_t n);
  void escTurn90ClockwiseRotationMode(int64_t n);
  void escSelectPrintColor(int64_t n);
  void escSelectCharacterCodeTable(int64_t n);
  void escTurnUpsideDownPrintMode(int64_t n);
  void escSelectCharacterColor(int64_t n);
  void escSelectBackgroundColor(int64_t n);
  void escTurnShadingMode(int64_t n, int64_t color);
  // The high four bits hold the width factor less one and the low four bits the height factor less
  // one. Double width and height is 0x11 (17); triple width at normal height is 0x20 (32).
  void escSelectCharacterSize(int64_t n);
  void escTurnWhiteBlackReversePrintMode(int64_t n);
  void escTurnSmoothingMode(int64_t n);
  void escSetPanelButtonMode(int64_t n);
  // The number's text form goes into the brackets.
  void escSelectPaperSonsorsToOutputPaperEndSingals(const std::string& n);
  void escSelectPaperSonsorsToStopPrinting(int64_t n);
  void escSetHorizontalTab();
  // A two-byte position, low byte first: 300 is sent as 2C 01.
  void escSetAbsolutePrintPosition(int64_t n);
  os::Result<void> escSetHorizontalTabPositionsData(const std::string& data);
  void escSelectPrintDirectionInPageMode(int64_t n);
  // Position and size are two-byte values, so a width of 576 goes out as 40 02. Set the area after
  // entering page mode and before the data meant for it.
  void escSetPrintAreaInPageModeWithHorizontal(int64_t x, int64_t y, int64_t width, int64_t height);
  // Negative values move back, because the low 16 bits of a negative number are its two's
  // complement: -10 goes out as F6 FF.
  void escSetRelativePrintPosition(int64_t n);
  void escSelectJustification(int64_t n);
  void escSetAbsoluteVerticalPrintPostionInPageMode(int64_t n);
  void escSetLeftMargin(int64_t n);
  void escSetPrintPositionToTheBeginingOfPrintLine(int64_t n);
  void escSetPrintAreaWidth(int64_t n);
  void escSetRelativeVerticalPrintPositionInPageMode(int64_t n);

  // Bit images and graphics.
  os::Result<void> escSelectBitImageMode(int64_t mode, int64_t imageWidth, const std::string& data);
  void escPrintNVBitImage(int64_t n, int64_t mode);
  // Takes the function number as text, unlike its neighbours, and has no way to report a refusal,
  // so pass plain decimal digits.
  void escTransmitNVGraphicsMemoryCapacityFN(const std::string& fn);
  void escSetReferenceDotDensityForGraphicsFN(int64_t fn, int64_t x, int64_t y);
  // Prints what the escStoreGraphicsDataInPrinterBuffer calls have put into the printer's buffer,
  // so queue one of those first.
  void escPirntGraphicsDataInPrintBufferFN(int64_t fn);
  void escTransmitRemainingCapacityOfNVGraphicsMemoryFN(int64_t fn);
  void escTransmitRemainingCapacityOfDownloadGraphicsMemoryFN(int64_t fn);
  void escTransmitKeyCodeListForDefinedNVGraphics();
  void escDeleteAllNVGraphicsData();
  // The two key codes together name one stored image. Use the same pair, in the same order, as
  // when it was defined.
  void escDeleteSpecifiedNVGraphicsDataKC1(int64_t kc1, int64_t kc2);
  // Raster data runs row by row with each row padded to a whole byte: 100 by 20 dots takes 13
  // bytes per row, 260 in all.
  os::Result<void> escDefineNVGraphicsDataRasterFormatKC1(int64_t kc1, int64_t kc2, int64_t width, int64_t height,
                                                          const std::string& data);
  // Column data runs down each column, padded to a whole byte: the same 100 by 20 dots take 3
  // bytes per column, 300 in all. Raster bytes passed here have the wrong layout and usually the
  // wrong count.
  os::Result<void> escDefineNVGraphicsDataColumnFormatKC1(int64_t kc1, int64_t kc2, int64_t width, int64_t height,
                                                          const std::string& data);
  void escPrintSpecifiedNVGraphicsDataKC1(int64_t kc1, int64_t kc2, int64_t x, int64_t y);
  void escTransmitKeyCodeListForDefinedDownloadGraphics();
  void escDeleteAllGraphnicsData();
  void escDeleteSpecifiedDownloadGraphicsDataKC1(int64_t kc1, int64_t kc2);
  os::Result<void> escDefineDownloadedGraphicsDataRasterFormatKC1(int64_t kc1, int64_t kc2, int64_t width,
                                                                  int64_t height, const std::string& data);
  os::Result<void> escDefineDownloadedGraphicsDataColumnFormatKC1(int64_t kc1, int64_t kc2, int64_t width,
                                                                  int64_t height, const std::string& data);
  void escPrintSpecifiedDownloadGraphicsDataKC1(int64_t kc1, int64_t kc2, int64_t horizontal, int64_t vertical);
  os::Result<void> escStoreGraphicsDataInPrinterBufferRasterFormatBX(int64_t bx, int64_t by, int64_t width,
                                                                     int64_t height, const std::string& data);
  os::Result<void> escStoreGraphicsDataInPrinterBufferColumnFormatBX(int64_t bx, int64_t by, int64_t width,
                                                                     int64_t height, const std::string& data);
  os::Result<void> escDefineNVBitImageNumber(int64_t n, const std::string& data);
  // GS v 0: bytes per row = ceil(width / 8) dots, then the height; refused (nothing queued) when either
  // is not positive or does not fit its two bytes (width over 524280 dots, height over 65535).
  os::Result<void> escPrintRasterBitImageScaleMode(int64_t mode, int64_t imageWidth, int64_t imageHeight,
                                                   const std::string& data);
  // Both sizes count bytes of eight dots, not dots: x = 10 and y = 5 describe 80 by 40 dots and
  // need 10 * 5 * 8 = 400 data bytes.
  os::Result<void> escDefineDownloadedBitImageHorizontalBytes(int64_t x, int64_t y, const std::string& data);
  void escPrintDownloadedBitImageMode(int64_t mode);
  os::Result<void> escPrintVariableVerticalSizeBitImageScaleMode(int64_t mode, int64_t width, int64_t height,
                                                                 const std::string& data);

  // Status.
  void escTransmitRealTimeStatus(int64_t n);
  // Status calls only queue the question. The answer comes back over the link, which this class
  // does not hold, so the caller must send the job and read the reply itself.
  void escTransmitPeripheralDeviceStatus(int64_t n);
  void escTransmitPaperSonsorStatus();
  void escSetAutomaticStatusBackStatus(int64_t n);
  void escSetAutomaticStatusBackForInk(int64_t n);
  void escTransmitStatusStatus(int64_t n);

  // Bar codes.
  void escSelectPrintPositionOfHRICharacers(int64_t n);
  void escSelectFontForHRICharacters(int64_t n);
  // Height, module width and the HRI settings shape only bar codes queued after them. The height
  // is one byte, so 256 turns into 0.
  void escSetBarCodeHeight(int64_t n);
  // The type is passed on unchecked and only the text can be refused. Success therefore means the
  // command was queued, not that the printer can encode this text in that type.
  os::Result<void> escPrintBarCodeWithType(int64_t type, const std::string& barcode);
  void escSetBarCodeWidth(int64_t n);

  // Macros, mechanism, pulses, beeper, modes.
  void escStartOrEndMacroDefinition();
  // Needs a macro defined earlier. escStartOrEndMacroDefinition takes no argument, so the same
  // call opens and closes the definition: queue it before and after the macro's commands.
  void escExecuteMacroWithTimes(int64_t times, int64_t wait, int64_t mode);
  void escReturnHome();
  void escTurnUnidirectionalPrintMode(int64_t n);
  void escPartialCutOnePointLeftUncut();
  void escPartialCutThreePointsLeftUncut();
  void escSelectCutMode(int64_t mode, int64_t distance);
  // Real-time requests wait in the queue like any other command. To reach the printer at once, one
  // has to be sent as its own small job.
  void escSendRealTimeRequestToPrinter(int64_t n);
  void escGeneratePulseInReleTimeMode(int64_t m, int64_t t);
  void escExecutePowerOffSequence();
  void escTransmitSpecifiedStatusInRealTime(int64_t n);
  void escClearBuffer();
  void escBeepIntegratedBeeperWithTimes(int64_t times, int64_t t1, int64_t t2);
  void escSetIntegratedBeeperWhenOfflineFactorsOccurA(int64_t a, int64_t times, int64_t t1, int64_t t2);
  void escSetIntegratedBeeperExceptWhenOfflineFactorsOccurWithTimes(int64_t times, int64_t t1, int64_t t2);
  void escSelectPeripheralDevice(int64_t n);
  // Returns the printer's modes to their power-on state, so it belongs at the start of a job:
  // styles, spacing and alignment queued before it are lost.
  void escInitializePrinter();
  // From here the printer collects data instead of printing line by line. Queue the print area
  // next, then the data, then a page-mode print call, as nothing appears on paper without the
  // last.
  void escSelectPageMode();
  void escSelectStandardMode();
  // Both times are single bytes in units of 2 ms: 25 gives a 50 ms pulse, and 255, the largest,
  // gives 510 ms. A value of 300 wraps to 44, or 88 ms.
  void escGeneratePulsePinMode(int64_t m, int64_t on, int64_t off);
  void escExecuteTestPrintType(int64_t type, int64_t mode);
  void escSetRealTimeCommandLength(int64_t length, int64_t type, int64_t mode);
  void escRequestTransmissionOfResponseOrStatus();
  void escSelectPrintControlMode(int64_t n);
  void escSelectPrintDensityMode(int64_t n);
  void escSelectPrintSpeedMode(int64_t n);
  void escSelectNumbersOfPartsForThermalHeadEnergizing(int64_t n);
  void escSetPrintableAreaWhenPageModeSelectedWX(int64_t wx, int64_t wy, int64_t ox);
  void escDrawLineWithX1(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t m1);
  void escDrawRectangleX1(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t m1);
  void escTransmitPrinterID(int64_t n);
  // Changes the unit in which later feeds, spacings and positions are measured, so the same number
  // passed to them afterwards moves the paper or head by a different distance.
  void escSetHorizontalAndVerticalMotionUnitsX(int64_t x, int64_t y);
  void escInitializeMaintenanceCounter(int64_t n);
  void escTransmitMaintenanceCounter(int64_t n);
  void escSetOnlineRecoveryWaitTime1(int64_t t1, int64_t t2);

  // Kanji.
  void escSelectKanjiCharactersPrintMode(int64_t n);
  // escAddTextDataToCMDQueue writes Chinese characters as multi-byte GB 18030, for example D6 D0
  // for U+4E2D. A printer outside Kanji mode reads those as separate single-byte characters.
  void escSelectKanjiCharacterMode();
  void escSelectKanjiCharacterFontMode(int64_t n);
  void escTurnUnderlineModeForKanjiCharacters(int64_t n);
  void escCancelKanjiCharacterMode();
  os::Result<void> escDefineUserDefinedKanjiCharactersC1(int64_t c1, int64_t c2, const std::string& data);
  void escSelectKanjiCharacterCodeSystemMode(int64_t n);
  void escSetKanjiCharacterSpacingN1(int64_t n1, int64_t n2);
  void escTurnQuadrupleSizeModeForKanjiCharacters(int64_t n);
  void escCancelUserDefinedKanjiCharactersC1(int64_t c1, int64_t c2);

  // Two-dimensional symbols.
  void escPDF417SetNumberOfColumnsInDataRegion(int64_t n);
  void escPDF417SetNumberOfRows(int64_t n);
  void escPDF417SetWidthOfModule(int64_t n);
  void escPDF417SetRowHeight(int64_t n);
  void escPDF417SetErrorCorrectionLevelMode(int64_t mode, int64_t level);
  void escPDF417SelectOptions(int64_t n);
  // Storing does not print. Queue this first and escPDF417PrintSymbolDataInSymbolStorageArea after
  // it; the other symbol families follow the same two steps.
  os::Result<void> escPDF417StoreDataInSymbolStorageData(const std::string& data);
  void escPDF417PrintSymbolDataInSymbolStorageArea();
  void escTransmitSymbolDataSizeInSymbolStorageArea();
  void escQRCodeSelectModel(int64_t n);
  void escQRCodeSetModuleSize(int64_t n);
  void escQRCodeSelectErrorCorrectionLevel(int64_t n);
  // Accepts ASCII only. Unlike plain text, which is converted to GB 18030, Chinese text here is
  // refused, so percent-encode such characters in a web address first. Set module size and error
  // correction before the print call.
  os::Result<void> escQRCodeStoreDataInSymbolStorageAreaWithQRcode(const std::string& text);
  void escQRCodePrintSymbolDataInSymbolStorageArea();
  void escQRCodeTransmitSymbolDataSizeInSymbolStorageArea();
  void escMaxiCodeSelectMode(int64_t n);
  os::Result<void> escMaxiCodeStoreDataInSymbolStorageAreaData(const std::string& text);
  void escMaxiCodePrintSymbolDataInSymbolStorageArea();
  void escMaxiCodeTransmitSymbolDataSizeInSymbolStorageArea();
  void escRSSSetModuleWidth(int64_t n);
  void esc2DimensionalRSSSetExpandedStackedMaximumWidth(int64_t n);
  os::Result<void> esc2DimensionalRSSStoreDataInSymbolStorageAreaMode(int64_t mode, const std::string& data);
  void esc2DimensionalRSSPrintSymbolDataInSymbolStorageArea();
  void esc2DimensionalRSSTransmitSymbolDataSizeInSymbolStorageArea();
  void escCompositeSymbolSetModuleWidth(int64_t n);
  void escCompositeRSSSetExpandedStackedMaximumWidth(int64_t n);
  void escCompositeSymbolSelectFontHRICharacters(int64_t n);
  os::Result<void> escCompositeSymbolStoreDataInSymbolStorageAreaMode(int64_t mode, int64_t type,
                                                                      const std::string& data);
  void escCompositeSymbolPrintSymbolDataInSymbolStorageArea();
  void escCompositeSymbolTransmitSymbolDataSizeInSymbolStorageArea();

  // NV user memory, records, user settings, paper layout, counters.
  os::Result<void> escWriteToNVUserMemoryAddress(int64_t address, const std::string& data);
  // Queues the request only; the stored bytes arrive as a reply over the link.
  void escReadFromNVUserMemoryAddress(int64_t address, int64_t length);
  void escDeleteSpecifiedRecordFn(int64_t fn, int64_t c1, int64_t c2);
  os::Result<void> escStoreDataInSpecifiedRecordFN(int64_t fn, int64_t c1, int64_t c2, const std::string& data);
  void escTransmitDataInSpecifiedRecordFn(int64_t fn, int64_t c1, int64_t c2);
  void escTransmitCapacityOfNVUserMemoryCurrentlyBeingUsedFN(int64_t fn);
  void escTransmitRemainingCapacityOfNVUserMemoryFN(int64_t fn);
  void escTransmitKeyCodeListFN(int64_t fn);
  void escDeleteAllDataInNVUserMemoryFN(int64_t fn);
  // Opens a session that escEndUserSettingModeSession closes. Queue the setting changes between
  // the two, because the printer handles them in stream order.
  void escChangeIntoUserSettingMode();
  void escEndUserSettingModeSession();
  os::Result<void> escChangeMemorySwitchData(const std::string& data);
  void escTransmitMemorySwitchSettingA(int64_t a);
  os::Result<void> escSetCustomizedSettingValuesData(const std::string& data);
  void escTransmitCustomizedSettingValuesA(int64_t a);
  void escCopyUserDefinedPageWithFontNumber(int64_t font, int64_t d1, int64_t d2);
  os::Result<void> escDefineColumnFormatDataForCharacterCodePageY(int64_t y, int64_t c1, int64_t c2,
                                                                  const std::string& data);
  os::Result<void> escDefineRasterFormatDataForCharacterrCodePageX(int64_t x, int64_t c1, int64_t c2,
                                                                   const std::string& data);
  void escDeleteDataForChracterCodePageC1(int64_t c1, int64_t c2);
  os::Result<void> escSetConfigurationItemForSerialInterfaceA(int64_t a, const std::string& data);
  void escTransmitConfigurationItemForSerialInterfacePL(int64_t pl, int64_t ph, int64_t a);
  os::Result<void> escSetConfigurationItemForBluetoothInterfaceA(int64_t a, const std::string& data);
  void escTransmitConfigurationItemForBluetoothInterfaceA(int64_t a);
  void escDeletePaperLayout();
  void escSetPaperLayoutP(int64_t p, int64_t sa, int64_t sb, int64_t sc, int64_t sd, int64_t se, int64_t sf, int64_t sg,
                          int64_t sh);
  void escTransmitPaperLayoutInformation(int64_t n);
  // Settings live in two places: the work area in use now and the storage area that keeps them. A
  // change to the work area has to be saved to outlast a restart.
  void escSaveSettingValuesFromWorkAreaIntoStorageAreaFN(int64_t fn, int64_t m);
  void escLoadSettingValuesStoredInStorageAreaToWorkAreaFN(int64_t fn, int64_t m);
  void escSelectSettingValuesLoadedToWorkAreaAfterInitializationProcessFN(int64_t fn, int64_t m);
  void escSelectCounterPrintModeWithDigits(int64_t digits, int64_t justification);
  void escSelectCounterModeA_MinimumValue(int64_t minimum, int64_t maximum, int64_t countingMode, int64_t repetition);
  // The counter is a two-byte value, so 70000 becomes 4464 (70000 - 65536). Choose the counting
  // mode and digits before the first escPrintCounter.
  void escSetCounter(int64_t n);
  // Mode B writes its values as decimal digits between semicolons.
  void escSelectCounterModeB_SA(int64_t sa, int64_t sb, int64_t sn, int64_t sr, int64_t sc);
  void escPrintCounter();
  void escPaperLayoutSettingP(int64_t p, int64_t sm, int64_t sa, int64_t sb, int64_t sc, int64_t sd, int64_t se,
                              int64_t sf);
  void escPaperLayoutInformationTransmissionN(int64_t n);
  void escTransmitPositioningInformationM(int64_t m);
  void escFeedPaperToLabelPeelingPositionM(int64_t m);
  void escFeedPaperToCuttingPositionM(int64_t m);
  void escFeedPaperToPrintStartingPositionM(int64_t m);
  void escPaperLayoutErrorSpecialMarginSettingP(int64_t p, int64_t sn);

 private:
  // A template of numbers and fixed tokens: cannot fail.
  void fixed(const std::string& command, const DataDict& data = {}) { (void)sendDataWithCMD(command, data); }
  // Static, so it cannot touch the queue: a caller can check its text here first and return the
  // error with nothing yet appended. The flag concerns NUL only; characters outside ASCII are a
  // separate matter.
  static os::Result<std::string> asciiData(const std::string& text, bool allowNul);

  // Null until initCMDQueue or setCmdQueue provides a queue. It is shared with whoever obtained it
  // through cmdQueue or passed it in, and nothing here locks it.
  std::shared_ptr<Queue> cmdQueue_;
};
