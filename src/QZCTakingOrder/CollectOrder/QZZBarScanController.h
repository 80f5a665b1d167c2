#pragma once
// The waybill-number step reached from the pick-up page once the package is taken. This build has its
// least form: the page opens with the order it was given and the page to return to after the number
// has been sent; scanning and the number's entry belong to the waybill screens. Main thread only.
#include <memory>
#include <optional>

#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/ui/Label.h"
#include "ui/QZInternalBaseViewController.h"

class QZZBarScanController : public QZInternalBaseViewController {
 public:
  static constexpr const char* kTitle = "回传运单号";
  static constexpr const char* kPageName = "Page_QZDTakingSDK_scan";

  const std::shared_ptr<QZOrder>& orderInfo() const { return orderInfo_; }
  void setOrderInfo(std::shared_ptr<QZOrder> order) { orderInfo_ = std::move(order); }
  // 1: the paper waybill page follows the scan.
  int showType() const { return showType_; }
  void setShowType(int type) { showType_ = type; }
  // The page the waybill step returns to when it is done: the pick-up page that is already open. Held
  // weakly: the step never keeps that page alive nor makes a new one.
  std::shared_ptr<os::ui::ViewController> backMailNumberPagePopToViewController() const { return back_.lock(); }
  void setBackMailNumberPagePopToViewController(std::weak_ptr<os::ui::ViewController> page) { back_ = std::move(page); }

  std::shared_ptr<os::ui::Label> orderLabel() const { return orderLabel_; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  std::shared_ptr<QZOrder> orderInfo_;
  int showType_ = 0;
  std::weak_ptr<os::ui::ViewController> back_;
  std::shared_ptr<os::ui::Label> orderLabel_;
};
