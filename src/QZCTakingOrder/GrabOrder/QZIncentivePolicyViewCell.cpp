/*
 * Registers a builder that lays out the tip row with constraints, then styles the row and sends
 * its taps to the navigator. The builder hands the parts to the cell as weak outlets, so the view
 * tree owns them and the cell's methods lock an outlet before using it. Moving the content and
 * styling it are separate steps, and both need the outlets that the builder has filled in. The tap
 * on the text and the press on the background end in the same method.
 */
#include "QZCTakingOrder/GrabOrder/QZIncentivePolicyViewCell.h"

#include "os/ui/GestureRecognizer.h"
#include "os/ui/Image.h"
#include "os/ui/LayoutConstraint.h"
#include "os/ui/Nib.h"
#include "ui/QZAutolayoutHelpers.h"
#include "ui/QZStyle.h"
#include "ui/QZXImageCategory.h"

namespace {

using namespace os::ui;

// The cell's nib: a full-size background button, the tip text on the left, the arrow button on the
// right and a one-point line along the bottom.
const bool kCellNibRegistered = Nib::registerNib("QZIncentivePolicyViewCell", [](os::Object* owner) {
  auto root = std::make_shared<View>(Rect(0, 0, 375, 44));
  auto background = std::make_shared<Button>(ButtonType::custom);
  auto label = std::make_shared<Label>();
  label->setNumberOfLines(1);
  auto arrow = std::make_shared<Button>(ButtonType::custom);
  auto line = std::make_shared<View>();
  // The background goes in first and so lies behind the text, the arrow and the line. Autoresizing
  // is switched off for all four, or constraints made from their empty frames would compete with
  // the ones below.
  for (ViewRef v : std::vector<ViewRef>{background, label, arrow, line}) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(v);
  }
  using A = LayoutAttribute;
  using R = LayoutRelation;
  auto fixed = [](const ViewRef& v, A a, double c) {
    return LayoutConstraint::make(v, a, R::equal, nullptr, A::notAnAttribute, 1, c);
  };
  // Ties an edge or centre to the same one of the root, moved by c; an inset from the trailing
  // edge is therefore negative.
  auto pin = [&](const ViewRef& v, A a, double c) { return LayoutConstraint::make(v, a, R::equal, root, a, 1, c); };
  // With a root 375 wide the arrow spans 347 to 363 and the label 15 to 339, so a long tip ends 8
  // points before the arrow.
  root->addConstraints({
      pin(background, A::leading, 0), pin(background, A::trailing, 0), pin(background, A::top, 0),
      pin(background, A::bottom, 0),
      pin(arrow, A::trailing, -12), pin(arrow, A::centerY, 0), fixed(arrow, A::width, 16), fixed(arrow, A::height, 16),
      pin(label, A::leading, 15), pin(label, A::centerY, 0), fixed(label, A::height, 20),
      LayoutConstraint::make(label, A::trailing, R::equal, arrow, A::leading, 1, -8),
      pin(line, A::leading, 0), pin(line, A::trailing, 0), pin(line, A::bottom, 0), fixed(line, A::height, 1),
  });
  // Another kind of owner gets the views but no outlets.
  if (auto cell = dynamic_cast<QZIncentivePolicyViewCell*>(owner)) {
    cell->view = root;
    cell->cellBackground = background;
    cell->incentiveMsgLabel = label;
    cell->showDetailButton = arrow;
    cell->bottomSplitLine = line;
  }
  return std::vector<ViewRef>{root};
});

}  // namespace

// Registration happens during static initialisation, so a cell must not be made from another
// source file's static initialiser, which may run earlier.
QZIncentivePolicyViewCell::QZIncentivePolicyViewCell() { (void)kCellNibRegistered; }

void QZIncentivePolicyViewCell::addtionalInitialization() {
  // The content belongs in the cell's content view, which lies in front of everything else in a cell
  // and would otherwise take the touches meant for the text and the background.
  if (!view) return;
  view->removeFromSuperview();
  contentView()->addSubview(view);
  QZAutolayoutHelpers::layoutView(view, contentView());
}

// Meant to run once for a cell: a further call would add another tap recogniser and another button
// target.
void QZIncentivePolicyViewCell::setUIStyle() {
  if (auto line = bottomSplitLine.lock()) line->setBackgroundColor(QZStyle::backgroundColor2());
  if (auto label = incentiveMsgLabel.lock()) {
    label->setTextColor(QZStyle::textColorService());
    label->setFont(Font::named("PingFang-SC-Light", 14).value_or(Font::systemFont(14)));
    label->setUserInteractionEnabled(true);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(this, [this](GestureRecognizer&) { showIncentiveDetail(); });
    label->addGestureRecognizer(tap);
  }
  if (auto arrow = showDetailButton.lock()) {
    arrow->setBackgroundImage(Image::named("下一页-正常"), ControlState::normal);
    arrow->setBackgroundImage(Image::named("下一页-选中"), ControlState::highlighted);
  }
  if (auto background = cellBackground.lock()) {
    background->addTarget(this, [this](Control&) { showIncentiveDetail(); }, ControlEvent::touchUpInside);
    background->setBackgroundImage(qzx_imageWithColor(QZStyle::backgroundColor4()), ControlState::normal);
  }
}

void QZIncentivePolicyViewCell::setTipsMessage(std::optional<std::string> message) {
  // The message is kept even when the label is gone, and an absent one stays distinct from an
  // empty one although both show as blank.
  tipsMessage_ = std::move(message);
  if (auto label = incentiveMsgLabel.lock()) label->setText(tipsMessage_.value_or(""));
}

void QZIncentivePolicyViewCell::showIncentiveDetail() {
  if (navigator_) navigator_->navigateToPage(tipsUrl_, os::Value());
}
