/*
 * Shows a pop-up menu beside a rectangle of a host view. Showing builds the rows, picks a side
 * with enough room, then puts the menu into an overlay as large as the host and grows it out of
 * the arrow's tip. A tap on the overlay closes the menu; a tapped row closes it and then runs its
 * item's action. The facade holds the current menu and also closes it when the status bar
 * orientation is about to change. Tint, font and gradient are process-wide settings, read while
 * rows are built and the body is drawn.
 */
#include "ui/QZXMenu.h"

#include <algorithm>

#include "os/foundation/Format.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Application.h"
#include "os/ui/Canvas.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/GraphicsContext.h"
#include "os/ui/Nib.h"
#include "os/ui/Screen.h"
#include "ui/QZXStringSizeCategory.h"

using namespace os::ui;

namespace {

// An absent tint or font means the built-in one. Rows take the font when they are built, so
// changing it does not alter a menu already open.
struct MenuSettings {
  std::optional<Color> tint;
  std::optional<Font> titleFont;
  bool gradient = false;
};

// Created on first use, so it is ready whichever static initialiser asks for it first.
MenuSettings& settings() {
  static MenuSettings s;
  return s;
}

Font menuFont() { return settings().titleFont.value_or(Font::boldSystemFont(16)); }

// The row nib: icon on the left, title after it, a button over the whole row.
const bool kRowNib = Nib::registerNib("QZXMenuItemView", [](os::Object* owner) {
  auto content = std::make_shared<View>(Rect(0, 0, 120, 40));
  content->setBackgroundColor(Color::clear());
  auto button = std::make_shared<Button>(Rect(0, 0, 120, 40));
  button->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
  auto icon = std::make_shared<ImageView>(Rect(15, 10, 20, 20));
  icon->setContentMode(ContentMode::scaleAspectFit);
  icon->setAutoresizingMask(Autoresizing::flexibleTopMargin | Autoresizing::flexibleBottomMargin);
  // Starts at 46 and ends at 115 of 120; the flexible width keeps those side margins of 46 and 5
  // when the row's content is resized.
  auto label = std::make_shared<Label>(Rect(46, 0, 69, 40));
  label->setTextColor(Color::white());
  label->setFont(menuFont());
  label->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
  // The button goes in first so that its highlighted background lies beneath the icon and the
  // title.
  content->addSubview(button);
  content->addSubview(icon);
  content->addSubview(label);
  if (auto row = dynamic_cast<QZXMenuItemView*>(owner)) {
    row->view = content;
    row->backGroundButton = button;
    row->iconView = icon;
    row->titleLabel = label;
  }
  return std::vector<ViewRef>{content};
});

// The pressed look of a row: a horizontal gradient from black, with the menu's corners where the row
// meets them.
ImageRef pressedImage(double w, double h, bool first, bool last) {
  // The context is not opaque, so the corners cut off by the clip stay transparent.
  GraphicsContext ctx({w, h}, false, Screen::main().scale);
  RectCorners corners = 0;
  if (first) corners |= RectCorner::topLeft | RectCorner::topRight;
  if (last) corners |= RectCorner::bottomLeft | RectCorner::bottomRight;
  // A row touching neither end of the menu has no corners set and is clipped to a plain rectangle.
  ctx.canvas().clip(corners ? Path::roundedRect(Rect(0, 0, w, h), corners, {8, 8}) : Path::rect(Rect(0, 0, w, h)));
  ctx.fillLinearGradient({Color::black(), Color::rgb(0x2A3A4A)}, {0, 1}, {0, h / 2}, {w, h / 2});
  return ctx.image();
}

}  // namespace

// ---- Item ---------------------------------------------------------------------------------------

QZXMenuItem::QZXMenuItem(std::string t, ImageRef i, std::weak_ptr<os::Object> tg, Action a)
    : image(std::move(i)), title(std::move(t)), target(std::move(tg)), action(std::move(a)) {}

std::shared_ptr<QZXMenuItem> QZXMenuItem::menuItem(std::string title, ImageRef image, std::weak_ptr<os::Object> target,
                                                   Action action) {
  return std::make_shared<QZXMenuItem>(std::move(title), std::move(image), std::move(target), std::move(action));
}

// The target is held weakly, so an item becomes disabled once its target is destroyed.
bool QZXMenuItem::enabled() const { return !target.expired() && action != nullptr; }

void QZXMenuItem::performAction() {
  // Locking keeps the target alive until the action has returned; if it is already gone, the call
  // does nothing.
  auto t = target.lock();
  if (!t || !action) return;
  // The lambda captures by reference, which works because the call waits for it to finish.
  os::performOnMainAndWait([&] { action(*t, *this); });
}

std::string QZXMenuItem::description() const {
  return os::format("<%@ #%p %@>", className(), static_cast<const void*>(this), title);
}

// ---- Row and overlay ----------------------------------------------------------------------------

QZXMenuItemView::QZXMenuItemView() { (void)kRowNib; }

QZXMenuOverlay::QZXMenuOverlay(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

std::shared_ptr<QZXMenuOverlay> QZXMenuOverlay::create(const Rect& frame) {
  auto overlay = std::make_shared<QZXMenuOverlay>(frame);
  auto tap = std::make_shared<TapGestureRecognizer>();
  // The overlay owns the recogniser, so a strong capture here would keep both alive in a cycle.
  std::weak_ptr<QZXMenuOverlay> weak = overlay;
  tap->addTarget([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->singleTap();
  });
  overlay->addGestureRecognizer(tap);
  return overlay;
}

void QZXMenuOverlay::singleTap() {
  // Closing a menu takes this overlay off its host, which may drop the last other reference to it.
  auto self = shared_from_this();
  // Works on a copy, since closing a menu removes it from the subview list.
  auto views = subviews();
  for (auto& v : views)
    if (auto menu = std::dynamic_pointer_cast<QZXMenuView>(v)) menu->dismissMenu(false);
}

// ---- Menu view ----------------------------------------------------------------------------------

QZXMenuView::QZXMenuView() {
  setBackgroundColor(Color::clear());
  setOpaque(true);
  // Starts invisible; showMenuInView fades it in.
  setAlpha(0);
  layer().setShadowColor(Color::black());
  layer().setShadowOpacity(0.5);
  layer().setShadowOffset({2, 2});
  layer().setShadowRadius(2);
}

std::shared_ptr<QZXMenuView> QZXMenuView::create() { return std::make_shared<QZXMenuView>(); }

// The menu must already be owned by a shared pointer, as create provides, because it takes shared
// references to itself. The rectangle is in the host view's coordinates.
void QZXMenuView::showMenuInView(const ViewRef& view, const Rect& fromRect, std::vector<std::shared_ptr<QZXMenuItem>> items) {
  if (!view) return;
  menuItems = std::move(items);
  contentView = mkContentView();
  if (contentView) addSubview(contentView);
  // Needs the finished content, whose size decides the side and the frame.
  setupFrameInView(*view, fromRect);
  auto overlay = QZXMenuOverlay::create(view->bounds());
  overlay->addSubview(shared_from_this_as<View>());
  view->addSubview(overlay);
  // The rows stay hidden while the frame grows, and the completion reveals them.
  if (contentView) contentView->setHidden(true);
  Rect to = frame();
  // The final frame and the tip must both be read before the frame is shrunk to one point, because
  // the tip is worked out from the frame.
  Point tip = arrowPoint();
  setFrame(Rect(tip.x, tip.y, 1, 1));
  std::weak_ptr<QZXMenuView> weak = shared_from_this_as<QZXMenuView>();
  View::animate(0.2, [&] {
    setAlpha(1);
    setFrame(to);
  }, [weak](bool) {
    // The menu may be closed and destroyed before the animation ends, hence the weak reference.
    if (auto self = weak.lock(); self && self->contentView) self->contentView->setHidden(false);
  });
}

// Measures the titles first, so that the rows share one width and height, then stacks the rows.
// Without items it returns null, and the menu is laid out with a content size of zero.
ViewRef QZXMenuView::mkContentView() {
  // Iterates over a copy, because removal changes the list being walked.
  for (auto& v : std::vector<ViewRef>(subviews())) v->removeFromSuperview();
  if (menuItems.empty()) return nullptr;
  Font font = menuFont();
  double maxW = 0, maxH = 0;
  for (auto& item : menuItems) {
    Size s = qz_sizeWithFont(item->title, font);
    maxW = std::max(maxW, s.width);
    maxH = std::max(maxH, s.height);
  }
  // The widest title sets the width: 100 points of text give 181. Rows are at least 40 high.
  double W = std::max(80.0, maxW + 81), H = std::max(40.0, maxH);
  auto content = std::make_shared<View>(Rect(0, 0, W, 0));
  content->setBackgroundColor(Color::clear());
  double y = 0;
  std::weak_ptr<QZXMenuView> weak = shared_from_this_as<QZXMenuView>();
  for (size_t k = 0; k < menuItems.size(); ++k) {
    auto& item = menuItems[k];
    auto row = QZNibLoadView::make<QZXMenuItemView>();
    row->setFrame(Rect(0, y, W, H));
    row->layoutIfNeeded();
    if (auto icon = row->iconView.lock()) icon->setImage(item->image);
    if (auto label = row->titleLabel.lock()) {
      label->setFont(font);
      label->setText(item->title);
    }
    if (auto button = row->backGroundButton.lock()) {
      // The tag carries the item's index, which performAction reads back.
      button->setTag(static_cast<long>(k));
      // The menu owns the button through its content, so the callback holds the menu weakly to
      // avoid a cycle.
      button->addTarget(this, [weak](Control& sender) {
        if (auto self = weak.lock()) self->performAction(static_cast<Button&>(sender));
      }, ControlEvent::touchUpInside);
      bool first = k == 0, last = k + 1 == menuItems.size();
      button->setBackgroundImage(pressedImage(W, H + 2, first, last && !first), ControlState::highlighted);
    }
    content->addSubview(row);
    y += H;
    // The gap of 2 goes between rows, not after the last: three rows of 40 give 124.
    if (k + 1 < menuItems.size()) y += 2;
  }
  content->setFrame(Rect(0, 0, W, y));
  return content;
}

// Tries below the rectangle, then above, right and left, taking the first side where content and
// arrow fit. The direction names where the arrow points, so Up means the menu lies below. Content
// is placed in the menu's own coordinates, the frame in the host's.
void QZXMenuView::setupFrameInView(const View& view, const Rect& r) {
  Size v = view.bounds().size;
  double w = contentView ? contentView->frame().width() : 0;
  double h = contentView ? contentView->frame().height() : 0;
  double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
  double xc = r.midX(), yc = r.midY();
  const double a = kArrowSize, m = kMargin;
  auto placeContent = [&](double x, double y) {
    if (contentView) contentView->setFrame(Rect(x, y, w, h));
  };
  // Centres the menu on the rectangle, then shifts it inside the margins. If the margin were 5, a
  // menu 181 wide centred on 300 in a host 320 wide would move from 209.5 to 134, and the arrow
  // position would be 166.
  auto horizontal = [&] {
    double x = std::max(m, xc - w / 2);
    if (x + w + m > v.width) x = v.width - w - m;
    // Measured from the menu's shifted edge, so the tip still points at the rectangle's centre.
    arrowPosition = xc - x;
    return x;
  };
  auto vertical = [&] {
    double y = std::max(m, yc - h / 2);
    if (y + h + m > v.height) y = v.height - h - m;
    arrowPosition = yc - y;
    return y;
  };
  if (h + a < v.height - y1) {
    arrowDirection = QZXMenuViewArrowDirectionUp;
    double x = horizontal();
    // The content moves down by the arrow's size, leaving the top strip free for the arrow.
    placeContent(0, a);
    setFrame(Rect(x, y1, w, h + a));
  } else if (h + a < y0) {
    arrowDirection = QZXMenuViewArrowDirectionDown;
    double x = horizontal();
    placeContent(0, 0);
    setFrame(Rect(x, y0 - h - a, w, h + a));
  } else if (w + a < v.width - x1) {
    arrowDirection = QZXMenuViewArrowDirectionLeft;
    double y = vertical();
    placeContent(a, 0);
    setFrame(Rect(x1, y, w + a, h));
  } else if (w + a < x0) {
    arrowDirection = QZXMenuViewArrowDirectionRight;
    double y = vertical();
    placeContent(0, 0);
    setFrame(Rect(x0 - w - a, y, w + a, h));
  } else {
    // No side has room: the menu is centred in the host without an arrow and may cover the
    // rectangle.
    arrowDirection = QZXMenuViewArrowDirectionNone;
    placeContent(0, 0);
    setFrame(Rect((v.width - w) / 2, (v.height - h) / 2, w, h));
  }
}

// The tip in the host's coordinates, valid only while the frame has its full size. Opening grows
// from this point and animated closing shrinks back to it; without an arrow it is the frame's
// centre.
Point QZXMenuView::arrowPoint() const {
  Rect f = frame();
  switch (arrowDirection) {
    case QZXMenuViewArrowDirectionUp: return {f.minX() + arrowPosition, f.minY()};
    case QZXMenuViewArrowDirectionDown: return {f.minX() + arrowPosition, f.maxY()};
    case QZXMenuViewArrowDirectionLeft: return {f.minX(), f.minY() + arrowPosition};
    case QZXMenuViewArrowDirectionRight: return {f.maxX(), f.minY() + arrowPosition};
    default: return f.center();
  }
}

QZXMenuView::Shape QZXMenuView::shape() const {
  Rect b = bounds();
  // The arrow reaches 3 points further than the strip reserved for it, so it overlaps the body and
  // leaves no seam. Were the size 10, an upward arrow would end at 13 while the body starts at 10.
  const double a = kArrowSize, base = kArrowSize, depth = kArrowSize + 3;
  Shape s;
  s.body = b;
  double p = arrowPosition;
  switch (arrowDirection) {
    case QZXMenuViewArrowDirectionUp:
      s.arrow.moveTo({p, 0});
      s.arrow.lineTo({p + base, depth});
      s.arrow.lineTo({p - base, depth});
      s.body = Rect(b.minX(), b.minY() + a, b.width(), b.height() - a);
      break;
    case QZXMenuViewArrowDirectionDown:
      s.arrow.moveTo({p, b.height()});
      s.arrow.lineTo({p - base, b.height() - depth});
      s.arrow.lineTo({p + base, b.height() - depth});
      // The gradient runs downwards here, so an arrow on the lower edge meets its end colour.
      s.arrowAtGradientEnd = true;
      s.body = Rect(b.minX(), b.minY(), b.width(), b.height() - a);
      break;
    case QZXMenuViewArrowDirectionLeft:
      s.arrow.moveTo({0, p});
      s.arrow.lineTo({depth, p + base});
      s.arrow.lineTo({depth, p - base});
      s.body = Rect(b.minX() + a, b.minY(), b.width() - a, b.height());
      break;
    case QZXMenuViewArrowDirectionRight:
      s.arrow.moveTo({b.width(), p});
      s.arrow.lineTo({b.width() - depth, p - base});
      s.arrow.lineTo({b.width() - depth, p + base});
      s.arrowAtGradientEnd = true;
      s.body = Rect(b.minX(), b.minY(), b.width() - a, b.height());
      break;
    default: break;
  }
  if (arrowDirection != QZXMenuViewArrowDirectionNone) s.arrow.close();
  return s;
}

void QZXMenuView::layoutSubviews() {
  View::layoutSubviews();
  // The shadow follows the drawn body, not the view's rectangle.
  layer().setShadowPath(Path::roundedRect(shape().body, 8));
}

void QZXMenuView::draw(Canvas& canvas, const Rect&) {
  Color top = Color{0.267, 0.303, 0.335, 1};
  // The tint's own alpha is dropped; the body is painted opaque.
  if (auto tint = settings().tint) top = Color{tint->r, tint->g, tint->b, 1};
  Color bottom{0.04, 0.04, 0.04, 1};
  Shape s = shape();
  Path& arrow = s.arrow;
  Rect body = s.body;
  // The arrow takes the colour of the body's edge it grows from: the gradient's end colour where the
  // gradient ends there, else the colour the body is filled with.
  Color arrowColor = settings().gradient && s.arrowAtGradientEnd ? bottom : top;
  // Filled before the clip is set, since clipping to the body would cut the arrow off.
  if (arrowDirection != QZXMenuViewArrowDirectionNone) canvas.fill(arrow, arrowColor);
  canvas.save();
  canvas.clip(Path::roundedRect(body, 8));
  if (settings().gradient) {
    // With an arrow at the side the gradient runs left to right, otherwise top to bottom.
    bool sideways = arrowDirection == QZXMenuViewArrowDirectionLeft || arrowDirection == QZXMenuViewArrowDirectionRight;
    Point start = sideways ? Point{body.minX(), body.midY()} : Point{body.midX(), body.minY()};
    Point end = sideways ? Point{body.maxX(), body.midY()} : Point{body.midX(), body.maxY()};
    canvas.fillLinearGradient({top, bottom}, {0, 1}, start, end);
  } else {
    // Without a tint the body takes the default top colour.
    canvas.fillRect(body, top);
  }
  canvas.restore();
}

void QZXMenuView::performAction(Button& sender) {
  // The action may open another menu, which makes the facade let go of this one; this reference
  // keeps menuItems alive until the action returns.
  auto self = shared_from_this();
  long index = sender.tag();
  // Closing starts before the action runs, so the action does not wait for the animation.
  dismissMenu(true);
  if (index >= 0 && static_cast<size_t>(index) < menuItems.size()) menuItems[index]->performAction();
}

void QZXMenuView::dismissMenu(bool animated) {
  // A menu that is not on screen is left alone, which makes repeated calls harmless.
  if (!superview()) return;
  auto self = shared_from_this_as<QZXMenuView>();
  auto removeAll = [](const std::shared_ptr<QZXMenuView>& menu) {
    // The overlay must be fetched before the menu is removed, as it is reached through the menu's
    // superview.
    auto overlay = std::dynamic_pointer_cast<QZXMenuOverlay>(menu->superview());
    if (overlay) overlay->removeFromSuperview();
    menu->removeFromSuperview();
  };
  if (!animated) return removeAll(self);
  if (contentView) contentView->setHidden(true);
  Point tip = arrowPoint();
  View::animate(0.2, [&] {
    setAlpha(0);
    // Unlike the opening animation, this one holds the menu strongly, so it lives until it has
    // been removed.
    setFrame(Rect(tip.x, tip.y, 1, 1));
  }, [self, removeAll](bool) { removeAll(self); });
}

// ---- Facade -------------------------------------------------------------------------------------

namespace {
std::shared_ptr<os::ObserverToken>& orientationToken() {
  static std::shared_ptr<os::ObserverToken> token;
  return token;
}
}  // namespace

QZXMenu& QZXMenu::sharedMenu() {
  static QZXMenu* menu = [] {
    static auto keep = std::make_shared<QZXMenu>();
    return keep.get();
  }();
  return *menu;
}

QZXMenu::~QZXMenu() {
  if (orientationToken()) os::NotificationCenter::defaultCenter().removeObserver(orientationToken());
}

void QZXMenu::showMenuInView(const ViewRef& view, const Rect& rect, std::vector<std::shared_ptr<QZXMenuItem>> items) {
  // A menu closed by a tap is still held here, because the view does not tell the facade;
  // dismissing it again does nothing.
  if (menuView) {
    menuView->dismissMenu(false);
    menuView.reset();
  }
  // Later calls on this object reuse the registration until dismissMenu ends it.
  if (!observing) {
    orientationToken() = os::NotificationCenter::defaultCenter().addObserverForName(
        os::ui::kApplicationWillChangeStatusBarOrientationNotification, {},
        [](const os::Notification&) { QZXMenu::sharedMenu().dismissMenu(); });
    observing = true;
  }
  menuView = QZXMenuView::create();
  menuView->showMenuInView(view, rect, std::move(items));
}

// Closes without animation and ends the orientation observation; the next show registers again.
void QZXMenu::dismissMenu() {
  if (menuView) {
    menuView->dismissMenu(false);
    menuView.reset();
  }
  if (observing) {
    if (orientationToken()) os::NotificationCenter::defaultCenter().removeObserver(orientationToken());
    orientationToken().reset();
    observing = false;
  }
}

void QZXMenu::showMenuInViewShared(const ViewRef& view, const Rect& rect, std::vector<std::shared_ptr<QZXMenuItem>> items) {
  sharedMenu().showMenuInView(view, rect, std::move(items));
}

void QZXMenu::dismissMenuShared() { sharedMenu().dismissMenu(); }

// The setters below only store their value: an absent tint or font brings back the default, and an
// open menu is not asked to redraw.
std::optional<Color> QZXMenu::tintColor() { return settings().tint; }
void QZXMenu::setTintColor(std::optional<Color> c) { settings().tint = c; }
std::optional<Font> QZXMenu::titleFont() { return settings().titleFont; }
void QZXMenu::setTitleFont(std::optional<Font> f) { settings().titleFont = f; }
void QZXMenu::enabelGradient(bool enabled) { settings().gradient = enabled; }
bool QZXMenu::gradientEnabled() { return settings().gradient; }
