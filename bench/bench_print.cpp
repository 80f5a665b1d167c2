// A waybill label and a 4 KB ZPL label over the simulated Bluetooth link at three byte rates: from the
// print call to its completion, against the same slices written straight through os/bluetooth (one
// write with response after another) to the same simulated printer; the floor is bytes / rate +
// slices x acknowledgement latency. Real clock.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/Compare.h"
#include "os/bluetooth/Simulation.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Image.h"
#include "printer/PTBitmap.h"
#include "printer/PTBluetooth.h"
#include "printer/PTCommandVenDrel.h"
#include "printer/PTCommandZPL.h"
#include "printer/PTDispatcher.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZProfileBluetoothPrinterViewController.h"
#include "os/simulator/printer/Printer.h"

namespace {

// Seconds per acknowledgement. The simulated link and the computed floor both use it, so the two
// stay comparable.
constexpr double kLatency = 0.01;

// Writes slices one after another, each after the previous acknowledgement, as a plain central would.
class StraightWriter : public os::bluetooth::PeripheralDelegate {
 public:
  std::vector<std::string> slices;
  size_t next = 0;
  os::bluetooth::CharacteristicRef characteristic;
  // Needs at least one slice, which slicesOf provides even for empty data. It does not clear done,
  // so a writer serves one run.
  void start(os::bluetooth::Peripheral& p) {
    next = 0;
    p.writeValueWithResponse(slices[next++], characteristic);
  }
  void peripheralDidWriteValueForCharacteristic(os::bluetooth::Peripheral& p, const os::bluetooth::CharacteristicRef&,
                                                const os::ErrorRef&) override {
    // Each acknowledgement sends the next slice: with three slices, start sends the first, two
    // acknowledgements send the others, and the third sets done.
    if (next < slices.size()) p.writeValueWithResponse(slices[next++], characteristic);
    else done = true;
  }
  bool done = false;
};

// A simulated printer, connected through the project's dispatcher when the constructor returns.
// Both sides of a benchmark then print over this one link.
struct Bench {
  std::shared_ptr<os::simulator::printer::Printer> device;
  os::bluetooth::PeripheralRef peripheral;
  bool ready = false;

  explicit Bench(double rate) {
    os::setClock(nullptr);
    auto dir = std::filesystem::temp_directory_path() / "bench-print";
    // The directory name is fixed, so the state and labels of an earlier run are removed first.
    // The radio and the dispatcher are shared objects and are reset for the same reason, before
    // the new device is added.
    std::filesystem::remove_all(dir);
    os::bluetooth::sim::Radio::shared().reset();
    PTDispatcher::share().reset();
    device = std::make_shared<os::simulator::printer::Printer>(dir / "state", dir / "labels");
    device->setAdvertisingInterval(0.02);
    os::bluetooth::sim::Radio::shared().addDevice(device);
    os::bluetooth::sim::Radio::shared().setLinkFigures(
        device->identifier(), {.mtu = 185, .bytesPerSecond = rate, .acknowledgementLatency = kLatency, .notifyDelay = 0.005,
                               .connectLatency = 0.01});
    // Connecting needs the peripheral that the scan reports, so the run loop is turned until it
    // appears, and again until the connection is ready.
    PTDispatcher::share().scanBluetooth([this](const os::bluetooth::PeripheralRef& p, const os::Value&, int) { peripheral = p; });
    os::RunLoop::main().waitUntil([&] { return peripheral != nullptr; }, 10);
    PTDispatcher::share().connectBluetooth(peripheral, nullptr, nullptr, [this](auto) { ready = true; });
    os::RunLoop::main().waitUntil([&] { return ready; }, 10);
  }

  // Cuts data into pieces of at most 127 bytes: 127 bytes give one slice, 128 give 127 + 1, and
  // 300 give 127, 127 and 46. The early return also turns empty data into one empty slice, where
  // the loop would give none.
  static std::vector<std::string> slicesOf(const std::string& bytes) {
    std::vector<std::string> out;
    if (bytes.size() <= 126) return {bytes};
    for (size_t at = 0; at < bytes.size(); at += 127) out.push_back(bytes.substr(at, 127));
    return out;
  }

  void straight(const std::string& bytes) {
    auto writer = std::make_shared<StraightWriter>();
    writer->slices = slicesOf(bytes);
    for (const auto& s : peripheral->services())
      for (const auto& c : s->characteristics)
        if (os::bluetooth::uuidEqual(c->uuid, PTBluetooth::kWriteCharacteristic)) writer->characteristic = c;
    // Acknowledgements go to the peripheral's delegate, so the writer takes that place for the
    // run. The former delegate must be put back afterwards, because the project's next print in
    // the alternating loop relies on it.
    auto link = peripheral->delegate();
    peripheral->setDelegate(writer);
    writer->start(*peripheral);
    os::RunLoop::main().waitUntil([&] { return writer->done; }, 60);
    peripheral->setDelegate(link);
  }
};

std::string zplLabel() {
  // A 4 KB ZPL label: fields, a Code 128, a QR code and a graphic of stripes sent as compressed hex.
  std::vector<uint8_t> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 240; ++x) {
      // Diagonal stripes, five black values out of eleven: in row 0, x = 0 gives 0 (black), x = 1
      // gives 7 (white) and x = 2 gives 14 % 11 = 3 (black).
      uint8_t v = ((x * 7 + y * 3) % 11 < 5) ? 0 : 255;
      px.insert(px.end(), {v, v, v, 255});
    }
  auto image = os::ui::Image::withPixels(240, 64, px);
  auto& z = PTCommandZPL::share();
  // The command object is shared, so the label starts from a fresh queue. The graphic is stored
  // first, because the recall further down names it by the same device, name and extension.
  z.initCMDQueue();
  (void)z.zplDownloadGraphicsWithStoreDevice("R", "LOGO", "GRF", 240, *PTBitmap::share().generateMonoBitmapDefault(*image, 16));
  z.zplFormatStart();
  z.zplFieldOriginWithXAxis(20, 20, -1);
  (void)z.zplBarcodeCode128WithOrientation("N", 80, "N", "N", "N", std::nullopt);
  (void)z.zplFieldData("889057940352");
  z.zplFieldOriginWithXAxis(20, 140, -1);
  (void)z.zplBarcodeQRcodeWithOrientation("N", 2, 5, "M");
  (void)z.zplFieldData("QA,https://example.com/download");
  z.zplFieldOriginWithXAxis(300, 140, -1);
  (void)z.zplRecallGraphicWithSourceDevice("R", "LOGO", "GRF", 1, 1);
  z.zplFieldSeparator();
  z.zplFormatEnd();
  std::string data = z.generateCMDData();
  // The queue is dropped only after its bytes are in data, so nothing of this label stays in the
  // shared object.
  z.setCmdQueue(nullptr);
  return data;
}

void report(benchmark::State& state, size_t bytes, double rate) {
  // Only the length decides the slice count, so filler bytes do. For 4000 bytes at 4000 bytes a
  // second there are 32 slices, and the floor is 1 s + 32 x 0.01 s = 1,320,000 microseconds; at
  // 64000 it is 382,500, mostly acknowledgements.
  size_t slices = Bench::slicesOf(std::string(bytes, 'x')).size();
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["floor_us"] = (static_cast<double>(bytes) / rate + static_cast<double>(slices) * kLatency) * 1e6;
}

void WaybillLabel(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  Bench b(rate);
  auto record = QZProfileBluetoothPrinterViewController::sampleWaybill();
  // The baseline's bytes are built once, before the timed loop, from the same record the project
  // prints. The project's side starts from the record itself.
  auto job = *PTCommandVenDrel().getLabelWithVenDrelTemplate(QZBLEPrinterAdaptor::labelOf(record));
  // The default wall clock is what fits here: the time goes in waiting for the link, which
  // processor time would not count.
  bench::interleave(
      state,
      [&] {
        bool done = false;
        QZBLEPrinterAdaptor::sharedInstance().printWaybillData(record, [&](os::Result<void>) { done = true; });
        os::RunLoop::main().waitUntil([&] { return done; }, 60);
      },
      [&] { b.straight(job); });
  report(state, job.size(), rate);
}

void ZplLabel(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  Bench b(rate);
  const std::string label = zplLabel();
  bench::interleave(
      state,
      [&] {
        bool done = false;
        // Both sides get the same finished bytes here, so the ratio compares only the ways of
        // sending them.
        PTDispatcher::share().sendData(label, [&](os::Result<void>) { done = true; }, nullptr);
        os::RunLoop::main().waitUntil([&] { return done; }, 60);
      },
      [&] { b.straight(label); });
  report(state, label.size(), rate);
}

}  // namespace

BENCHMARK(WaybillLabel)->Arg(4000)->Arg(16000)->Arg(64000)->Iterations(12)->Unit(benchmark::kMillisecond);
// The rounds are few because the link runs in real time: a 4000-byte label at the slowest rate
// takes at least 1.32 s a side, so eight rounds of both sides last about 21 s.
BENCHMARK(ZplLabel)->Arg(4000)->Arg(16000)->Arg(64000)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
