#pragma once
// The page that tells a signed-in courier that the service is not offered in his city yet, with the
// server's announcement. Its refresh item registers again; once the city is opened the hand-over logs
// the courier in and the order-taking screen becomes the window's root. A refresh refused for want of a
// bound mobile opens the mobile binding page; once bound, the refresh goes again. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/UI/Base/DWKViewController.h"

class DWKCityNotOpenViewController : public DWKViewController {
 public:
  DWKCityNotOpenViewController();

  // Set by the opener before the page loads.
  const std::optional<std::string>& cityNotOpenText() const { return cityNotOpenText_; }
  void setCityNotOpenText(std::optional<std::string> text) { cityNotOpenText_ = std::move(text); }
  const std::optional<std::string>& cpCode() const { return cpCode_; }
  void setCpCode(std::optional<std::string> code) { cpCode_ = std::move(code); }

  void viewDidLoad() override;
  // Asks the server again (registration with the company and the stored account id).
  void refreshCityOpenStatus();

  std::shared_ptr<os::ui::ImageView> imageView();
  std::shared_ptr<os::ui::Label> descriptionLab();
  std::shared_ptr<DWKAuthService> xqAuthService() const { return xqAuthService_; }
  std::string className() const override { return "DWKCityNotOpenViewController"; }

 private:
  std::optional<std::string> cityNotOpenText_, cpCode_;
  std::shared_ptr<os::ui::ImageView> imageView_;
  std::shared_ptr<os::ui::Label> descriptionLab_;
  std::shared_ptr<DWKAuthService> xqAuthService_;
};
