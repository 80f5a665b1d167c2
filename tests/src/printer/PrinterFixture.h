#pragma once
// A simulated "KM-300BU" on the radio, the link reset, a manual clock; helpers to find and connect it.
#include <gtest/gtest.h>

#include <memory>

#include "os/bluetooth/Simulation.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "printer/PTDispatchLog.h"
#include "printer/PTDispatcher.h"
#include "tests/support/TestSupport.h"
#include "os/simulator/printer/Printer.h"

class PrinterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    manualClock_ = os::useManualClock(os::Date(1.8e9));
    os::bluetooth::sim::Radio::shared().reset();
    PTDispatcher::share().reset();
    PTDispatchLog::share().reset();
    printer_ = std::make_shared<os::simulator::printer::Printer>(testsupport::freshDir("printer-state"),
                                                  testsupport::freshDir("printer-labels"));
    os::bluetooth::sim::Radio::shared().addDevice(printer_);
  }
  void TearDown() override {
    PTDispatcher::share().reset();
    os::bluetooth::sim::Radio::shared().reset();
    os::RunLoop::main().reset();
  }
  void advance(double seconds) { os::RunLoop::main().advance(seconds); }
  // The clock jumps with no timer run, as on a main thread too busy to turn its loop.
  void jump(double seconds) { manualClock_->set(os::Date::now().addingTimeInterval(seconds)); }
  const std::string& id() const { return printer_->identifier(); }
  std::shared_ptr<os::ManualClock> manualClock_;
  os::bluetooth::sim::Radio& radio() { return os::bluetooth::sim::Radio::shared(); }

  // Scans, connects the printer and waits until its write characteristic is found.
  os::bluetooth::PeripheralRef connect() {
    os::bluetooth::PeripheralRef found;
    PTDispatcher::share().scanBluetooth([&](const os::bluetooth::PeripheralRef& p, const os::Value&, int) { found = p; });
    advance(1);
    EXPECT_TRUE(found);
    bool canSend = false;
    PTDispatcher::share().connectBluetooth(found, nullptr, nullptr, [&](auto) { canSend = true; });
    advance(1);
    EXPECT_TRUE(canSend);
    EXPECT_EQ(PTDispatcher::share().currentDispatchMode(), PTDispatcherLinkModeBLE);
    return found;
  }

  std::shared_ptr<os::simulator::printer::Printer> printer_;
};
