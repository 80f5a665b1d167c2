#pragma once
// QZCLumoViewController: a page drawn by a script among the app's resources (route
// "lumopage?pageURL=<script name>&navTitle=<title>"). The script gets the route's query as its config.
// The page's bar is blue (0x0080FF) with a white title while it is on screen. A script name that is not
// a plain resource name, or names no script, shows the missing-page text; a script that fails leaves the
// page empty (the failure is logged with its line).
//
// Main thread only.
#include <filesystem>
#include <memory>
#include <optional>

#include "os/script/ScriptInstance.h"
#include "os/ui/Label.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZNavigationBarLook.h"

inline constexpr const char* kQZCLumoMissingPageText = "页面不存在";

class QZCLumoViewController : public QZInternalBaseViewController {
 public:
  QZCLumoViewController();
  ~QZCLumoViewController() override;

  void initWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& request) override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  std::shared_ptr<os::script::ScriptInstance> instance() const { return instance_; }
  os::ui::ViewRef lumoView() const { return lumoView_; }
  // The script file (absent when the route named none that exists).
  const std::optional<std::filesystem::path>& pageUrl() const { return pageUrl_; }
  const os::Value& params() const { return params_; }
  // The last render failure (nullptr while there is none).
  os::ErrorRef lastError() const { return lastError_; }

 private:
  std::shared_ptr<os::script::ScriptInstance> instance_;
  os::ui::ViewRef lumoView_;
  std::optional<std::filesystem::path> pageUrl_;
  os::Value params_ = os::Value::object();
  os::ErrorRef lastError_;
  std::shared_ptr<os::ui::Label> missingLabel_;
  QZNavigationBarLook savedBarLook_;

  void showMissingPage();
};
