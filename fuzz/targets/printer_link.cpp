// The printer link's replies: a label printer on the simulated radio that answers each write with the
// next piece of the input (a length byte, then that many bytes; a length of 255 drops the link, 254
// answers nothing), while the app sends a paper query that waits for a reply, a label job and a job
// with a disconnect callback. Every send ends exactly once, whatever the printer says or does, and
// the paper answer reads as one of its four states (a fault among them).
// Links: courier_printer
#include <memory>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "os/bluetooth/Simulation.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "printer/PTBluetooth.h"
#include "printer/PTDispatcher.h"
#include "printer/QZBLEPrinterAdaptor.h"

namespace {

constexpr const char* kIdentifier = "6E400001-B5A3-F393-E0A9-E50E24DCCA9E";

class ScriptedPrinter : public os::bluetooth::sim::Device {
 public:
  explicit ScriptedPrinter(std::string_view script) : script_(script) {}
  os::bluetooth::sim::DeviceDescription description() const override {
    return {QZBLEPrinterAdaptor::kPrinterName,
            kIdentifier,
            {{PTBluetooth::kDataService,
              {{PTBluetooth::kWriteCharacteristic, true, false}, {PTBluetooth::kNotifyCharacteristic, false, true}}}},
            -50,
            0.2};
  }
  void deviceDidReceiveWrite(const std::string&, const std::string&) override {
    if (script_.empty()) return;
    auto length = static_cast<unsigned char>(script_[0]);
    script_.remove_prefix(1);
    auto& radio = os::bluetooth::sim::Radio::shared();
    if (length == 255) {
      os::RunLoop::main().async([] { os::bluetooth::sim::Radio::shared().dropLink(kIdentifier); });
      return;
    }
    if (length == 254) return;
    std::string answer(script_.substr(0, length));
    script_.remove_prefix(answer.size());
    radio.notify(kIdentifier, PTBluetooth::kNotifyCharacteristic, answer);
  }

 private:
  std::string_view script_;
};

}  // namespace

FUZZ_TARGET(printer_link) {
  static bool clock = (os::useManualClock(os::Date(1.8e9)), true);
  (void)clock;
  auto& radio = os::bluetooth::sim::Radio::shared();
  radio.reset();
  PTDispatcher::share().reset();
  std::string script(input);
  auto printer = std::make_shared<ScriptedPrinter>(script);
  radio.addDevice(printer);

  os::bluetooth::PeripheralRef found;
  PTDispatcher::share().scanBluetooth([&](const os::bluetooth::PeripheralRef& p, const os::Value&, int) { found = p; });
  os::RunLoop::main().advance(1);
  PTDispatcher::share().stopScanBluetooth();
  if (found) {
    PTDispatcher::share().connectBluetooth(found, nullptr, nullptr, [](auto) {});
    os::RunLoop::main().advance(1);
  }

  int paperCalls = 0, jobCalls = 0, guardedCalls = 0, queuedCalls = 0;
  PTDispatcher::share().sendData(std::string("\x1b!?", 3), [&](os::Result<std::string> reply) {
    ++paperCalls;
    if (reply) {
      auto status = QZBLEPrinterAdaptor::decodePaperStatus(*reply);
      FUZZ_CHECK(status == QZBLEPrinterPaperStatusReady || status == QZBLEPrinterPaperStatusNoPaper ||
                 status == QZBLEPrinterPaperStatusCoverOpen || status == QZBLEPrinterPaperStatusFault);
    } else {
      FUZZ_CHECK(reply.error() != nullptr);
    }
  });
  os::RunLoop::main().advance(6);
  PTDispatcher::share().sendData(std::string(300, 'L'), [&](os::Result<void>) { ++jobCalls; }, nullptr);
  os::RunLoop::main().advance(6);
  PTDispatcher::share().sendData(std::string(40, 'G'), [&](os::Result<void>) { ++guardedCalls; },
                                 [&] { ++guardedCalls; });
  // A second send while one runs is refused at once; the first goes on.
  PTDispatcher::share().sendDataQueue({"SIZE 76 mm,130 mm\r\n", "PRINT 1,1\r\n"}, [&](os::Result<void>) { ++queuedCalls; });
  os::RunLoop::main().advance(12);
  FUZZ_CHECK(paperCalls == 1);
  FUZZ_CHECK(jobCalls == 1);
  FUZZ_CHECK(guardedCalls == 1);
  FUZZ_CHECK(queuedCalls == 1);

  PTDispatcher::share().reset();
  radio.reset();
  os::RunLoop::main().reset();
}
