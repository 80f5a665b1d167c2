/*
 * Guards and decorates pushes, sets the swipe-back gesture from what is on screen, and makes bar
 * items. A push marks the covered and the pushed DWKViewController as animating and turns the
 * gesture off; the pages clear their own marks once they have appeared or disappeared, and the
 * did-show delegate call, hooked up in viewDidLoad, sets the gesture again. The look comes from
 * static getters that the bars and DWKViewController's restore both read.
 */
#include "shell/UI/Base/DWKNavigationController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "os/foundation/Bundle.h"
#include "os/foundation/NotificationCenter.h"
#include "base/QZXLog.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/TextLayout.h"
#include "shell/UI/Base/DWKViewController.h"
#include "shell/Utils/Category/DWKImageCategory.h"
#include "shell/Utils/Category/DWKNavigationItemCategory.h"

using namespace os::ui;

namespace {

constexpr const char* kBackArrowGlyph = "\xEE\x98\xAD";  // U+E62D of the icon font
constexpr double kMaxBackTitleWidth = 80;
constexpr double kBackButtonHeight = 44;
const Color kDisabledBackColor = Color::rgb(0x5EC9F6);

// Rounds up so that a fractional width is not cut short: text 61.2 wide gives 62.
double measuredWidth(const AttributedString& text) {
  return std::ceil(boundingSize(text, {1000, kBackButtonHeight}).width);
}

// Builds arrow and title for the normal and disabled states, then fits the button's width to them.
// An absent title becomes the localized back text; an empty one leaves just the arrow.
void styleBackButton(Button& button, const std::optional<std::string>& title, const std::optional<Color>& tint) {
  Color tintColor = tint.value_or(DWKNavigationController::dwk_tintColor());
  Font titleFont = DWKNavigationController::barTitleFont();
  Font arrowFont = DWKNavigationController::indicatorFont();
  std::string back = os::Bundle::mainBundle().localizedString("common.back");
  std::string text = title.value_or(back);
  // The title is measured alone, without the arrow: a width of 80 is kept, 81 is replaced by the
  // back text. The back text itself is not held to the limit.
  if (measuredWidth(AttributedString(text, TextAttributes(titleFont, tintColor))) > kMaxBackTitleWidth) text = back;

  AttributedString normal(kBackArrowGlyph, TextAttributes(arrowFont, tintColor));
  normal.append(text, TextAttributes(titleFont, tintColor));
  AttributedString disabled(kBackArrowGlyph, TextAttributes(arrowFont, kDisabledBackColor));
  disabled.append(text, TextAttributes(titleFont, kDisabledBackColor));
  button.setAttributedTitle(normal, ControlState::normal);
  button.setAttributedTitle(disabled, ControlState::disabled);
  Rect frame = button.frame();
  frame.size.width = measuredWidth(normal);
  button.setFrame(frame);
}

std::shared_ptr<Button> customButton(const void* target, DWKNavigationController::ButtonAction action) {
  auto button = std::make_shared<Button>(ButtonType::custom);
  button->setExclusiveTouch(true);
  // With no action the button gets no handler, so a touch does nothing.
  if (action)
    button->addTarget(target, [action](Control& sender) { action(&sender); }, ControlEvent::touchUpInside);
  return button;
}

}  // namespace

// ------------------------------------------------------------------------------------------ instance

DWKNavigationController::DWKNavigationController() : NavigationController() { applyGlobalLook(); }

DWKNavigationController::DWKNavigationController(ViewControllerRef rootViewController)
    : NavigationController(std::move(rootViewController)) {
  applyGlobalLook();
}

// This object is the delegate of both the gesture and the stack, so it takes itself off before it
// is gone.
DWKNavigationController::~DWKNavigationController() {
  if (auto gesture = interactivePopGestureRecognizer()) gesture->setDelegate({});
  setDelegate({});
}

void DWKNavigationController::applyGlobalLook() {
  auto bar = navigationBar();
  bar->setBackgroundImage(dwk_backgroundImage(), BarMetrics::defaultMetrics);
  bar->setShadowImage(dwk_shadowImage());
  bar->setTintColor(dwk_tintColor());
  bar->setTitleTextAttributes(dwk_titleTextAttributes());
}

void DWKNavigationController::viewDidLoad() {
  NavigationController::viewDidLoad();
  // Done here and not in a constructor, because shared_from_this needs the shared_ptr that owns
  // the object, and none exists until construction has ended.
  auto self = shared_from_this_as<DWKNavigationController>();
  interactivePopGestureRecognizer()->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(self));
  setDelegate(std::static_pointer_cast<NavigationControllerDelegate>(self));
}

void DWKNavigationController::setSwipeBackEnabled(bool enabled) { interactivePopGestureRecognizer()->setEnabled(enabled); }

void DWKNavigationController::pushViewController(const ViewControllerRef& controller, bool animated) {
  if (!controller) return;
  auto stack = viewControllers();
  // This comes before any state is changed: a mark set for a refused push would wait for an
  // appearance that the push never brings.
  if (std::find(stack.begin(), stack.end(), controller) != stack.end() || controller->parentViewController()) {
    NavigationController::pushViewController(controller, animated);  // refused there, with its warning
    return;
  }
  if (!stack.empty()) controller->setHidesBottomBarWhenPushed(true);
  // Two quick taps on root A: the first push finds [A], marks A and B and leaves [A, B]; the
  // second finds B on top, still marked, and is dropped. The size test lets a push above the root
  // through even while the root is marked, as it is when it was itself pushed on an empty stack
  // and has not appeared yet.
  if (auto last = stack.empty() ? nullptr : std::dynamic_pointer_cast<DWKViewController>(stack.back())) {
    // The page pushed last has not come on screen yet: this is a second tap of the same button.
    if (last->isAnimating() && stack.size() > 1) return;
    last->setAnimating(true);
  }
  // Both marks are needed: the pushed page clears its own in viewDidAppear, the covered page in
  // viewDidDisappear. Pages that are not DWKViewController carry no mark, so pushes above them are
  // not held back.
  if (auto page = std::dynamic_pointer_cast<DWKViewController>(controller)) page->setAnimating(true);
  // Off while the push runs; navigationControllerDidShowViewController decides afresh when the
  // page is shown.
  setSwipeBackEnabled(false);
  // The automatic back item is given before the page hears it is appearing, so a page that sets its
  // own back button on appearing (every DWKViewController) replaces it. The bar's front-most item
  // right after the push is the pushed page's own.
  if (!stack.empty() && !dwk_disableAutoBackButton(*controller)) {
    // The page holds the item, the item holds this action and the stack holds the page, so a
    // strong reference here would be a cycle that keeps them all alive.
    auto weak = std::weak_ptr<DWKNavigationController>(shared_from_this_as<DWKNavigationController>());
    auto item = backBarButtonItemWithTitle(controller->navigationItem()->title(), this, [weak](Control* sender) {
      if (auto self = weak.lock()) self->defaultNavigationPopBack(sender);
    });
    dwk_setLeftBarButtonItem(*controller->navigationItem(), item);
  }
  NavigationController::pushViewController(controller, animated);
}

void DWKNavigationController::defaultNavigationPopBack(Control*) { popViewControllerAnimated(true); }

std::optional<Color> DWKNavigationController::dwk_titleColor() {
  auto bar = navigationBar();
  if (auto attributes = bar->titleTextAttributes(); attributes && attributes->foregroundColor)
    return attributes->foregroundColor;
  return bar->tintColor();
}

std::optional<Font> DWKNavigationController::dwk_titleFont() {
  auto attributes = navigationBar()->titleTextAttributes();
  if (attributes) return attributes->font;
  return std::nullopt;
}

void DWKNavigationController::navigationControllerDidShowViewController(NavigationController&,
                                                                        ViewController& controller, bool) {
  // The root test is the stack size, so listeners cannot tell a stack's first showing from a
  // return by pop.
  if (viewControllers().size() == 1) {
    setSwipeBackEnabled(false);
    os::NotificationCenter::defaultCenter().postNotificationName(kDWKNavigationPoptoRootViewNotificationKey);
    return;
  }
  // A page of another class fails the cast and gets the gesture enabled; a DWKViewController can
  // refuse it through disableSwipBack.
  auto* page = dynamic_cast<DWKViewController*>(&controller);
  setSwipeBackEnabled(!(page && page->disableSwipBack()));
}

// A second guard besides the enabled switch: with just the root left there is nothing to pop, so
// the gesture must not start.
bool DWKNavigationController::gestureRecognizerShouldBegin(GestureRecognizer&) {
  return viewControllers().size() != 1;
}

// ------------------------------------------------------------------------------------- global look

void DWKNavigationController::dwk_changeGlobalNavigationBarStyle() {
  // These are the same four values that applyGlobalLook sets, so a value added to the look belongs
  // in both, and in DWKViewController::restoreNavigationBarStyle.
  auto& appearance = NavigationBar::appearance();
  appearance.backgroundImage = dwk_backgroundImage();
  appearance.shadowImage = dwk_shadowImage();
  appearance.tintColor = dwk_tintColor();
  appearance.titleTextAttributes = dwk_titleTextAttributes();
}

ImageRef DWKNavigationController::dwk_backgroundImage() {
  static const ImageRef image = dwk_imageWithColor(Color::rgb(0xFFFFFF));
  return image;
}

ImageRef DWKNavigationController::dwk_shadowImage() { return nullptr; }

Color DWKNavigationController::dwk_tintColor() {
  static const Color tint = Color::rgb(0x38ADFF);
  return tint;
}

TextAttributes DWKNavigationController::dwk_titleTextAttributes() {
  // The font has to stay set here, because barTitleFont reads it without a check.
  static const TextAttributes attributes(Font::boldSystemFont(20), Color::rgb(0x000000));
  return attributes;
}

double DWKNavigationController::dwk_navigationHeight() { return 64; }

Font DWKNavigationController::barTitleFont() {
  static const Font font = Font::systemFont(dwk_titleTextAttributes().font->pointSize());
  return font;
}

Font DWKNavigationController::indicatorFont() {
  // 20 + 5 gives 25 points. If the icon font is missing, the title font takes its place for the
  // whole run, as the result is kept.
  static const Font font = iconfontWithSize(barTitleFont().pointSize() + 5).value_or(barTitleFont());
  return font;
}

std::optional<Font> DWKNavigationController::iconfontWithSize(double size) {
  // Keeps the registered name and not a font, so one registration serves every size. A failure is
  // remembered too, and its warning is logged once.
  static const std::optional<std::string> postScriptName = [] {
    auto path = os::Bundle::mainBundle().pathForResource("iconfont", "ttf");
    std::optional<std::string> name = path ? Font::registerFontFile(*path) : std::nullopt;
    if (!name) QZLogWarn("the icon font iconfont.ttf could not be registered");
    return name;
  }();
  if (!postScriptName) return std::nullopt;
  return Font::named(*postScriptName, size);
}

// ------------------------------------------------------------------------------------ bar items

BarButtonItemRef DWKNavigationController::backBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                                     const void* target, ButtonAction action) {
  return backBarButtonItemWithTitle(title, std::nullopt, target, std::move(action));
}

BarButtonItemRef DWKNavigationController::backBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                                     const std::optional<Color>& tintColor,
                                                                     const void* target, ButtonAction action) {
  return backBarButtonItemWithTitle(title, tintColor, std::nullopt, target, std::move(action));
}

BarButtonItemRef DWKNavigationController::backBarButtonItemWithTitle(const std::optional<std::string>& title,
                                                                     const std::optional<Color>& tintColor,
                                                                     const std::optional<Color>&,
                                                                     const void* target, ButtonAction action) {
  auto button = customButton(target, action);
  // The zero width is provisional: styleBackButton sets the width and keeps this height of 44.
  button->setFrame(Rect(0, 0, 0, kBackButtonHeight));
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::left);
  styleBackButton(*button, title, tintColor);
  auto item = BarButtonItem::withCustomView(button);
  item->setTarget(target);
  // Serves a caller that fires the item's action in code; no control was pressed then, so the
  // sender is nullptr.
  if (action) item->setAction([action](BarButtonItem&) { action(nullptr); });
  setDwk_isBackBarButtonItem(item, true);
  return item;
}

// The old title and tint are not kept: an absent title becomes the common back text and an absent
// tint the global one, so pass both to change just one of them.
void DWKNavigationController::configBackBarButtonItem(const BarButtonItemRef& item,
                                                      const std::optional<std::string>& title,
                                                      const std::optional<Color>& tintColor) {
  if (!item) return;
  auto button = std::dynamic_pointer_cast<Button>(item->customView());
  if (!button) return;
  styleBackButton(*button, title, tintColor);
}

BarButtonItemRef DWKNavigationController::barButtonItemWithImage(ImageRef image, const void* target,
                                                                 BarButtonItem::Action action) {
  if (!image) return nullptr;
  return BarButtonItem::withImage(std::move(image), BarButtonItemStyle::plain, target, std::move(action));
}

BarButtonItemRef DWKNavigationController::barButtonItemWithTitle(const std::optional<std::string>& title,
                                                                 const void* target, BarButtonItem::Action action) {
  if (!title) return nullptr;
  return BarButtonItem::withTitle(title, BarButtonItemStyle::bordered, target, std::move(action));
}

BarButtonItemRef DWKNavigationController::customBarButtonItemWithImage(ImageRef image, const void* target,
                                                                       ButtonAction action) {
  return customBarButtonItemWithImage(std::move(image), nullptr, target, std::move(action));
}

BarButtonItemRef DWKNavigationController::customBarButtonItemWithImage(ImageRef image, ImageRef highImage,
                                                                       const void* target, ButtonAction action) {
  if (!image) return nullptr;
  auto button = customButton(target, std::move(action));
  button->setImage(std::move(image), ControlState::normal);
  if (highImage) button->setImage(std::move(highImage), ControlState::highlighted);
  button->sizeToFit();
  return BarButtonItem::withCustomView(button);
}

BarButtonItemRef DWKNavigationController::customBarButtonItemWithIconFont(const std::optional<std::string>& iconText,
                                                                          const void* target, ButtonAction action) {
  if (!iconText) return nullptr;
  static const std::optional<Font> font = iconfontWithSize(barTitleFont().pointSize() + 5);
  // Unlike indicatorFont there is no fallback: without the icon font no item is made.
  if (!font) return nullptr;
  auto button = customButton(target, std::move(action));
  button->setTitle(iconText, ControlState::normal);
  button->titleLabel()->setFont(*font);
  button->setTitleColor(dwk_titleTextAttributes().foregroundColor, ControlState::normal);
  button->sizeToFit();
  return BarButtonItem::withCustomView(button);
}

