/*
 * Shows the model's current picture with a transparent tap view on top, and lets each tap drive
 * the model one step on. After a step the picture and the tap area are read from the model again,
 * so the two stay in line. On reaching the end step the page asks the model for the reward text,
 * which may arrive at once or later, and places it relative to the tap area. One more tap then
 * closes the page.
 */
#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialViewController.h"

#include "os/foundation/RunLoop.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationController.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;

QZBeginnerTutorialViewController::QZBeginnerTutorialViewController()
    : model_(QZBeginnerTutorialModel::create()),
      tapResponseView_(std::make_shared<View>(Rect())),
      labelFirstTaskAwardDescription_(std::make_shared<Label>(Rect())) {
  setTitle(std::string(kTitle));
  setHidesBottomBarWhenPushed(true);
  tapResponseView_->setBackgroundColor(Color::clear());
}

void QZBeginnerTutorialViewController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  view()->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  view()->setUserInteractionEnabled(true);
  auto tap = std::make_shared<TapGestureRecognizer>();
  // The tap handler holds the page weakly, as the page owns the view that carries the recognizer.
  std::weak_ptr<QZBeginnerTutorialViewController> weak = weak_from_this_as<QZBeginnerTutorialViewController>();
  tap->addTarget(this, [weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->doNext();
  });
  tapResponseView_->addGestureRecognizer(tap);
  // A passing value: setUIStyle below replaces it with the current step's area.
  tapResponseView_->setFrame(Rect(0, 0, 200, 300));
  setUIStyle();
}

void QZBeginnerTutorialViewController::setUIStyle() {
  // The bar stays hidden until doNext shows it again just before dismissing.
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
  setupMainContentView();
  labelFirstTaskAwardDescription_->setFont(Font::named("PingFang-SC-Light", 15).value_or(Font::systemFont(15)));
}

void QZBeginnerTutorialViewController::setupMainContentView() {
  Rect b = view()->bounds();
  if (!statusBarView_) statusBarView_ = std::make_shared<View>(Rect());
  if (!mainContentView_) mainContentView_ = std::make_shared<ImageView>(Rect());
  view()->addSubview(statusBarView_);
  view()->addSubview(mainContentView_);
  statusBarView_->setFrame(Rect(0, 0, b.width(), QZBeginnerTutorialModel::kStatusBarHeight));
  double top = statusBarView_->frame().maxY();
  // The picture fills what is left under the strip: with a 667-point view it is 649 high, the same
  // height the model scales its tap areas by when the view fills the screen.
  mainContentView_->setFrame(Rect(0, top, b.width(), b.height() - top));
  mainContentView_->setImage(model_->currentContentImage());
  tapResponseView_->setFrame(model_->currentResonseArea());
  view()->addSubview(labelFirstTaskAwardDescription_);
  view()->addSubview(tapResponseView_);  // above everything
}

void QZBeginnerTutorialViewController::doNext() {
  // The end step is checked before advancing, so the tap that reaches step 5 only shows the last
  // picture. From step 0 five taps advance and the sixth dismisses.
  if (model_->isEndStep()) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false);
    dismissViewControllerAnimated(true);
    return;
  }
  model_->gotoNextStep();
  mainContentView_->setImage(model_->currentContentImage());
  // The new area must be set before the reward text is laid out, because the label's position is
  // taken from this frame.
  tapResponseView_->setFrame(model_->currentResonseArea());
  if (!model_->isEndStep()) {
    labelFirstTaskAwardDescription_->setHidden(true);
    return;
  }
  labelFirstTaskAwardDescription_->setHidden(false);
  std::weak_ptr<QZBeginnerTutorialViewController> weak = weak_from_this_as<QZBeginnerTutorialViewController>();
  model_->fetchFirstTaskAwardDescriptionWithCompletion([weak](const std::string& text) {
    // The label changes in a later turn of the main queue than the answer, and only while the page lives.
    os::RunLoop::main().async([weak, text] {
      if (auto self = weak.lock()) self->showFirstTaskAwardDescription(text);
    });
  });
}

// Runs once the text is known. Zero lines means no line limit, so the height follows from the text
// at the fixed width: a 375-point view leaves 375 - 2 * 20 = 335 points. An empty text from a
// failed query takes the same path.
void QZBeginnerTutorialViewController::showFirstTaskAwardDescription(const std::string& text) {
  auto& label = labelFirstTaskAwardDescription_;
  label->setText(text);
  label->setTextAlignment(TextAlignment::center);
  label->setNumberOfLines(0);
  label->setTextColor(qzx_colorWithARGB(0xFFF8E71C));
  double width = view()->bounds().width() - 2 * kRewardLabelGap;
  Size size = label->sizeThatFits(Size{width, 0});
  label->setFrame(Rect(kRewardLabelGap, tapResponseView_->frame().maxY() + kRewardLabelGap, width, size.height));
}
