#pragma once
// The module's widgets on the manual clock: a shown key window held by an application delegate (the
// window modal cards and HUD lookups use), every shared widget state reset before and after each test.
#include <gtest/gtest.h>

#include <memory>

#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/telephony/CallCenter.h"
#include "os/ui/Application.h"
#include "os/ui/Screen.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCHUD.h"
#include "ui/QZConfirmHint.h"
#include "ui/QZShowWindow.h"

namespace widgettest {

class TestAppDelegate : public os::ui::ApplicationDelegate {
 public:
  std::shared_ptr<os::ui::Window> window() const override { return window_; }
  std::shared_ptr<os::ui::Window> window_;
};

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    resetAll();
    delegate_ = std::make_shared<TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    root_ = std::make_shared<os::ui::ViewController>();
    window_ = os::ui::driver::show(root_);
    delegate_->window_ = window_;
    screen_ = root_->view();
    screen_->setBackgroundColor(os::ui::Color::white());
  }
  void TearDown() override {
    resetAll();
    os::ui::Screen::setMain(os::ui::Screen{});
  }
  static void resetAll() {
    QZShowWindow::reset();
    QZConfirmHint::sharedManager().reset();
    qz_HUDFeedback().reset();
    os::telephony::sim::reset();
    os::ui::driver::reset();
    os::RunLoop::main().reset();
  }
  static void advance(double seconds) { os::RunLoop::main().advance(seconds); }

  std::shared_ptr<TestAppDelegate> delegate_;
  std::shared_ptr<os::ui::ViewController> root_;
  std::shared_ptr<os::ui::Window> window_;
  os::ui::ViewRef screen_;
};

}  // namespace widgettest
