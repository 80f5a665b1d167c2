// The scanner's result handling: decoded frames whose symbols carry any bytes (the input cut at each
// NUL into symbols, zbar's order), given to the scan page in both of its modes, frame after frame.
// The page hands on at most one result, valid UTF-8 text without control or invisible characters, and
// later frames change nothing.
// Links: courier_scan
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "os/camera/ReaderView.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UTF8.h"
#include "scan/QZZBarScanController.h"

namespace {

class Delegate : public QZZBarScanControllerDelegate {
 public:
  void didFind(const os::Value& result, QZZBarScanController&) override {
    ++found;
    const os::Value& text = os::valueForKey(result, kQZZBarScanResultKey);
    FUZZ_CHECK(text.is_string() && os::text::isValidUTF8(text.get<std::string>()));
    // Nothing that is no waybill number however it looks (control or invisible characters) goes on.
    FUZZ_CHECK(!QZZBarScanController::refusalOf(text.get<std::string>()));
  }
  int found = 0;
};

}  // namespace

FUZZ_TARGET(scan_result) {
  os::camera::SymbolSet symbols;
  for (auto piece : fuzz::pieces(input, '\0')) {
    os::camera::Symbol symbol;
    symbol.type = os::camera::SymbolType::qrcode;
    symbol.typeName = "QR-Code";
    symbol.data = std::string(piece);
    symbols.push_back(symbol);
  }
  auto text = QZZBarScanController::resultText(symbols);
  FUZZ_CHECK(!text || os::text::isValidUTF8(*text));
  auto reader = std::make_shared<os::camera::ReaderView>();
  for (long mode : {0L, 1L}) {
    auto page = std::make_shared<QZZBarScanController>();
    auto delegate = std::make_shared<Delegate>();
    page->setScanDelegate(delegate);
    page->setShowType(mode);
    page->readerViewDidReadSymbols(*reader, symbols, nullptr);
    page->readerViewDidReadSymbols(*reader, symbols, nullptr);
    FUZZ_CHECK(delegate->found <= (mode == 1 ? 0 : 1));
  }
  os::RunLoop::main().drain();
}
