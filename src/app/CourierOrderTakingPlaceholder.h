#pragma once
// The order-taking screen as this build has it: the courier module's own order-taking screen belongs
// to a later part of the app. Until it is registered, this clearly titled stand-in is registered
// under its class name, so a login still ends on a screen that says who is signed in.
#include <string>

#include "os/ui/Label.h"
#include "os/ui/ViewController.h"

class CourierOrderTakingPlaceholder : public os::ui::ViewController {
 public:
  static constexpr const char* kModuleClassName = "QZCTakingOrderViewController";
  static constexpr const char* kTitle = "接单";
  static constexpr const char* kNotice = "接单首页将在后续版本提供";

  // Registers the stand-in under the module's class name unless the module registered its own.
  static void registerUnlessPresent();

  void viewDidLoad() override;
  std::string className() const override { return kModuleClassName; }
};
