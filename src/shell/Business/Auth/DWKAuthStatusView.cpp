/*
 * Lays out a card of avatar, name, status seal and content panel, and refills the panel when the
 * verification state changes. create allocates the card and then runs build, which makes the fixed
 * views and subscribes to application activation. resetAuthView returns seal, label and panel to a
 * common starting point, lets one branch fill and size the panel, and last takes the card's height
 * from it. The branches rely on that reset, and on text and font being set before anything is
 * measured.
 */
#include "shell/Business/Auth/DWKAuthStatusView.h"

#include <cmath>

#include "os/foundation/Bundle.h"
#include "os/foundation/Text.h"
#include "os/ui/Application.h"
#include "os/ui/Image.h"
#include "shell/UI/Common/DWKDottedLineView.h"
#include "ui/QZXStringSizeCategory.h"
#include "base/QZLocalizedText.h"

namespace {
using qz::text;
}  // namespace

// Text is parsed first, so both input forms go through the same loop. Input that is not an array
// gives an empty result and elements that are not objects are skipped: [{"title":"A","value":"B"},
// 5] gives one line.
std::vector<DWKAuthSuccessInfo> DWKAuthPostmanInfo::linesFromJSON(const os::Value& value) {
  os::Value list = value;
  if (value.is_string()) list = os::parseJSON(value.get<std::string>());
  std::vector<DWKAuthSuccessInfo> out;
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    out.push_back({os::optionalString(item, "title"), os::optionalString(item, "value")});
  }
  return out;
}

std::shared_ptr<DWKAuthStatusView> DWKAuthStatusView::create(const os::ui::Rect& frame,
                                                             const std::optional<std::string>& name) {
  // build calls shared_from_this, which works only once a shared_ptr owns the view, so it cannot
  // move into the constructor. A view constructed directly has null subviews, which resetAuthView
  // dereferences.
  auto view = std::make_shared<DWKAuthStatusView>(frame);
  view->build(name);
  return view;
}

DWKAuthStatusView::~DWKAuthStatusView() {
  if (activeObserver_) os::NotificationCenter::defaultCenter().removeObserver(activeObserver_);
}

void DWKAuthStatusView::build(const std::optional<std::string>& name) {
  setBackgroundColor(os::ui::Color::white());
  const double w = bounds().size.width, h = bounds().size.height;
  avatarImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect{(w - 86) / 2, 40, 86, 86});
  avatarImageView_->setImage(os::ui::Image::named("auth_default_avatar_icon"));
  addSubview(avatarImageView_);
  nameLab_ = std::make_shared<os::ui::Label>(os::ui::Rect{15, avatarImageView_->frame().maxY() + 10, w - 30, 30});
  nameLab_->setTextAlignment(os::ui::TextAlignment::center);
  nameLab_->setTextColor(os::ui::Color::rgb(0x001A33));
  nameLab_->setFont(os::ui::Font::systemFont(20));
  nameLab_->setClipsToBounds(true);
  nameLab_->setText(name.value_or(""));
  addSubview(nameLab_);
  sealImageView_ = std::make_shared<os::ui::ImageView>(
      os::ui::Rect{avatarImageView_->frame().maxX() - 30, avatarImageView_->frame().origin.y, 102, 70});
  sealImageView_->setHidden(true);
  addSubview(sealImageView_);
  lineView_ = std::make_shared<DWKDottedLineView>(os::ui::Rect{15, nameLab_->frame().maxY() + 30, w - 30, 1.5});
  lineView_->setBackgroundColor(os::ui::Color::clear());
  addSubview(lineView_);
  bringSubviewToFront(lineView_);
  contentView_ = std::make_shared<os::ui::View>(os::ui::Rect{15, nameLab_->frame().maxY() + 15, w - 30, h});
  addSubview(contentView_);
  contentLab_ = std::make_shared<os::ui::Label>(os::ui::Rect{15, 40, w - 60, h});
  contentLab_->setFont(os::ui::Font::systemFont(18));
  contentLab_->setTextAlignment(os::ui::TextAlignment::center);
  contentLab_->setTextColor(os::ui::Color::rgb(0x8A9299));
  contentLab_->setClipsToBounds(true);
  contentLab_->setNumberOfLines(0);
  contentView_->addSubview(contentLab_);
  // Not added to the panel here: resetAuthView does that for the reviewing states. The panel is w
  // - 30 wide, hence the centring on (w - 30 - 50) / 2.
  loadingImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect{(w - 30 - 50) / 2, 15, 50, 50});
  loadingImageView_->setImage(os::ui::Image::named("auth_identification_icon_loading"));
  std::weak_ptr<DWKAuthStatusView> weak = std::static_pointer_cast<DWKAuthStatusView>(shared_from_this());
  // The block holds the card weakly, so the subscription does not keep it alive; the destructor
  // removes the token.
  activeObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      os::ui::kApplicationDidBecomeActiveNotification, {}, [weak](const os::Notification&) {
        if (auto self = weak.lock()) self->imageAnimation();
      });
}

void DWKAuthStatusView::imageAnimation() {
  os::ui::Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.toValue = 2 * M_PI;
  spin.duration = 1;
  spin.cumulative = true;
  spin.repeatCount = os::ui::Animation::kForever;
  loadingImageView_->layer().addAnimation(spin, "rotationAnimation");
}

// The shortest of the three lists sets the number of pairs. With indexes {"0", "10"} and 25 units
// of text, pair 0 covers 0 to 10 and pair 1 covers 10 to 25. With 6 units, 10 is clamped to 6, so
// pair 0 covers the whole text and pair 1 is empty and skipped, as are pairs whose indexes run
// backwards.
os::ui::AttributedString DWKAuthStatusView::attributedTextColor(const std::string& value,
                                                                const std::vector<std::string>& indexes,
                                                                const std::vector<os::ui::Color>& colors,
                                                                const std::vector<os::ui::Font>& fonts) {
  os::ui::AttributedString out(value);
  size_t n = std::min({indexes.size(), colors.size(), fonts.size()});
  if (n == 0) return out;
  const long long length = static_cast<long long>(out.length());
  auto clamp = [length](long long at) { return static_cast<size_t>(std::max(0LL, std::min(at, length))); };
  for (size_t i = 0; i < n; ++i) {
    size_t from = clamp(os::longLongValue(indexes[i]));
    size_t to = i + 1 < n ? clamp(os::longLongValue(indexes[i + 1])) : static_cast<size_t>(length);
    if (to <= from) continue;
    out.addAttributes(os::ui::TextAttributes(fonts[i], colors[i]), os::ui::TextRange{from, to - from});
  }
  return out;
}

// Measures at the label's present width, so width, text and font must be final before the call,
// and the label's top too, because the panel ends 20 points below the label's bottom.
void DWKAuthStatusView::fitContentHeight() {
  const auto& f = contentLab_->frame();
  // The text as it is drawn (a refusal's heading and remark in their own sizes, not in the label's
  // font), and all of it: the panel grows with a long remark and the page scrolls it, instead of a
  // label taller than its text (a blank band above it) or one that cuts it.
  os::ui::Size size = contentLab_->sizeThatFits({f.size.width, 0});
  contentLab_->setFrame({f.origin.x, f.origin.y, f.size.width, size.height});
  contentLab_->setCenter({contentView_->bounds().size.width / 2, contentLab_->center().y});
  auto c = contentView_->frame();
  contentView_->setFrame({c.origin.x, c.origin.y, c.size.width, contentLab_->frame().maxY() + 20});
}

void DWKAuthStatusView::resetAuthView(long state, const std::optional<std::string>& description,
                                      const DWKAuthPostmanInfo& info) {
  sealImageView_->setHidden(true);
  const double cw = contentView_->bounds().size.width, h = bounds().size.height;
  contentLab_->setFrame({0, 40, cw - 30, h});
  contentLab_->setCenter({cw / 2, contentLab_->center().y});
  contentLab_->setTextAlignment(os::ui::TextAlignment::center);
  contentLab_->setTextColor(os::ui::Color::rgb(0x8A9299));
  contentLab_->setFont(os::ui::Font::systemFont(18));
  // Walks a copy of the list, because removing a subview changes the panel's own list during the
  // loop.
  for (auto& sub : std::vector<std::shared_ptr<os::ui::View>>(contentView_->subviews())) {
    if (sub != contentLab_) sub->removeFromSuperview();
  }
  titlesLab_.reset();
  auto failed = [this] {
    sealImageView_->setHidden(false);
    sealImageView_->setImage(os::ui::Image::named("auth_identification_icon_failure"));
    fitContentHeight();
  };
  if (state == 2 || state == 3) {
    contentLab_->setText(description.value_or(""));
    contentView_->addSubview(loadingImageView_);
    imageAnimation();
    auto f = contentLab_->frame();
    // The image spans 15 to 65 in the panel, so the text starts at 80. It moves before
    // fitContentHeight, which derives the panel's height from the label's bottom.
    contentLab_->setFrame({f.origin.x, loadingImageView_->frame().maxY() + 15, f.size.width, f.size.height});
    fitContentHeight();
  } else if (state == 0) {
    sealImageView_->setHidden(false);
    sealImageView_->setImage(os::ui::Image::named("auth_identification_icon_success"));
    std::string titles, values;
    // An absent title or value still adds its two line breaks, so both columns keep the same
    // number of breaks.
    for (const auto& line : info.postmanInfoArray) {
      titles += line.title.value_or("") + "\n\n";
      values += line.value.value_or("") + "\n\n";
    }
    const double pw = bounds().size.width;
    contentLab_->setText(values);
    contentLab_->setTextAlignment(os::ui::TextAlignment::left);
    contentLab_->setTextColor(os::ui::Color::black());
    contentLab_->setFont(os::ui::Font::systemFont(20));
    auto f = contentLab_->frame();
    // The values start at pw / 2 - 60 and may be pw / 2 + 30 wide, which together is the panel's
    // width: on a 375-point card, 127.5 + 217.5 = 345. The titles end 15 points left of the
    // values.
    os::ui::Size size = qz_sizeWithFont(values, os::ui::Font::systemFont(20), {pw / 2 + 30, f.size.height},
                                        os::ui::LineBreakMode::byWordWrapping);
    contentLab_->setFrame({pw / 2 - 60, f.origin.y, size.width, size.height});
    auto c = contentView_->frame();
    contentView_->setFrame({c.origin.x, c.origin.y, c.size.width, contentLab_->frame().maxY() + 20});
    titlesLab_ = std::make_shared<os::ui::Label>(
        os::ui::Rect{0, contentLab_->frame().origin.y, contentLab_->frame().origin.x - 15, contentLab_->frame().size.height});
    titlesLab_->setTextAlignment(os::ui::TextAlignment::right);
    titlesLab_->setText(titles);
    titlesLab_->setFont(os::ui::Font::systemFont(19));
    titlesLab_->setTextColor(os::ui::Color::rgb(0x8A9299));
    titlesLab_->setClipsToBounds(true);
    titlesLab_->setNumberOfLines(0);
    contentView_->addSubview(titlesLab_);
  } else if (state == 4) {
    // Style positions count from the start of the joined text: an eight-unit heading plus two line
    // breaks ends at 10, where the remark's lighter, smaller style begins.
    std::string combined = text("auth.identification.reviewing.failed") + "\n\n" + description.value_or("");
    contentLab_->setAttributedText(attributedTextColor(
        combined, {"0", "10"}, {os::ui::Color::rgb(0x333333), os::ui::Color::rgb(0xA5A5A5)},
        {os::ui::Font::systemFont(16), os::ui::Font::systemFont(14)}));
    failed();
  } else {
    // Takes state 1 and also any value without a branch of its own; the description is not shown
    // here.
    contentLab_->setText(text("auth.identification.failed.description"));
    failed();
  }
  // Must stay last: the branches above set the panel's final height, and its bottom edge in card
  // coordinates is the card's new height.
  auto me = frame();
  setFrame({me.origin.x, me.origin.y, me.size.width, contentView_->frame().maxY()});
}
