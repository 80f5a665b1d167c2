/*
 * Builds a row of title buttons from a list of strings and keeps their look in step with one
 * selected index. Adding a title rebuilds the whole row. A tap reaches btnClicked, which uses the
 * same setter as code does, so the styles are refreshed first and the target's action runs
 * afterwards. The underline is made once and moved about, while the buttons are replaced at each
 * rebuild.
 */
#include "ui/QZSegmentedControl.h"

#include "os/foundation/Format.h"
#include "os/ui/Screen.h"
#include "ui/QZStyle.h"
#include "ui/QZXStringSizeCategory.h"

using namespace os::ui;

QZSegmentedControl::QZSegmentedControl(const Rect& frame) : View(frame) {}

std::shared_ptr<QZSegmentedControl> QZSegmentedControl::create(const Rect& frame) {
  return std::make_shared<QZSegmentedControl>(frame);
}

ViewRef QZSegmentedControl::selectedStatusView() {
  if (!underline_) {
    underline_ = std::make_shared<View>(Rect(0, 42, 60, 2));
    underline_->setBackgroundColor(Color::white());
  }
  return underline_;
}

void QZSegmentedControl::insertSegmentWithTitle(const std::string& title) {
  titles_.push_back(title);
  reloadTitles();
}

// Needs the control to be owned by a shared_ptr already, because shared_from_this fails otherwise;
// it cannot be called from the constructor.
void QZSegmentedControl::reloadTitles() {
  // Walks a copy, since removing a subview changes the list being walked.
  for (auto& v : std::vector<ViewRef>(subviews())) v->removeFromSuperview();
  buttons_.clear();
  addSubview(selectedStatusView());
  // The control owns its buttons, so a strong pointer in their handlers would form a cycle and
  // keep the control alive for good.
  std::weak_ptr<QZSegmentedControl> weak = std::static_pointer_cast<QZSegmentedControl>(shared_from_this());
  for (size_t i = 0; i < titles_.size(); ++i) {
    auto b = std::make_shared<Button>(Rect(90.0 * i, 0, 90, 28));
    b->addTarget(this, [weak](Control& sender) {
      if (auto self = weak.lock()) self->btnClicked(static_cast<Button&>(sender));
    }, ControlEvent::touchUpInside);
    // The tag carries the position in titles_, which btnClicked reads back as the new index.
    b->setTag(static_cast<long>(i));
    b->setTitle(titles_[i], ControlState::normal);
    buttons_.push_back(b);
    addSubview(b);
  }
  double n = static_cast<double>(titles_.size());
  // Replaces whatever frame the control had. Two titles on a screen 320 wide give a width of 180
  // and an x of (320 - 180) / 2 = 70.
  setFrame(Rect((Screen::main().bounds.width() - 90 * n) / 2, 0, 90 * n, 28));
  setBtnStyles();
}

void QZSegmentedControl::btnClicked(Button& button) { setSelectedSegmentIndex(button.tag()); }

// Does not compare with the old index, so choosing the selected segment again also runs the
// action. The target is held weakly: once it is gone, only the styles change.
void QZSegmentedControl::setSelectedSegmentIndex(std::int64_t index) {
  selected_ = index;
  setBtnStyles();
  auto target = target_.lock();
  if (target && action_) action_(*target, *this);
}

void QZSegmentedControl::setBtnStyles() {
  // Two picture tables of two entries: at most two segments are styled.
  static const char* selectedNames[] = {"顶部切换-选中", "顶部切换-选中-2"};
  static const char* normalNames[] = {"顶部切换-正常-2", "顶部切换-正常"};
  static const int leftCaps[] = {15, 1};
  for (size_t i = 0; i < buttons_.size() && i < 2; ++i) {
    auto& b = buttons_[i];
    bool selected = static_cast<std::int64_t>(i) == selected_;
    auto picture = Image::named(selected ? selectedNames[i] : normalNames[i]);
    auto stretched = picture ? picture->stretchable(leftCaps[i], 14) : nullptr;
    if (selected) {
      Size title = qz_sizeWithFont(b->titleForState(ControlState::normal).value_or(""), QZStyle::font18(),
                                   {200, 28}, b->titleLabel()->lineBreakMode());
      View::animate(0.2, 0, AnimationOption::curveEaseIn, [&] {
        b->setTitleColor(Color::white(), ControlState::normal);
        b->setBackgroundImage(stretched, ControlState::normal);
        b->titleLabel()->setFont(QZStyle::font14());
        Rect f = b->frame();
        // Centres the underline in the button's bottom two points. For the second button (x 90,
        // width 90) and a measured title of 40, it starts at 90 + 25 = 115, with y 26.
        selectedStatusView()->setFrame(Rect(f.x() + (f.width() - title.width) / 2, f.maxY() - 2, title.width, 2));
      });
    } else {
      View::animate(0.2, 0, AnimationOption::curveEaseIn, [&] {
        b->setBackgroundImage(stretched, ControlState::normal);
        b->setTitleColor(QZStyle::textColor5(), ControlState::normal);
        b->titleLabel()->setFont(QZStyle::font12());
      });
    }
  }
}

void QZSegmentedControl::addValueChagedTarget(std::weak_ptr<os::Object> target, Action action) {
  target_ = std::move(target);
  action_ = std::move(action);
}

void QZSegmentedControl::addBadgeToSegment(std::int64_t index, std::int64_t number) {
  badgeButton_ = std::make_shared<Button>(Rect(90.0 * index + 85, 12, 18, 18));
  badgeButton_->setBackgroundImage(Image::named("tasklist_tabbar_bubble"), ControlState::normal);
  addSubview(badgeButton_);
  badgeLabel_ = std::make_shared<Label>(badgeButton_->bounds());
  badgeLabel_->setUserInteractionEnabled(true);
  badgeLabel_->setFont(Font::boldSystemFont(14));
  badgeLabel_->setTextAlignment(TextAlignment::center);
  badgeLabel_->setTextColor(Color::rgb(0x298DEF));
  badgeLabel_->setText(os::format("%ld", static_cast<long>(number)));
  badgeButton_->addSubview(badgeLabel_);
  badgeButton_->addSubview(std::make_shared<Button>(badgeButton_->bounds()));
  // A zero count still builds the badge, only hidden, so that updateBadgeWithNumber has one to
  // show later.
  if (number == 0) badgeButton_->setHidden(true);
}

void QZSegmentedControl::updateBadgeWithNumber(std::int64_t number) {
  // There is nothing to update until addBadgeToSegment has made the badge.
  if (!badgeButton_) return;
  if (number == 0) {
    badgeButton_->setHidden(true);
    return;
  }
  badgeButton_->setHidden(false);
  badgeLabel_->setText(os::format("%ld", static_cast<long>(number)));
}
