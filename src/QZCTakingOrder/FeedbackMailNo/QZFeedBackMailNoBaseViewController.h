#pragma once
// The base of the waybill-return pages (paper, electronic, and the chooser between them): the order
// whose number is being returned, the factory that picks the page for a method, and the back that
// leaves every waybill-return page of the stack together. Main thread only.
#include <memory>

#include "QZCTakingOrder/FeedbackMailNo/QZLocalConfiguration.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZFeedBackMailNoBaseViewController : public QZCInternalBaseNavigationViewController {
 public:
  std::shared_ptr<QZOrder> orderInfo() const { return orderInfo_; }
  void setOrderInfo(std::shared_ptr<QZOrder> order) { orderInfo_ = std::move(order); }

  // 2: a new paper page, 3: a new electronic page, anything else: a new chooser.
  static std::shared_ptr<QZFeedBackMailNoBaseViewController> feedbackMailNoViewWithType(QZTakingPackageMethod method);
  // The same for the stored favourite.
  static std::shared_ptr<QZFeedBackMailNoBaseViewController> feedbackMailNoView();

  // Back to the nearest page below that is not a waybill-return page (the root is never examined);
  // one level when there is none.
  void back() override;

 private:
  std::shared_ptr<QZOrder> orderInfo_;
};

// The page that prints an electronic waybill on a label printer. Reached only while label printing is
// offered, which this build does not do: it stands here with its order and its title.
class QZFeedBackMailNoWithBillwayViewController : public QZFeedBackMailNoBaseViewController {
 public:
  static constexpr const char* kTitle = "打印电子面单";
  void viewDidLoad() override;
};

// The chooser between the paper and the electronic waybill, one half each.
class QZFeedBackMailMethodSelectionViewController : public QZFeedBackMailNoBaseViewController {
 public:
  static constexpr const char* kTitle = "选择回传运单方式";
  QZFeedBackMailMethodSelectionViewController();

  std::shared_ptr<os::ui::View> manualFeadBackSelectionView() const { return manual_; }
  std::shared_ptr<os::ui::View> billWayFeadBackSelectionView() const { return billway_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void setUIStyle();
  void onManualSelectionButtonClick();
  void onBillwaySelectionButtonClick();

 private:
  std::shared_ptr<os::ui::View> selectionMethodView(const std::string& title, const std::vector<std::string>& details,
                                                    const os::ui::Color& background, void (QZFeedBackMailMethodSelectionViewController::*action)());
  void layOutHalves();

  std::shared_ptr<os::ui::View> manual_, billway_, divider_;
};
