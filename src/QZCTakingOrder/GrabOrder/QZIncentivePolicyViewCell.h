#pragma once
// QZIncentivePolicyViewCell: a table cell showing an incentive-policy tip on a light yellow background
// with an arrow; a tap on the text, the arrow's row or the background opens the tip's detail page
// through the navigator (a module page: an https address opens in the module's web page, a name only
// when it is a registered page). Its content comes from the nib "QZIncentivePolicyViewCell"; make it
// with QZNibLoadCell::make<QZIncentivePolicyViewCell>(). No list uses it yet.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "ui/QZNibLoadView.h"
#include "ui/QZUrlNavigator.h"

class QZIncentivePolicyViewCell : public QZNibLoadCell {
 public:
  QZIncentivePolicyViewCell();

  // Outlets of the nib.
  std::weak_ptr<os::ui::View> bottomSplitLine;
  std::weak_ptr<os::ui::Label> incentiveMsgLabel;
  std::weak_ptr<os::ui::Button> showDetailButton;
  std::weak_ptr<os::ui::Button> cellBackground;

  const std::shared_ptr<QZUrlNavigator>& navigator() const { return navigator_; }
  void setNavigator(std::shared_ptr<QZUrlNavigator> navigator) { navigator_ = std::move(navigator); }
  const std::optional<std::string>& tipsUrl() const { return tipsUrl_; }
  void setTipsUrl(std::optional<std::string> url) { tipsUrl_ = std::move(url); }
  const std::optional<std::string>& tipsMessage() const { return tipsMessage_; }
  // Shows the text in the tip label.
  void setTipsMessage(std::optional<std::string> message);

  // Opens the detail page; nothing without a navigator.
  void showIncentiveDetail();

  void addtionalInitialization() override;
  void setUIStyle() override;

 private:
  std::shared_ptr<QZUrlNavigator> navigator_;
  std::optional<std::string> tipsUrl_;
  std::optional<std::string> tipsMessage_;
};
