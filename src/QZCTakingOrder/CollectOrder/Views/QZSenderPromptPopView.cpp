/*
 * Registers builders for two pop-ups, styles them, and computes the elapsed time of a timer
 * session. A builder creates the view tree and fills the owner's outlets; setUIStyle then sets
 * colours and borders through those outlets, so it has to run afterwards. The outlets are locked
 * before use, and styling skips an empty one. In the results pop-up, a subscription to money
 * switches between the reward and the finished layout.
 */
#include "QZCTakingOrder/CollectOrder/Views/QZSenderPromptPopView.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/Nib.h"

using namespace os::ui;

namespace {

constexpr const char* kPage = "Page_QZDTakingSDK_ToTake";

// Zero lines means no limit, so a long text wraps within the given frame.
std::shared_ptr<Label> promptLabel(const Rect& frame, const std::string& text, double size) {
  auto l = std::make_shared<Label>(frame);
  l->setText(text);
  l->setFont(Font::systemFont(size));
  l->setNumberOfLines(0);
  return l;
}

std::shared_ptr<Button> button(const Rect& frame, const std::string& title) {
  auto b = std::make_shared<Button>(frame, ButtonType::custom);
  b->setTitle(title, ControlState::normal);
  return b;
}

// A dimmed full-screen root with a 280-point card in the middle: title, three steps, the prompt and two
// buttons.
const bool kPromptNib = Nib::registerNib("QZSenderPromptPopView", [](os::Object* owner) {
  auto root = std::make_shared<View>(Rect(0, 0, 375, 667));
  root->setBackgroundColor(Color::black().withAlpha(0.5));
  // Centred across the 375-point root: (375 - 280) / 2 = 47.5.
  auto card = std::make_shared<View>(Rect(47.5, 158, 280, 300));
  card->setBackgroundColor(Color::white());
  root->addSubview(card);
  auto title = promptLabel(Rect(20, 20, 240, 24), "请尽快联系寄件人", 18);
  title->setTextAlignment(TextAlignment::center);
  auto s1 = promptLabel(Rect(20, 60, 240, 20), "1. 确认寄件人在家", 14);
  auto s2 = promptLabel(Rect(20, 86, 240, 20), "2. 告知预计上门时间", 14);
  auto s3 = promptLabel(Rect(20, 112, 240, 20), "3. 确认物品符合寄件要求", 14);
  auto prompt = promptLabel(Rect(20, 144, 240, 60), "", 13);
  auto cancel = button(Rect(20, 236, 110, 40), "稍后再说");
  auto call = button(Rect(150, 236, 110, 40), "免费呼叫");
  // The card keeps these views alive once the local pointers are gone, since the outlets do not
  // own them.
  for (auto v : std::vector<ViewRef>{title, s1, s2, s3, prompt, cancel, call}) card->addSubview(v);
  // An owner of another type still gets the view tree, but no outlets and no cancel handler.
  if (auto pop = dynamic_cast<QZSenderPromptPopView*>(owner)) {
    pop->view = root;
    pop->popView = card;
    pop->titleLabel = title;
    pop->step1Label = s1;
    pop->step2Label = s2;
    pop->step3Label = s3;
    pop->promptLabel = prompt;
    pop->cancelButton = cancel;
    pop->callButton = call;
    // Captures a plain pointer, so the button must not outlive the pop-up. The call button gets
    // its handler later, in setUIStyle.
    cancel->addTarget(pop, [pop](Control&) { pop->cancel(); }, ControlEvent::touchUpInside);
  }
  return std::vector<ViewRef>{root};
});

// A dimmed root with a card: the finished icon or the reward amount, the text and two buttons.
const bool kResultsNib = Nib::registerNib("QZSenderResultsPopView", [](os::Object* owner) {
  auto root = std::make_shared<View>(Rect(0, 0, 375, 667));
  root->setBackgroundColor(Color::black().withAlpha(0.5));
  auto card = std::make_shared<View>(Rect(47.5, 183, 280, 250));
  card->setBackgroundColor(Color::white());
  root->addSubview(card);
  auto icon = std::make_shared<ImageView>(Rect(115, 30, 50, 50));
  // The icon and the amount overlap at the top of the card. The money subscription hides one or
  // the other.
  icon->setImage(Image::named("qz_common_hud_success"));
  auto rmb = promptLabel(Rect(70, 46, 24, 24), "￥", 18);
  auto money = promptLabel(Rect(94, 30, 120, 50), "", 40);
  auto text = promptLabel(Rect(20, 100, 240, 40), "", 15);
  text->setTextAlignment(TextAlignment::center);
  auto back = button(Rect(20, 186, 110, 40), "返回");
  auto detail = button(Rect(150, 186, 110, 40), "查看详情");
  for (auto v : std::vector<ViewRef>{icon, rmb, money, text, back, detail}) card->addSubview(v);
  // No tap handlers are set here; both buttons act through the commands bound from outside.
  if (auto pop = dynamic_cast<QZSenderResultsPopView*>(owner)) {
    pop->view = root;
    pop->popView = card;
    pop->iconImage = icon;
    pop->rmbLabel = rmb;
    pop->moneyLabel = money;
    pop->textLabel = text;
    pop->cancelButton = back;
    pop->detailButton = detail;
  }
  return std::vector<ViewRef>{root};
});

// Takes the outlet as a weak pointer and does nothing if it is empty, so callers need no check of
// their own.
void outlined(const std::weak_ptr<Button>& weak) {
  auto b = weak.lock();
  if (!b) return;
  b->layer().setBorderWidth(1);
  b->layer().setBorderColor(Color::rgb(0xFF7700));
  b->layer().setCornerRadius(2);
  b->setClipsToBounds(true);
  b->setTitleColor(Color::rgb(0xFF7700), ControlState::normal);
}

void filled(const std::weak_ptr<Button>& weak) {
  auto b = weak.lock();
  if (!b) return;
  b->setBackgroundColor(Color::rgb(0xFF7700));
  b->layer().setCornerRadius(2);
  b->setClipsToBounds(true);
  b->setTitleColor(Color::white(), ControlState::normal);
}

}  // namespace

void QZSenderPromptPopView::setUIStyle() {
  (void)kPromptNib;
  setBackgroundColor(Color::clear());
  if (auto p = popView.lock()) {
    p->layer().setCornerRadius(5);
    p->setClipsToBounds(true);
  }
  if (auto t = titleLabel.lock()) {
    t->setTextColor(Color::rgb(0x333333));
    t->setFont(Font::boldSystemFont(18));
  }
  for (const auto& weak : {step1Label, step2Label, step3Label}) {
    if (auto l = weak.lock()) l->setTextColor(Color::rgb(0x666666));
  }
  if (auto p = promptLabel.lock()) {
    p->setTextColor(Color::rgb(0x999999));
    // The builder leaves this label empty; its wording comes from the class constant.
    p->setText(kPromptText);
  }
  outlined(cancelButton);
  filled(callButton);
  if (auto c = callButton.lock()) {
    c->addTarget(this, [this](Control&) { freeCallClicked(); }, ControlEvent::touchUpInside);
  }
}

void QZSenderPromptPopView::cancel() {
  QZSkein::pageHit(kPage, "getorder_back", std::nullopt);
  // Comes last because leaving the superview may release the final reference to this object; no
  // member may be used after it.
  removeFromSuperview();
}

// Leaves the pop-up on screen. Closing it is up to the delegate or the cancel button.
void QZSenderPromptPopView::freeCallClicked() {
  QZSkein::eventHit(kPage, std::string("call"));
  if (auto d = delegate.lock()) d->callFreePhone();
}

// The button is looked up at the time of the call, so bind commands only after the builder has
// filled the outlets.
void QZSenderResultsPopView::setDetailButtonCommand(const CommandRef& command) { bindCommand(detailButton.lock(), command); }

void QZSenderResultsPopView::setBackButtonCommand(const CommandRef& command) { bindCommand(cancelButton.lock(), command); }

void QZSenderResultsPopView::setUIStyle() {
  (void)kResultsNib;
  setBackgroundColor(Color::clear());
  if (auto m = moneyLabel.lock()) {
    m->setFont(Font::systemFont(40));
    m->setTextColor(Color::rgb(0xFF7700));
  }
  if (auto r = rmbLabel.lock()) r->setTextColor(Color::rgb(0xFF7700));
  if (auto t = textLabel.lock()) t->setTextColor(Color::rgb(0x333333));
  if (auto p = popView.lock()) {
    p->layer().setCornerRadius(5);
    p->setClipsToBounds(true);
  }
  outlined(cancelButton);
  filled(detailButton);
}

void QZSenderResultsPopView::addtionalInitialization() {
  // Needs an owning shared_ptr. The weak capture keeps the subscription, whose token this object
  // stores, from holding the object alive.
  std::weak_ptr<QZSenderResultsPopView> weak = shared_from_this_as<QZSenderResultsPopView>();
  moneyToken_ = money.subscribe([weak](const std::optional<std::string>& value) {
    auto self = weak.lock();
    if (!self) return;
    auto m = self->moneyLabel.lock();
    auto r = self->rmbLabel.lock();
    auto i = self->iconImage.lock();
    auto t = self->textLabel.lock();
    // The four views change together or not at all, so a partly connected layout is never half
    // switched.
    if (!m || !r || !i || !t) return;
    // Presence decides, not content: an empty string still counts as a reward. "5.00" shows the
    // symbol, the amount and the reward text; no value shows the icon and "订单已完成".
    m->setHidden(!value);
    r->setHidden(!value);
    i->setHidden(value.has_value());
    t->setText(value ? "本单您获得了快速上门揽件奖励" : "订单已完成");
    if (value) m->setText(*value);
  });
}

// Gives seconds: 0 before a start, a growing value while there is no finish, then a fixed one. A
// start at 100 and a finish at 160 give 60. The result is not clamped, so a finish before the
// start is negative.
double QZTimerSession::progressTime() const {
  if (!startDate) return 0;
  os::Date end = finishDate ? *finishDate : os::Date::now();
  return end.timeIntervalSince1970() - startDate->timeIntervalSince1970();
}
