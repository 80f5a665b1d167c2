#pragma once
// A bare test page for the payment-service sign-in calls: one button signs an authorisation request,
// lets the payment app authorise and exchanges the whole result text with the app login. It stores
// nothing and opens nothing; nothing in the app shows it. Main thread only.
#include <memory>

#include "os/ui/Button.h"
#include "os/ui/ViewController.h"
#include "shell/Business/Auth/DWKAuthService.h"

class ViewController : public os::ui::ViewController {
 public:
  void viewDidLoad() override;
  void test();

  std::shared_ptr<os::ui::Button> testButton() const { return testButton_; }
  std::shared_ptr<DWKAuthService> xqAuthService() const { return xqAuthService_; }
  std::string className() const override { return "ViewController"; }

 private:
  std::shared_ptr<DWKAuthService> xqAuthService_;
  std::shared_ptr<os::ui::Button> testButton_;
};
