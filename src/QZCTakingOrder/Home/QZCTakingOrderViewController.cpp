/*
 * Runs the order home screen: a marquee strip and a two-tab bar above two child screens, with
 * message and profile buttons in the navigation bar. Creation starts the tip and announcement
 * queries, and loading the view builds the bars and children, picks the first tab and then
 * subscribes to pushes and message counts. Replies may come before the views exist or after the
 * screen has gone, so the callbacks hold the screen weakly and the updates check for their views.
 * Appearing and disappearing swap the look of the shared navigation bar in and out.
 */
#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCTakingOrder/GrabOrder/QZRewardTip.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderListViewController.h"
#include "QZCTakingOrder/Tutorial/QZCTakingOrderTutorialViewController.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXLog.h"
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/Format.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/Application.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "ui/QZCURLRoute.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZCModulePages.h"
#include "ui/QZWarningAlertView.h"
#include "ui/QZWebViewController.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"

using namespace os::ui;

namespace {

// Falls back to the system font of the same size when the named face is not installed.
Font regularFont(double size) { return Font::named("PingFang-SC-Regular", size).value_or(Font::systemFont(size)); }

// A field that is absent or holds something other than a string, such as a number, gives no value,
// so callers need no type check of their own.
std::optional<std::string> textOf(const os::Value& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The queries capture a weak reference to the screen, which can be had only once a shared pointer
// owns it; that is why they start here and not in the constructor.
std::shared_ptr<QZCTakingOrderViewController> QZCTakingOrderViewController::create() {
  auto screen = std::make_shared<QZCTakingOrderViewController>();
  // Both queries run once for each home screen object, before its view exists.
  screen->updateIncentivePolicy();
  screen->showPardoAnnounce();
  return screen;
}

QZCTakingOrderViewController::QZCTakingOrderViewController() : grabOrderService_(std::make_shared<QZCGrabOrderService>()) {
  setEdgesForExtendedLayout(RectEdge::none);
  setTitle(std::string(kTitle));
  if (auto tip = QZCCache::sharedCache().objectForKey<QZRewardTip>(std::string(kQZCRewardTipCacheKey))) {
    // Text and address are judged separately: a cached tip with an empty text shows the default
    // wording but keeps its link.
    awardTips_ = tip->rewardTip && !tip->rewardTip->empty() ? *tip->rewardTip : std::string(kDefaultAwardTips);
    awardTipsUrl_ = tip->rewardTipLink.value_or("");
  } else {
    awardTips_ = kDefaultAwardTips;
    awardTipsUrl_ = "";
  }
}

// ------------------------------------------------------------------------------------------- view

void QZCTakingOrderViewController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  // The view loads while the stack is being put on the window (the window loads a new root before it
  // adds it), so the tutorial waits until this screen has appeared there; a page presented from a
  // stack outside the window is never drawn and can never be closed.
  tutorialPending_ = !os::UserDefaults::standardUserDefaults().boolForKey(kShowQZCTakingOrderTutorialViewControllerOnce);
  view()->setBackgroundColor(Color::white());
  setUpNavigationBarItems();
  setUpSelectionView();
  setUpMarqueeView();
  setUpChildren();
  // Comes after the set-up steps because it colours the tab buttons, moves the selection line and
  // swaps the two children.
  setSelectionState(0);
  QZCPushService::sharedInstance().addMessageObserver(shared_from_this_as<QZCTakingOrderViewController>());
  auto weak = weakSelf();
  auto box = QZCMessageBoxManager::shareInstance();
  // The count is read from the manager once the reply is in; having no model counts as 0, which
  // hides the bubble. Later changes come through the observer added below.
  box->getAllMessageBoxInfoWithSuccessBlock([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto model = QZCMessageBoxManager::shareInstance()->messageBoxModel();
    self->updateMessageBoxBubbleLabel(model ? model->unreadAllMessageCount : 0);
  });
  box->addMessageBoxModelUpdateObserver(shared_from_this_as<QZCTakingOrderViewController>());
}

void QZCTakingOrderViewController::setUpNavigationBarItems() {
  if (auto back = backButton()) back->setImage(Image::named("arrow_back_white"), ControlState::normal);
  auto weak = weakSelf();
  // The buttons are registered without a target object, and the actions passed in lock the screen
  // themselves, so a press after the screen has gone does nothing.
  auto makeButton = [](const char* image, std::function<void()> action) {
    auto button = std::make_shared<Button>(Rect(0, 0, 25, 25), ButtonType::custom);
    button->setBackgroundColor(Color::clear());
    button->setImage(Image::named(image), ControlState::normal);
    button->addTarget(nullptr, [action = std::move(action)](Control&) { action(); }, ControlEvent::touchUpInside);
    return button;
  };
  messageBoxButton_ = makeButton("message_box_entry", [weak] {
    if (auto self = weak.lock()) self->messgeBoxButtonPressed();
  });
  profileButton_ = makeButton("avatar_icon_white", [weak] {
    if (auto self = weak.lock()) self->profileButtonPressed();
  });
  // Starts with an empty frame and so stays invisible until a count of at least 1 gives it a size.
  bubbleLabel_ = std::make_shared<Label>(Rect());
  bubbleLabel_->setBackgroundColor(qzx_colorWithRGBString("#FFA209"));
  bubbleLabel_->setTextColor(Color::white());
  bubbleLabel_->setFont(Font::systemFont(10));
  bubbleLabel_->setTextAlignment(TextAlignment::center);
  // Half of the 13-point height used for the bubble: one digit gives a circle, the wider frames a
  // pill.
  bubbleLabel_->layer().setCornerRadius(6.5);
  bubbleLabel_->setClipsToBounds(true);
  messageBoxButton_->addSubview(bubbleLabel_);
  auto gap = BarButtonItem::withSystemItem(BarButtonSystemItem::fixedSpace);
  gap->setWidth(20);
  navigationItem()->setRightBarButtonItems(
      {BarButtonItem::withCustomView(messageBoxButton_), gap, BarButtonItem::withCustomView(profileButton_)});
}

// Places the tab bar one bar height down, directly under the marquee strip. The tags given to the
// buttons are what the press handler and the colouring go by, not their order or titles.
void QZCTakingOrderViewController::setUpSelectionView() {
  double w = view()->bounds().width();
  selectionView_ = std::make_shared<View>(Rect(0, kBarHeight, w, kBarHeight));
  selectionView_->setBackgroundColor(Color::white());
  auto weak = weakSelf();
  // In a view 375 wide both tabs are 187.5 wide and the second starts at 187.5.
  for (auto [tag, title, x] : {std::tuple{kGrabTabTag, kGrabTabTitle, 0.0}, std::tuple{kMyOrderTabTag, kMyOrderTabTitle, w / 2}}) {
    auto button = std::make_shared<Button>(Rect(x, 0, w / 2, kBarHeight), ButtonType::custom);
    button->setTag(tag);
    button->setTitle(std::string(title), ControlState::normal);
    button->titleLabel()->setFont(regularFont(16));
    // The button is taken from the sender and not captured, since a button holding itself in its
    // own handler would never be freed.
    button->addTarget(nullptr, [weak](Control& sender) {
      auto self = weak.lock();
      if (auto button = dynamic_cast<Button*>(&sender); self && button) self->selectionButtonPressed(*button);
    }, ControlEvent::touchUpInside);
    selectionView_->addSubview(button);
  }
  // One device pixel in points: 0.5 at scale 2, a third at scale 3.
  double pixel = 1 / Screen::main().scale;
  auto hairline = std::make_shared<View>(Rect(0, kBarHeight - pixel, w, pixel));
  hairline->setBackgroundColor(qzx_colorWithRGB(0xDDDDDD));
  selectionView_->addSubview(hairline);
  // Starts under the first tab with 15 points free on both sides, 157.5 wide in a 375-point view;
  // setSelectionState later moves it with the same figures.
  selectionLine_ = std::make_shared<View>(Rect(15, 43, w / 2 - 30, 2));
  selectionLine_->setBackgroundColor(qzx_colorWithRGB(0x0080FF));
  selectionView_->addSubview(selectionLine_);
  view()->addSubview(selectionView_);
}

void QZCTakingOrderViewController::setUpMarqueeView() {
  double w = view()->bounds().width();
  marqueeContentView_ = std::make_shared<View>(Rect(0, 0, w, kBarHeight));
  marqueeContentView_->setBackgroundColor(qzx_colorWithRGB(0xFDF8E7));
  // The down arrow turned to point right.
  auto arrow = Image::named("arrow_down_icon");
  if (arrow) arrow = arrow->withScale(1)->withOrientation(ImageOrientation::left);
  // In a 375-point view the arrow spans 349 to 359 and the label below 14 to 335, which leaves 14
  // points between them.
  rightArrowImageView_ = std::make_shared<ImageView>(Rect(w - 16 - 10, (kBarHeight - 17) / 2, 10, 17));
  rightArrowImageView_->setImage(arrow);
  rightArrowImageView_->setContentMode(ContentMode::scaleAspectFit);
  marqueeContentView_->addSubview(rightArrowImageView_);
  marqueeLabel_ = std::make_shared<MarqueeLabel>(Rect(14, 0, w - 54, kBarHeight));
  marqueeLabel_->setFont(regularFont(14));
  marqueeLabel_->setTextColor(qzx_colorWithRGB(0xF85800));
  marqueeLabel_->setTextAlignment(TextAlignment::center);
  marqueeLabel_->setScrollRate(50);
  marqueeLabel_->setAnimationCurve(AnimationOption::curveEaseInOut);
  marqueeLabel_->setFadeLength(10);
  marqueeLabel_->setText(kDefaultAwardTips);
  marqueeContentView_->addSubview(marqueeLabel_);
  // Added last so that it lies over the label and the arrow and a tap anywhere on the strip
  // reaches it.
  marqueeButton_ = std::make_shared<Button>(marqueeContentView_->bounds(), ButtonType::custom);
  marqueeButton_->setBackgroundColor(Color::clear());
  auto weak = weakSelf();
  marqueeButton_->addTarget(nullptr, [weak](Control&) {
    if (auto self = weak.lock()) self->marqueeButtonPressed();
  }, ControlEvent::touchUpInside);
  marqueeContentView_->addSubview(marqueeButton_);
  view()->addSubview(marqueeContentView_);
}

void QZCTakingOrderViewController::setUpChildren() {
  double w = view()->bounds().width(), h = view()->bounds().height();
  auto grab = std::make_shared<QZCGrabOrderViewController>();
  grab->setViewFrame(Rect(0, kChildrenTop, w, h - kChildrenTop));
  addChildViewController(grab);
  // Index 0 puts the child behind the tab bar and the marquee, which were added before it.
  view()->insertSubview(grab->view(), 0);
  grab->didMoveToParentViewController(this);
  grabOrderViewController_ = grab;
  auto mine = std::make_shared<QZCMyOrderListViewController>();
  // Stays 0 without a navigation controller; the list's height is then reduced by kChildrenTop
  // alone.
  double barBottom = 0;
  if (auto nav = navigationController()) barBottom = nav->navigationBar()->frame().maxY();
  mine->setViewFrame(Rect(0, kChildrenTop, w, h - barBottom - kChildrenTop));
  addChildViewController(mine);  // its view joins when its tab is shown
  myOrderListViewController_ = mine;
}

void QZCTakingOrderViewController::viewWillAppear(bool animated) {
  // The host shows the home screen as a root with the back button hidden: its own back button too.
  if (navigationItem()->hidesBackButton()) setBackButtonHidden(true);
  QZInternalBaseViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kQZCTakingOrderPageName);
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    // The look must be saved before the blue one is applied, as viewWillDisappear puts this copy
    // back. The bar belongs to the whole stack, so other pages would otherwise inherit the blue.
    savedBarLook_ = QZNavigationBarLook::of(*bar);
    auto blue = qzx_imageWithColor(qzx_colorWithRGB(0x0080FF));
    QZNavigationBarLook::plain(TextAttributes(regularFont(20), Color::white()), blue).applyTo(*bar);
  }
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::lightContent);
}

void QZCTakingOrderViewController::viewDidAppear(bool animated) {
  QZInternalBaseViewController::viewDidAppear(animated);
  // The flag is cleared in presentTutorialIfOnWindow and not here, so an attempt that could not
  // present is repeated at the next appearance.
  if (!tutorialPending_) return;
  // In a later turn: the containers around this screen are still finishing their own appearance.
  auto weak = weakSelf();
  os::RunLoop::main().async([weak] {
    if (auto self = weak.lock()) self->presentTutorialIfOnWindow();
  });
}

void QZCTakingOrderViewController::presentTutorialIfOnWindow() {
  // The conditions are tested afresh because a run-loop turn has passed since the appearance, and
  // the screen may have been covered or taken off the window in between. Returning here leaves the
  // tutorial pending.
  if (!tutorialPending_ || !isVisible() || !isViewLoaded() || !view()->window()) return;
  auto nav = navigationController();
  // Another page is presented over the stack: the tutorial waits for the next appearance.
  if (!nav || nav->presentedViewController()) return;
  // Cleared before presenting: closing the tutorial can make this screen appear again, and that
  // must not bring up a second one.
  tutorialPending_ = false;
  // Closed meanwhile (from another home screen): nothing to show, and nothing is built.
  if (os::UserDefaults::standardUserDefaults().boolForKey(kShowQZCTakingOrderTutorialViewControllerOnce)) return;
  auto tutorial = std::make_shared<QZCTakingOrderTutorialViewController>();
  tutorial->setShowType(1);
  // The tutorial gets a navigation stack of its own and is presented over this one, not pushed
  // onto it.
  nav->presentViewController(std::make_shared<NavigationController>(tutorial), true);
}

void QZCTakingOrderViewController::viewWillDisappear(bool animated) {
  QZInternalBaseViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) savedBarLook_.applyTo(*nav->navigationBar());
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
}

// ------------------------------------------------------------------------------------------- tabs

void QZCTakingOrderViewController::setSelectionState(long long state) {
  selectionState_ = state;
  // Without the tab bar only the number is stored.
  if (!selectionView_) return;
  Color grey = qzx_colorWithRGB(0x666666), blue = qzx_colorWithRGB(0x0080FF);
  for (const auto& sub : selectionView_->subviews()) {
    auto button = std::dynamic_pointer_cast<Button>(sub);
    // The bar also holds the hairline and the selection line, which are not buttons and are passed
    // over.
    if (!button) continue;
    bool selected = button->tag() == (state == 1 ? kMyOrderTabTag : kGrabTabTag);
    button->setTitleColor(selected ? blue : grey, ControlState::normal);
    button->setTitleColor((selected ? blue : grey).withAlpha(0.5), ControlState::highlighted);
  }
  double w = view()->bounds().width();
  // In a 375-point view the line's left edge is 15 for the grab tab and 202.5 for the order list.
  selectionLine_->setFrame(Rect(state == 1 ? w / 2 + 15 : 15, 43, w / 2 - 30, 2));
  if (state == 1) replaceController(grabOrderViewController_, myOrderListViewController_);
  else replaceController(myOrderListViewController_, grabOrderViewController_);
}

// With both children present the container's own transition swaps them, without any duration. With
// only one, the view is added or removed by hand, and the appearance calls that a transition would
// make are sent here.
void QZCTakingOrderViewController::replaceController(const ViewControllerRef& from, const ViewControllerRef& to) {
  if (!from || !to) {
    // Only one of the two children exists: its view comes and goes with its tab (and hears it while this
    // screen is on screen).
    bool shown = isVisible();
    // A child whose view is not in this screen is already hidden and gets no second round of
    // disappearance calls.
    if (from && from->isViewLoaded() && from->view()->superview() == view()) {
      // The view has to be removed between the begin and end calls, so that the child hears of the
      // change before and after it. While this screen is off screen the pair is left out.
      if (shown) from->beginAppearanceTransition(false, false);
      from->view()->removeFromSuperview();
      if (shown) from->endAppearanceTransition();
      from->willMoveToParentViewController(nullptr);
    }
    if (to && (!to->isViewLoaded() || to->view()->superview() != view())) {
      if (shown) to->beginAppearanceTransition(true, false);
      view()->insertSubview(to->view(), 0);
      if (shown) to->endAppearanceTransition();
      to->didMoveToParentViewController(this);
    }
    return;
  }
  // The completion block holds both children weakly, so it does not extend their life if the
  // screen closes first.
  std::weak_ptr<ViewController> weakFrom = from, weakTo = to;
  auto weak = weakSelf();
  transitionFromViewController(from, to, 0, 0, nullptr, [weak, weakFrom, weakTo](bool finished) {
    auto self = weak.lock();
    // An interrupted swap sends no parent notices, as the new child has not settled in.
    if (!self || !finished) return;
    if (auto shown = weakTo.lock()) shown->didMoveToParentViewController(self.get());
    if (auto hidden = weakFrom.lock()) hidden->willMoveToParentViewController(nullptr);
  });
}

// Pressing the tab that is already selected does nothing: no swap takes place and no duty state is
// asked for.
void QZCTakingOrderViewController::selectionButtonPressed(Button& sender) {
  long tag = sender.tag();
  if (tag == kGrabTabTag && selectionState_ != 0) {
    setSelectionState(0);
    // Back on the grab tab the duty button shows the state the server holds now.
    if (auto grab = std::dynamic_pointer_cast<QZCGrabOrderViewController>(grabOrderViewController_)) {
      if (grab->isViewLoaded()) grab->judgeWorkStatus();
    }
  } else if (tag == kMyOrderTabTag && selectionState_ != 1) {
    setSelectionState(1);
  }
}

// ------------------------------------------------------------------------------------------ queries

void QZCTakingOrderViewController::updateIncentivePolicy() {
  auto weak = weakSelf();
  grabOrderService_->queryIncentivePolicy(
      [weak](std::shared_ptr<QZRewardTip> tip) {
        auto self = weak.lock();
        // A reply without a tip leaves the wording and address chosen in the constructor.
        if (!self || !tip) return;
        self->awardTipsUrl_ = tip->rewardTipLink.value_or("");
        self->awardTips_ = tip->rewardTip.value_or("");
        if (self->marqueeLabel_) self->marqueeLabel_->setText(self->awardTips_);
      },
      [](const std::optional<std::string>& message) { QZLogError("%@", message); });
}

void QZCTakingOrderViewController::showPardoAnnounce() {
  auto weak = weakSelf();
  grabOrderService_->queryPardoAnnounce(
      [weak](const os::Value& data) {
        // The screen is checked here and again in the later block, because it can go away between
        // the two.
        if (!weak.lock() || !data.is_object()) return;
        auto title = textOf(data, "title"), message = textOf(data, "message");
        // An announcement needs both texts; an empty string passes, a missing one does not.
        if (!title || !message) return;
        auto found = data.find("announcement_id");
        // An announcement without an id is still shown and is confirmed with 0.
        long long announcementId = found == data.end() ? 0 : os::longLongValue(*found);
        // The alert is made in a later turn of the main run loop, so the id map is touched on the
        // main thread whichever thread the reply came on.
        os::RunLoop::main().async([weak, title, message, announcementId] {
          auto self = weak.lock();
          if (!self) return;
          auto alert = std::make_shared<AlertView>(title, message, self, std::string("确定"), std::vector<std::string>{});
          // Stored before the alert is shown, so the entry is there when the button is pressed.
          // The alert's address is the key by which the click handler knows an announcement.
          self->announcementIds_[alert.get()] = announcementId;
          alert->show();
        });
      },
      [](const std::optional<std::string>& message) { QZLogError("%@", message); });
}

// Serves two kinds of alert: an announcement is recognised by its address in the map, the leave
// question by its tag. The button index is ignored.
void QZCTakingOrderViewController::alertViewClickedButtonAtIndex(AlertView& alert, long) {
  auto announcement = announcementIds_.find(&alert);
  if (announcement != announcementIds_.end()) {
    long long announcementId = announcement->second;
    // The id is copied out first because erasing ends the iterator. The entry must go, since a
    // later alert may be given the same address and would be taken for this announcement.
    announcementIds_.erase(announcement);
    // The result is only logged; a failed confirmation is not tried again here.
    grabOrderService_->confirmPardoAnnounce(
        announcementId, [](const os::Value&) { QZLogDebug("confirmPardoAnnounce succeeded."); },
        [](const std::optional<std::string>& message) { QZLogDebug("confirmPardoAnnounce failed: %@", message); });
    return;
  }
  if (alert.tag() != kLeaveAlertTag) return;
  // A screen that was presented is closed by dismissal; the stack is left untouched in that case.
  if (isUsingDismiss()) {
    dismissViewControllerAnimated(true);
    return;
  }
  if (auto nav = navigationController()) {
    // Pages above this one are dropped without animation first, so that the animated pop takes
    // away this screen and not a page on top of it.
    nav->popToViewController(shared_from_this_as<ViewController>(), false);
    nav->popViewControllerAnimated(true);
  }
}

// ------------------------------------------------------------------------------------- message box

void QZCTakingOrderViewController::onUpdateMessageBoxWithModel(const std::shared_ptr<QZCMessageBoxModel>& model) {
  updateMessageBoxBubbleLabel(model ? model->unreadAllMessageCount : 0);
}

// Gives the bubble its text and width by the number of characters: 7 shows in 13 points, 42 in 20,
// and 100 or more as 99+ in 25.
void QZCTakingOrderViewController::updateMessageBoxBubbleLabel(long long count) {
  if (!bubbleLabel_) return;
  if (count < 1) {
    // An empty frame hides the bubble for 0 and for negative counts; the old text stays in the
    // label unseen.
    bubbleLabel_->setFrame(Rect());
  } else if (count <= 9) {
    bubbleLabel_->setText(os::format("%lld", count));
    // The left edge moves from 19 to 15 to 12.5 as the bubble widens, which keeps its centre at
    // about 25, the right edge of the button.
    bubbleLabel_->setFrame(Rect(19, -6, 13, 13));
  } else if (count <= 99) {
    bubbleLabel_->setText(os::format("%lld", count));
    bubbleLabel_->setFrame(Rect(15, -6, 20, 13));
  } else {
    bubbleLabel_->setText("99+");
    bubbleLabel_->setFrame(Rect(12.5, -6, 25, 13));
  }
}

// ------------------------------------------------------------------------------------------ pushes

void QZCTakingOrderViewController::onReceiveMessage(const os::Value& message, long long type) {
  // Pushes of other types are ignored here.
  if (type == QZCMessageTypeWarning) showWarning(message);
  else if (type == QZCMessageTypeAlert) showAlertMessage(message);
}

void QZCTakingOrderViewController::showWarning(const os::Value& message) {
  // Without a loaded view there is nothing to lay the warning over, and it is dropped, not kept
  // for later.
  if (!isViewLoaded()) return;
  auto weak = weakSelf();
  // The first button's action is empty, while the second opens the penalty page if the screen
  // still exists by then.
  auto warning = QZWarningAlertView::initAlertWithTitle(
      std::string(), textOf(message, "msgInfo"), std::string("warning"), std::string("知道了"),
      std::string("查看详情"), [] {},
      [weak] {
        if (auto self = weak.lock()) self->pushPage("QZPunishDetailViewController");
      });
  // At most one warning at a time: the open one makes room for the new one.
  for (const auto& sub : view()->subviews()) {
    if (std::dynamic_pointer_cast<QZWarningAlertView>(sub)) {
      sub->removeFromSuperview();
      // Removing a view changes the list being walked, so the loop must end here; one removal is
      // enough, as no more than one warning is open.
      break;
    }
  }
  warning->showInView(view());
}

void QZCTakingOrderViewController::showAlertMessage(const os::Value& message) {
  // An alert that arrives while the app is in the background or inactive is dropped.
  if (Application::sharedApplication().applicationState() != ApplicationState::active) return;
  // It has no delegate, so pressing its button never reaches alertViewClickedButtonAtIndex.
  auto alert = std::make_shared<AlertView>(textOf(message, "title"), textOf(message, "description"),
                                           std::weak_ptr<AlertViewDelegate>(), std::string("确定"),
                                           std::vector<std::string>{});
  alert->show();
}

// ----------------------------------------------------------------------------------------- buttons

void QZCTakingOrderViewController::pushPage(const std::string& className) {
  auto page = std::dynamic_pointer_cast<ViewController>(os::ClassRegistry::shared().make(className, kQZCPageClassRole));
  if (!page) {
    QZLogWarn("%@ is not a page of this build", className);
    return;
  }
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void QZCTakingOrderViewController::profileButtonPressed() {
  QZSkein::eventHit(std::string(kQZCTakingOrderPageName), std::string("me"));
  pushPage("QZPersonelViewController");
}

void QZCTakingOrderViewController::messgeBoxButtonPressed() {
  QZCRouteOpenWithParams("lumopage?pageURL=MessageBox", os::Value{{"navTitle", "我的消息"}});
}

void QZCTakingOrderViewController::marqueeButtonPressed() {
  // Recorded before the page is looked up, so the tap counts even when no page opens.
  QZSkein::eventHit(std::string(kQZCTakingOrderPageName), std::string("notice"));
  // The tip's address comes from the server: it opens only in the registered web page, which loads
  // https pages alone and answers its bridge only for the service's own hosts.
  QZCRegisterModulePages();
  auto page = std::dynamic_pointer_cast<QZWebViewController>(
      os::ClassRegistry::shared().make("QZWebViewController", kQZCPageClassRole));
  if (!page) return;
  // The toolbar setting and the address are given before the push, so the page has them by the
  // time it is shown.
  page->setShowToolbar(false);
  page->setLoadURL(awardTipsUrl_);
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// Leaves through the navigation stack alone: to its root when the base class asks for that,
// otherwise one page back. Without a stack it does nothing.
void QZCTakingOrderViewController::back() {
  auto nav = navigationController();
  if (!nav) return;
  if (needPopToRootViewController()) nav->popToRootViewControllerAnimated(true);
  else nav->popViewControllerAnimated(true);
}
