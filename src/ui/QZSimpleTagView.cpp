/*
 * Shows a small tag, an optional icon and one line of text over a stretched background, and sizes
 * itself to fit. A nib builder registered during static initialisation makes the subviews with
 * their constraints and hands them to the owning tag. setText then fills them, shows or hides the
 * icon and computes the frame. It reads the font, colour and maximum width at that moment, so they
 * must be set before the call.
 */
#include "ui/QZSimpleTagView.h"

#include <algorithm>

#include "os/ui/Nib.h"

namespace {

using namespace os::ui;

// The tag's nib: a content view holding the stretched background, the icon (12 x 12, 5 points from
// the leading edge, centred vertically) and the label after it.
const bool kNibRegistered = Nib::registerNib("QZSimpleTagView", [](os::Object* owner) {
  auto content = std::make_shared<View>(Rect(0, 0, 60, 15));
  content->setBackgroundColor(Color::clear());
  auto background = std::make_shared<ImageView>(Rect(0, 0, 60, 15));
  auto icon = std::make_shared<ImageView>(Rect(5, 1.5, 12, 12));
  icon->setContentMode(ContentMode::scaleAspectFit);
  // Agrees with the constraints below: x is 5 + 12 + 4 = 21, and the width is 60 - 21 - 5 = 34.
  auto label = std::make_shared<Label>(Rect(21, 0, 34, 15));
  label->setTextAlignment(TextAlignment::center);
  content->addSubview(background);
  content->addSubview(icon);
  content->addSubview(label);
  // Otherwise the autoresizing masks would become constraints of their own and conflict with those
  // added here.
  for (auto& v : std::vector<ViewRef>{background, icon, label}) v->setTranslatesAutoresizingMaskIntoConstraints(false);
  using A = LayoutAttribute;
  using R = LayoutRelation;
  // Kept in a variable because setText later changes its constant to close or reopen the icon's
  // gap.
  auto leading = LayoutConstraint::make(label, A::leading, R::equal, icon, A::trailing, 1, 4);
  content->addConstraints({
      LayoutConstraint::make(background, A::leading, R::equal, content, A::leading, 1, 0),
      LayoutConstraint::make(background, A::trailing, R::equal, content, A::trailing, 1, 0),
      LayoutConstraint::make(background, A::top, R::equal, content, A::top, 1, 0),
      LayoutConstraint::make(background, A::bottom, R::equal, content, A::bottom, 1, 0),
      LayoutConstraint::make(icon, A::leading, R::equal, content, A::leading, 1, 5),
      LayoutConstraint::make(icon, A::centerY, R::equal, content, A::centerY, 1, 0),
      LayoutConstraint::make(icon, A::width, R::equal, nullptr, A::notAnAttribute, 1, 12),
      LayoutConstraint::make(icon, A::height, R::equal, nullptr, A::notAnAttribute, 1, 12),
      leading,
      LayoutConstraint::make(label, A::trailing, R::equal, content, A::trailing, 1, -5),
      LayoutConstraint::make(label, A::top, R::equal, content, A::top, 1, 0),
      LayoutConstraint::make(label, A::bottom, R::equal, content, A::bottom, 1, 0),
  });
  if (auto tag = dynamic_cast<QZSimpleTagView*>(owner)) {
    tag->view = content;
    tag->backgroundImg = background;
    tag->iconView = icon;
    tag->tagText = label;
    tag->constraintTagLeading = leading;
  }
  return std::vector<ViewRef>{content};
});

}  // namespace

QZSimpleTagView::QZSimpleTagView() : textFont(os::ui::Font::systemFont(12)), textColor(os::ui::Color::red()) {
  (void)kNibRegistered;
}

QZSimpleTagView::QZSimpleTagView(const os::ui::Font& font, const os::ui::Color& color)
    : textFont(font), textColor(color) {
  (void)kNibRegistered;
}

// Keeps the size that setText computed; setText in turn keeps the origin.
void QZSimpleTagView::setOrigin(os::ui::Point origin) {
  os::ui::Rect f = frame();
  f.origin = origin;
  setFrame(f);
}

void QZSimpleTagView::setText(const std::string& text, os::ui::ImageRef icon, os::ui::ImageRef background) {
  auto label = tagText.lock();
  auto iconImage = iconView.lock();
  auto backgroundView = backgroundImg.lock();
  auto leading = constraintTagLeading.lock();
  // Without the nib's subviews nothing is changed, not even the frame.
  if (!label || !iconImage || !backgroundView) return;
  label->setFont(textFont);
  label->setTextColor(textColor);
  label->setNumberOfLines(1);
  label->setText(text);
  // The 10 covers the 5-point margins at both ends, plus 1 to spare. A text 30 wide gives 41
  // without an icon, and 41 + 12 + 5 = 58 with one.
  double width = label->intrinsicContentSize().width + 10 + 1;
  double iconWidth = iconImage->frame().width() > 0 ? iconImage->frame().width() : 12;
  if (icon) {
    iconImage->setImage(icon);
    iconImage->setHidden(false);
    if (leading) leading->setConstant(4);
    width += iconWidth + 5;
  } else {
    iconImage->setHidden(true);
    // The hidden icon still takes part in layout and ends at 17, so a constant of -12 pulls the
    // label back to 5, the normal leading margin.
    if (leading) leading->setConstant(-iconWidth);
  }
  double height = background ? background->size().height : 15;
  // Applied after the icon's share is added, so the limit covers the whole tag; zero or less means
  // no limit.
  if (maxWidth > 0) width = std::min(width, double(maxWidth));
  os::ui::Rect f = frame();
  setFrame(os::ui::Rect(f.origin.x, f.origin.y, width, height));
  if (background) {
    os::ui::Size s = background->size();
    // Caps at half the size leave the edges unstretched: a 20 x 15 picture gets caps of 10 and 7.
    backgroundView->setImage(background->stretchable(static_cast<int>(s.width / 2), static_cast<int>(s.height / 2)));
  } else {
    backgroundView->setImage(nullptr);
  }
  // Applies the new frame and constant now, so the subviews are in place when the call returns.
  layoutIfNeeded();
}
