/*
 * Lays out a title, a picture, a wrapped description and a button from the main screen's size and
 * fills in the wording for a frozen account. The three upper parts form a chain: a getter makes
 * its view on first use and takes its top from the getter of the part above, so asking for the
 * description first also builds the picture and the title. The button is placed from the bottom of
 * the screen instead. The refresh method takes the score from its caller but looks up the date in
 * the shared cache itself.
 */
#include "QZCTakingOrder/GrabOrder/QZFrozenAccountView.h"

#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Personel/QZPostmanExtendInfo.h"
#include "os/foundation/Format.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZFonts.h"

// The panel reads the courier information back from the shared cache, which needs its class by name.
OS_RECORD_REGISTER(QZPostmanExtendInfo)

namespace {

using namespace os::ui;

using qz::faceOr;

std::shared_ptr<QZPostmanExtendInfo> cachedInfo() {
  return QZCCache::sharedCache().objectForKey<QZPostmanExtendInfo>(std::string(kQZPostmanExtendInfoCacheKey));
}

Size screenSize() { return Screen::main().bounds.size; }

}  // namespace

std::shared_ptr<QZFrozenAccountView> QZFrozenAccountView::initWithFrame(const os::ui::Rect& frame) {
  auto view = std::make_shared<QZFrozenAccountView>(frame);
  view->setBackgroundColor(qzx_colorWithRGB(0xF4F4F4));
  view->addSubview(view->textLabel());
  view->addSubview(view->iconImageView());
  view->addSubview(view->discriptionLabel());
  view->addSubview(view->punishButton());
  auto info = cachedInfo();
  // A missing record and a record without a score both count as 0. The first refresh goes through
  // the same method as later ones, so the panel has its wording before any caller sets a state.
  view->refreshFrozenAccountViewState(2, info && info->score ? static_cast<int32_t>(*info->score) : 0);
  return view;
}

QZFrozenAccountView::QZFrozenAccountView(const os::ui::Rect& frame) : os::ui::View(frame) {}

std::shared_ptr<os::ui::Label> QZFrozenAccountView::textLabel() {
  if (!textLabel_) {
    Size s = screenSize();
    // The top is scaled from a screen 568 points high: there it is 100, on a 667-point screen
    // about 117.4.
    textLabel_ = std::make_shared<Label>(Rect(0, s.height / 568 * 100, s.width, 30));
    textLabel_->setFont(faceOr("PingFang-SC-Light", 20));
    textLabel_->setTextColor(qzx_colorWithRGB(0x0080FF));
    textLabel_->setTextAlignment(TextAlignment::center);
  }
  return textLabel_;
}

std::shared_ptr<os::ui::ImageView> QZFrozenAccountView::iconImageView() {
  if (!iconImageView_) {
    Size s = screenSize();
    double top = textLabel()->frame().maxY() + 15;
    iconImageView_ = std::make_shared<ImageView>(Rect((s.width - 133) / 2, top, 133, 103));
    iconImageView_->setImage(Image::named("frozen"));
  }
  return iconImageView_;
}

std::shared_ptr<os::ui::Label> QZFrozenAccountView::discriptionLabel() {
  if (!discriptionLabel_) {
    Size s = screenSize();
    // On a 568-point screen the title ends at 130, the picture runs from 145 to 248 and this label
    // from 263 to 383, while the button starts at 448.
    double top = iconImageView()->frame().maxY() + 15;
    discriptionLabel_ = std::make_shared<Label>(Rect(15, top, s.width - 30, 120));
    discriptionLabel_->setFont(faceOr("PingFang-SC-Regular", 16));
    discriptionLabel_->setTextColor(qzx_colorWithRGB(0x666666));
    discriptionLabel_->setTextAlignment(TextAlignment::center);
    discriptionLabel_->setNumberOfLines(0);
  }
  return discriptionLabel_;
}

std::shared_ptr<os::ui::Button> QZFrozenAccountView::punishButton() {
  if (!punishButton_) {
    Size s = screenSize();
    punishButton_ = std::make_shared<Button>(Rect(15, s.height - 120, s.width - 30, 40), ButtonType::custom);
    punishButton_->setBackgroundColor(qzx_colorWithRGB(0x0080FF));
    punishButton_->setTitle("我的处罚明细", ControlState::normal);
    punishButton_->setTitleColor(Color::white(), ControlState::normal);
    punishButton_->titleLabel()->setFont(faceOr("PingFang-SC-Light", 16));
    punishButton_->layer().setCornerRadius(5);
    punishButton_->setClipsToBounds(true);
    // The delegate is looked up at the press, so a press after it has gone does nothing. The cast
    // holds because this handler is attached to this button alone.
    punishButton_->addTarget(this, [this](Control& sender) {
      if (auto d = delegate()) d->frozenAccountViewDidPressDetailButton(*this, static_cast<Button&>(sender));
    }, ControlEvent::touchUpInside);
  }
  return punishButton_;
}

void QZFrozenAccountView::refreshFrozenAccountViewState(long state, int32_t score) {
  if (state == 3) {
    textLabel()->setText("永久冻结中");
    discriptionLabel()->setText("你的账户因服务管控永久冻结中。若有疑义，请联系客服进行申诉");
    return;
  }
  if (state != 2) return;
  textLabel()->setText("冻结中");
  auto info = cachedInfo();
  // A missing record, a missing date and an empty date all lead to the shorter text without the
  // unfreeze line.
  std::optional<std::string> date = info ? info->frezeeDate : std::nullopt;
  if (date && !date->empty()) {
    discriptionLabel()->setText(
        os::format("当前累计已扣%d分，账户被冻结，无法抢单！\n%@前无违规，将解除冻结", static_cast<int>(score), *date));
  } else {
    discriptionLabel()->setText(os::format("当前累计已扣%d分，账户被冻结，无法抢单！\n", static_cast<int>(score)));
  }
}
