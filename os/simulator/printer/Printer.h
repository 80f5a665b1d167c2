#pragma once
// The simulated "KM-300BU" Bluetooth label printer: its services on the simulated radio, its paper
// and cover, and an interpreter of the command stream it receives: TSPL (DOWNLOAD of data files and
// programs, RUN of a stored program, SIZE, GAP, CLS, TEXT, BLOCK, BARCODE, QRCODE, BITMAP, BAR, BOX, PRINT,
// ESC ! ?), ZPL (^XA..^XZ with fields, fonts, boxes, Code 128/39, QR and ~DG compressed-hex graphics)
// and ESC/POS (ESC @, text, GS ( k QR, GS k bar codes, GS v 0 rasters). Each printed label is drawn at
// 8 dots/mm into a PNG in the output folder and announced as "label: PATH" on standard output; the
// pictures are numbered on from the highest "label-NNNN.png" already there, so no label replaces
// another (an earlier run's included).
//
// It holds our own label program "HL.BAS" (docs/bluetooth.md): a TSPL layout of the fourteen waybill
// values, each stored by the phone as a data file "&NAME" before RUN "HL.BAS".
//
// An unfinished job (bytes of a command still missing) is dropped when the link goes down; unknown
// commands are logged. Main thread (the radio's callbacks).
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/bluetooth/Simulation.h"

namespace os::simulator::printer {

class LabelCanvas;

class Printer : public os::bluetooth::sim::Device, public std::enable_shared_from_this<Printer> {
 public:
  static constexpr const char* kName = "KM-300BU";
  static constexpr const char* kDataService = "49535343-FE7D-4AE5-8FA9-9FAFD205E455";
  static constexpr const char* kWriteCharacteristic = "49535343-8841-43F4-A8D4-ECBE34729BB3";
  static constexpr const char* kNotifyCharacteristic = "49535343-1E4D-4BD9-BA61-23C647249616";

  // `stateDir` keeps the printer's identifier across runs; labels go to `outputDir`.
  Printer(std::filesystem::path stateDir, std::filesystem::path outputDir);
  ~Printer() override;

  os::bluetooth::sim::DeviceDescription description() const override;
  void deviceDidConnect() override;
  void deviceDidDisconnect() override;
  void deviceDidReceiveWrite(const std::string& characteristic, const std::string& bytes) override;

  const std::string& identifier() const { return identifier_; }
  void setName(std::string name) { name_ = std::move(name); }
  void setRSSI(int rssi) { rssi_ = rssi; }
  void setAdvertisingInterval(double seconds) { advertisingInterval_ = seconds; }

  // Paper and cover: the status query answers 0x00 ready, 0x04 no paper, 0x41 cover open.
  void setPaperOut(bool out) { paperOut_ = out; }
  void setCoverOpen(bool open) { coverOpen_ = open; }
  bool paperOut() const { return paperOut_; }
  bool coverOpen() const { return coverOpen_; }
  // The other bits of the status byte, set together with paper and cover in the answer.
  enum Fault : uint8_t {
    kHeadOpen = 0x01,
    kPaperJam = 0x02,
    kRibbonOut = 0x08,
    kPaused = 0x10,
    kPrinting = 0x20,
    kError = 0x80,
  };
  void setFaults(uint8_t faults) {
    faults_ = static_cast<uint8_t>(faults & (kHeadOpen | kPaperJam | kRibbonOut | kPaused | kPrinting | kError));
  }
  uint8_t faults() const { return faults_; }
  // The answer to the status query: the faults, 0x04 without paper, 0x41 with the cover open.
  uint8_t statusByte() const;

  // The label pictures in the output folder ("label-NNNN.png"), an earlier run's among them.
  size_t labelsInFolder() const;
  // Labels printed so far (PNG paths), commands it did not know, files stored by DOWNLOAD.
  const std::vector<std::filesystem::path>& labels() const { return labels_; }
  const std::vector<std::string>& unknownCommands() const { return unknown_; }
  // Texts drawn on labels so far (UTF-8), in the order they were drawn.
  const std::vector<std::string>& texts() const { return texts_; }
  const std::map<std::string, std::string>& files() const { return files_; }
  // Called for every printed label (after its PNG is written).
  void setLabelHandler(std::function<void(const std::filesystem::path&)> handler) { onLabel_ = std::move(handler); }
  // Bytes received and not yet interpreted (an unfinished command).
  size_t pendingBytes() const { return stream_.size(); }

  // The stored waybill program.
  static const char* waybillProgram();

  // Interprets bytes as if received (tests of the interpreter without a link).
  void receive(const std::string& bytes);

 private:
  void interpret();
  // TSPL: one command at the start of `stream_`; false when it is incomplete.
  bool tsplCommand();
  void tsplLine(const std::string& line, const std::map<std::string, std::string>* vars);
  void runProgram(const std::string& name);
  bool zplFormat();
  bool escposCommand();
  bool escposText();
  void endReceipt();
  void answerStatus();
  void printLabel(int copies);
  void ensureCanvas();
  std::string label_path();

  std::string identifier_;
  std::string name_ = kName;
  int rssi_ = -60;
  double advertisingInterval_ = 0.5;
  bool paperOut_ = false;
  bool coverOpen_ = false;
  uint8_t faults_ = 0;
  std::filesystem::path outputDir_;
  std::string stream_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> graphics_;  // ZPL ~DG images: name -> raster
  std::map<std::string, int> graphicsBytesPerRow_;
  std::vector<std::filesystem::path> labels_;
  std::vector<std::string> unknown_;
  std::vector<std::string> texts_;
  std::function<void(const std::filesystem::path&)> onLabel_;
  int widthDots_ = 76 * 8, heightDots_ = 130 * 8;
  // ESC/POS: the receipt being drawn, its pen and symbol settings.
  int escY_ = 0;
  int escBarHeight_ = 80, escBarWidth_ = 2, escQRModule_ = 4;
  std::string escQRData_;
  bool escInPage_ = false;
  std::unique_ptr<LabelCanvas> canvas_;
  long labelNumber_ = 0;         // the number of the latest label's name
  bool labelNumberRead_ = false;  // the folder's highest number was read
};

}  // namespace os::simulator::printer
