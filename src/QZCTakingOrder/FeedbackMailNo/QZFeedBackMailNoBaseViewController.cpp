#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"

#include "QZCTakingOrder/FeedbackMailNo/QZSendBackMailNumberViewController.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Layer.h"
#include "os/ui/NavigationController.h"
#include "ui/QZDottedLineView.h"
#include "ui/QZStyle.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXLabelCategory.h"

using namespace os::ui;

std::shared_ptr<QZFeedBackMailNoBaseViewController> QZFeedBackMailNoBaseViewController::feedbackMailNoViewWithType(
    QZTakingPackageMethod method) {
  if (method == QZTakingPackageMethodPaper) return std::make_shared<QZSendBackMailNumberViewController>();
  if (method == QZTakingPackageMethodElectronic) return std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  return std::make_shared<QZFeedBackMailMethodSelectionViewController>();
}

std::shared_ptr<QZFeedBackMailNoBaseViewController> QZFeedBackMailNoBaseViewController::feedbackMailNoView() {
  return feedbackMailNoViewWithType(QZLocalConfiguration::sharedInstance().favoriteTakingPackageType());
}

void QZFeedBackMailNoBaseViewController::back() {
  auto nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  if (stack.size() >= 3) {
    for (size_t i = stack.size() - 2; i >= 1; --i) {
      if (!std::dynamic_pointer_cast<QZFeedBackMailNoBaseViewController>(stack[i])) {
        nav->popToViewController(stack[i], true);
        return;
      }
    }
  }
  nav->popViewControllerAnimated(true);
}

// ------------------------------------------------------------------------------------ electronic

void QZFeedBackMailNoWithBillwayViewController::viewDidLoad() {
  QZFeedBackMailNoBaseViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  QZLocalConfiguration::sharedInstance().setFavoriteTakingPackageType(QZTakingPackageMethodElectronic);
}

// ------------------------------------------------------------------------------------ chooser

QZFeedBackMailMethodSelectionViewController::QZFeedBackMailMethodSelectionViewController() {
  setTitle(std::string(kTitle));
  setHidesBottomBarWhenPushed(true);
}

void QZFeedBackMailMethodSelectionViewController::viewDidLoad() {
  QZFeedBackMailNoBaseViewController::viewDidLoad();
  view()->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  setEdgesForExtendedLayout(RectEdge::none);
  setUIStyle();
}

std::shared_ptr<View> QZFeedBackMailMethodSelectionViewController::selectionMethodView(
    const std::string& title, const std::vector<std::string>& details, const Color& background,
    void (QZFeedBackMailMethodSelectionViewController::*action)()) {
  auto half = std::make_shared<View>();
  half->setBackgroundColor(background);
  auto block = std::make_shared<View>(Rect(0, 0, 0, 185));
  block->setBackgroundColor(Color::clear());
  block->setTag(1);
  half->addSubview(block);
  auto titleLabel = qz_commonOneLineLabelWithFont(32, qzx_colorWithRGB(0xFFFFFF));
  titleLabel->setTextAlignment(TextAlignment::center);
  titleLabel->setText(title);
  titleLabel->setTag(10);
  block->addSubview(titleLabel);
  for (size_t i = 0; i < details.size(); ++i) {
    auto line = qz_commonOneLineLabelWithFont(13, qzx_colorWithRGB(0xFFFFFF));
    line->setTextAlignment(TextAlignment::center);
    line->setText(details[i]);
    line->setTag(11 + static_cast<long>(i));
    block->addSubview(line);
  }
  auto button = std::make_shared<Button>();
  button->setTitle("选择" + title, ControlState::normal);
  button->setTitleColor(qzx_colorWithRGB(0x1A87F6), ControlState::normal);
  button->setBackgroundColor(Color::white());
  button->layer().setCornerRadius(25);
  button->setTag(20);
  auto weak = weak_from_this_as<QZFeedBackMailMethodSelectionViewController>();
  button->addTarget(this, [weak, action](Control&) {
    if (auto self = weak.lock()) ((*self).*action)();
  }, ControlEvent::touchUpInside);
  block->addSubview(button);
  return half;
}

void QZFeedBackMailMethodSelectionViewController::setUIStyle() {
  manual_ = selectionMethodView("普通面单", {"纸质面单", "手动填写信息", "输入单号或者扫码回传单号"}, qzx_colorWithRGB(0x2E7DE3),
                                &QZFeedBackMailMethodSelectionViewController::onManualSelectionButtonClick);
  billway_ = selectionMethodView("电子面单", {"通过蓝牙打印机打印", "免手写", "自动回传单号"}, qzx_colorWithRGB(0x1A87F6),
                                 &QZFeedBackMailMethodSelectionViewController::onBillwaySelectionButtonClick);
  divider_ = std::make_shared<QZDottedLineView>();
  view()->addSubview(manual_);
  view()->addSubview(billway_);
  view()->addSubview(divider_);
  layOutHalves();
}

// Each half takes half of the view; its 185-point block is centred in it.
void QZFeedBackMailMethodSelectionViewController::layOutHalves() {
  if (!manual_) return;
  Rect b = view()->bounds();
  double h = b.height() / 2;
  manual_->setFrame(Rect(0, 0, b.width(), h));
  billway_->setFrame(Rect(0, h, b.width(), b.height() - h));
  divider_->setFrame(Rect(0, h - 0.5, b.width(), 1));
  for (const auto& half : {manual_, billway_}) {
    auto block = half->viewWithTag(1);
    double w = half->bounds().width();
    block->setFrame(Rect(0, (half->bounds().height() - 185) / 2, w, 185));
    block->viewWithTag(10)->setFrame(Rect(0, 0, w, 45));
    for (long i = 0; i < 3; ++i) block->viewWithTag(11 + i)->setFrame(Rect(0, 45 + 12.5 + 15 * i, w, 15));
    block->viewWithTag(20)->setFrame(Rect((w - 198) / 2, 185 - 50, 198, 50));
  }
}

void QZFeedBackMailMethodSelectionViewController::viewDidLayoutSubviews() {
  QZFeedBackMailNoBaseViewController::viewDidLayoutSubviews();
  layOutHalves();
}

void QZFeedBackMailMethodSelectionViewController::onManualSelectionButtonClick() {
  auto page = std::make_shared<QZSendBackMailNumberViewController>();
  page->setOrderInfo(orderInfo());
  if (auto nav = navigationController()) nav->pushViewController(page, false);
}

void QZFeedBackMailMethodSelectionViewController::onBillwaySelectionButtonClick() {
  auto page = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  page->setOrderInfo(orderInfo());
  if (auto nav = navigationController()) nav->pushViewController(page, false);
}
