#pragma once
// Test drivers: what a person does to a screen — tap, touch and drag, type, pick, press alert and
// bar buttons — done through the same paths the phone takes (hit testing, gesture recognisers,
// touches, control events, delegates), plus finding views and looking at the tree.
//
//   auto window = os::ui::driver::show(navigation);
//   os::ui::driver::tap(os::ui::driver::findByText(window, "抢"));
//   os::ui::driver::typeText(field, "13800000000");
//   os::ui::driver::pressAlertButton("确定");
//   os::ui::driver::advance(0.35);
// Threads: main thread only; the drivers and every handler they set off run on the calling main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/AlertController.h"
#include "os/ui/AlertView.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/View.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

namespace os::ui {
class ScrollView;
class TextField;
class PickerView;
class NavigationController;
}  // namespace os::ui

namespace os::ui::driver {

// ---- Screens ----
// A new key window of the main screen's size showing `root` (its appearance runs), laid out.
std::shared_ptr<Window> show(const ViewControllerRef& root);
// Whether a person could see the view: it and every view above it are shown (not hidden, alpha of
// at least 0.01), and the root-most view is a shown window or a free-standing view.
bool isVisible(const View& view);

// ---- Touches ----
// Taps the middle of the view's visible part. Nothing happens (false) when the view cannot take the
// touch: hidden or transparent (itself or above), user interaction off, or a disabled control.
// Otherwise the touch goes through hit testing like a finger; the answer says whether it reached the
// view (a view covered by another one does not get it).
bool tap(const ViewRef& view);
// A tap at a point of the root-most view (a window): the view that was hit, or nullptr.
ViewRef tap(const ViewRef& root, Point point);
// A finger put down at `point` of `root`; move and lift it through the session.
TouchSession touchDown(const ViewRef& root, Point point);
// A finger drawn from one point to another in `steps` moves, then lifted.
void swipe(const ViewRef& root, Point from, Point to, int steps = 10);
// A drag on the scroll view: the finger moves by `fingerMove` (the content follows it, so the
// offset changes the other way), in `steps` moves, then lifts. The dragging delegate calls happen.
void drag(const std::shared_ptr<ScrollView>& scrollView, Point fingerMove, int steps = 10);
// A drag held on the scroll view: the finger goes down in the middle of its visible part and is moved
// to offsets from there (the content follows while the finger is down), then released. After the
// release the content settles on the clock (advance by ScrollView::kDecelerationTime).
//
//   driver::ScrollDrag pull(table);
//   pull.moveTo({0, 120});   // pulled down 120 points, still holding
//   pull.moveTo({0, 90});    // back up while holding
//   pull.release();
class ScrollDrag {
 public:
  explicit ScrollDrag(const std::shared_ptr<ScrollView>& scrollView);
  ~ScrollDrag();  // releases when still held
  ScrollDrag(const ScrollDrag&) = delete;
  ScrollDrag& operator=(const ScrollDrag&) = delete;
  // Moves the finger to `fingerMove` from where it went down, in `steps` moves.
  void moveTo(Point fingerMove, int steps = 5);
  void release();

 private:
  std::unique_ptr<TouchSession> touch_;
  Point start_, current_;
};

// ---- Text ----
// Begins editing when the field is not editing yet, then types the text as the keyboard does — one
// character at a time (perCharacter) or all at once (a paste) — each step asking the delegate.
// Returns whether every step was taken.
bool typeText(const std::shared_ptr<TextField>& field, const std::string& text, bool perCharacter = true);
// The backspace key `count` times; returns how many deletions were taken.
int deleteBackward(const std::shared_ptr<TextField>& field, int count = 1);
bool pressReturn(const std::shared_ptr<TextField>& field);

// ---- Pickers and bars ----
// The user turns the wheel to the row: the selection changes and the delegate hears it.
void pick(const std::shared_ptr<PickerView>& picker, long row, long component = 0);
// Presses a bar item: taps the view that shows it when it is on screen, else presses the item.
bool pressBarButton(const BarButtonItemRef& item);
// Taps the back button of the navigation bar (false when none is shown).
bool pressBack(const std::shared_ptr<NavigationController>& navigation);
// The back gesture (the simulator's Escape, a step script's `key back`): the page presented front-most
// is dismissed, else the root stack goes back a page. Returns false, doing nothing, on a root page.
bool backGesture(const std::shared_ptr<Window>& window);

// ---- Alerts ----
struct AlertInfo {
  std::optional<std::string> title, message;
  std::vector<std::string> buttons;  // actions() order / button index order
  std::shared_ptr<AlertController> controller;
  std::shared_ptr<AlertView> view;
};
// The front-most alert on screen (an alert controller being presented, or a shown alert view).
std::optional<AlertInfo> visibleAlert();
bool pressAlertButton(const std::string& title);
bool pressAlertButton(size_t index);

// ---- Finding ----
// Depth first, front-most first; the view itself is looked at first.
template <class T>
std::vector<std::shared_ptr<T>> findAll(const ViewRef& root, const std::function<bool(const T&)>& predicate = {});
template <class T>
std::shared_ptr<T> find(const ViewRef& root, const std::function<bool(const T&)>& predicate = {}) {
  auto all = findAll<T>(root, predicate);
  return all.empty() ? nullptr : all.front();
}
// The first view showing exactly `text` (displayText); only visible ones unless told otherwise.
ViewRef findByText(const ViewRef& root, const std::string& text, bool visibleOnly = true);
std::vector<ViewRef> findAllByText(const ViewRef& root, const std::string& text, bool visibleOnly = true);
ViewRef findByTag(const ViewRef& root, long tag);

// ---- Time and looking ----
void advance(double seconds);
std::string dump(const View& view);
// Back to a quiet platform between tests: no animation running, alerts gone, application reset,
// keyboard down, no first responder, no bar appearance.
void reset();

// ---- Implementation of the templates ----
namespace detail {
void walk(const ViewRef& root, const std::function<void(const ViewRef&)>& visit);
}

template <class T>
std::vector<std::shared_ptr<T>> findAll(const ViewRef& root, const std::function<bool(const T&)>& predicate) {
  std::vector<std::shared_ptr<T>> out;
  detail::walk(root, [&](const ViewRef& v) {
    if (auto t = std::dynamic_pointer_cast<T>(v); t && (!predicate || predicate(*t))) out.push_back(t);
  });
  return out;
}

}  // namespace os::ui::driver
