#include "os/simulator/TextTarget.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <typeinfo>
#include <vector>

#include "os/ui/Control.h"
#include "os/ui/Layer.h"
#include "os/ui/Switch.h"
#include "os/ui/Testing.h"

namespace os::simulator {

namespace {

// A number per view, never given to another view: a view's address may be taken by a later one once it
// is gone, and a reader telling a view covered and uncovered from a new one with the same words needs
// them apart. Main thread, as every look at the screen.
std::uintptr_t seenViewNumber(const ui::ViewRef& view) {
  struct Known {
    std::weak_ptr<ui::View> view;
    std::uintptr_t number;
  };
  static std::map<const ui::View*, Known> known;
  static std::uintptr_t next = 1;
  auto it = known.find(view.get());
  if (it != known.end() && !it->second.view.expired()) return it->second.number;
  if (known.size() > 4096) std::erase_if(known, [](const auto& entry) { return entry.second.view.expired(); });
  known[view.get()] = Known{view, next};
  return next++;
}

}  // namespace

namespace {

// "(93.8, 66)": points with at most one decimal.
std::string pointText(ui::Point p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%g, %g)", std::round(p.x * 10) / 10, std::round(p.y * 10) / 10);
  return buf;
}

std::string rectText(const ui::Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", std::round(r.origin.x * 10) / 10, std::round(r.origin.y * 10) / 10,
                std::round(r.size.width * 10) / 10, std::round(r.size.height * 10) / 10);
  return buf;
}

// The view's class without its namespaces: "Label", "QZWarningAlertView".
std::string className(const ui::View& view) {
  const char* mangled = typeid(view).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// The part of the view inside the window and every clipping view above it, in window coordinates.
ui::Rect onScreenRect(const ui::View& view, const ui::Window& window) {
  ui::Rect r = view.convertRectToView(view.bounds(), nullptr);
  for (auto s = view.superview(); s; s = s->superview()) {
    if (s->clipsToBounds() || s.get() == &window) r = r.intersection(s->convertRectToView(s->bounds(), nullptr));
  }
  return r;
}

// Whether `hit` lies behind `view`: at their nearest common ancestor the branch holding `hit` comes
// before the one holding `view`, so `view` is drawn over it (a title drawn on a button that takes the
// touch). Neither may hold the other.
bool behind(const ui::View& hit, const ui::View& view) {
  auto chain = [](const ui::View& v) {
    std::vector<const ui::View*> out;
    for (const ui::View* p = &v; p; p = p->superview().get()) out.push_back(p);
    return out;  // the view first, its root last
  };
  auto a = chain(hit), b = chain(view);
  size_t i = a.size(), j = b.size();
  while (i > 0 && j > 0 && a[i - 1] == b[j - 1]) --i, --j;
  if (i == a.size() || i == 0 || j == 0) return false;  // no common root, or one holds the other
  const ui::View* common = a[i];
  const ui::View* hitBranch = a[i - 1];
  const ui::View* viewBranch = b[j - 1];
  for (const auto& sub : common->subviews()) {
    if (sub.get() == hitBranch) return true;
    if (sub.get() == viewBranch) return false;
  }
  return false;
}

bool disabled(const ui::View& view, const ui::Window& window) {
  for (const ui::View* v = &view; v && v != &window; v = v->superview().get()) {
    auto control = dynamic_cast<const ui::Control*>(v);
    if (control && !control->isEnabled()) return true;
  }
  return false;
}

// Whether nothing of the view can be seen: hidden or transparent, or of a kind that draws nothing of its
// own (a plain view or control) with no colour, border, shadow, picture or free-standing layer, and
// nothing seen inside it.
bool drawsNothing(const ui::View& view) {
  if (view.isHidden() || view.alpha() < 0.01) return true;
  if (typeid(view) != typeid(ui::View) && typeid(view) != typeid(ui::Control)) return false;
  const ui::Layer& layer = view.layer();
  if (auto color = view.backgroundColor(); color && color->a >= 0.01) return false;
  if (layer.borderWidth() > 0 && layer.borderColor().a >= 0.01) return false;
  if (layer.shadowOpacity() > 0 || layer.contents() || layer.sublayers().size() != view.subviews().size()) return false;
  for (const auto& sub : view.subviews()) {
    if (!drawsNothing(*sub)) return false;
  }
  return true;
}

// The innermost control holding the view, or the view itself when it is one; null when none.
const ui::View* controlOf(const ui::View& view, const ui::Window& window) {
  for (const ui::View* v = &view; v && v != &window; v = v->superview().get()) {
    if (dynamic_cast<const ui::Control*>(v)) return v;
  }
  return nullptr;
}

// The control a finger on `view` hits when that control lies over it and cannot be seen (a transparent
// control laid over a label, so that a tap on the label is the control's): the label is seen through
// it, and the control is what a person tapping the label touches. Null otherwise.
const ui::View* invisibleControlOver(const ui::View& hit, const ui::View& view, const ui::Window& window) {
  const ui::View* control = controlOf(hit, window);
  if (!control || control == &view || view.isDescendantOf(control) || control->isDescendantOf(&view)) return nullptr;
  return drawsNothing(*control) && behind(view, *control) ? control : nullptr;
}

// Where a finger on the middle of the view's part on the screen lands, and whether a person sees the
// view and reaches it there: the touch hits it, something inside it or holding it, a view behind it
// (a title drawn over the button that takes the touch) or an invisible control over it. `why` says
// otherwise (off the screen, covered, where nothing takes a touch).
struct Reach {
  bool reached = false;
  ui::Point point;
  std::string why;
};
Reach reachOf(const ui::View& v, ui::Window& window) {
  Reach out;
  ui::Rect r = onScreenRect(v, window);
  if (r.isEmpty()) {
    out.why = "off the screen at " + pointText(v.convertRectToView(v.bounds(), nullptr).center());
    return out;
  }
  out.point = r.center();
  auto hit = window.hitTest(out.point);
  if (hit && (hit->isDescendantOf(&v) || v.isDescendantOf(hit.get()) || behind(*hit, v) ||
              invisibleControlOver(*hit, v, window))) {
    out.reached = true;
  } else if (hit) {
    out.why = "covered at " + pointText(out.point) + " by a " + className(*hit) + " at " +
              rectText(hit->convertRectToView(hit->bounds(), nullptr));
  } else {
    out.why = "at " + pointText(out.point) + " where nothing takes a touch";
  }
  return out;
}

// Whether the view is a control or lies inside one (a button's title, an image inside a control).
bool insideControl(const ui::View& view, const ui::Window& window) {
  for (const ui::View* v = &view; v && v != &window; v = v->superview().get()) {
    if (dynamic_cast<const ui::Control*>(v)) return true;
  }
  return false;
}

}  // namespace

TextTarget findTextTarget(const std::shared_ptr<ui::Window>& window, const std::string& text) {
  TextTarget out;
  std::string quoted = "\"" + text + "\"";
  if (!window) {
    out.error = "no screen to find " + quoted + " on";
    return out;
  }
  window->layoutIfNeeded();
  auto shown = ui::driver::findAllByText(window, text, true);
  // A view inside another one showing the same text is part of it (a button and its title label).
  std::vector<ui::ViewRef> views;
  for (const auto& v : shown) {
    bool inner = false;
    for (const auto& other : shown) inner = inner || (other != v && v->isDescendantOf(other.get()));
    if (!inner) views.push_back(v);
  }

  struct Seen {
    ui::ViewRef view;
    ui::Point point;
  };
  std::vector<Seen> reachable;
  std::vector<std::string> elsewhere;  // covered or off the screen, for the message
  for (const auto& v : views) {
    Reach reach = reachOf(*v, *window);
    if (reach.reached) {
      reachable.push_back({v, reach.point});
    } else {
      elsewhere.push_back(reach.why);
    }
  }

  // A plain label and a control showing the same text (a dialog's title "确认抢单" over its button
  // "确认抢单"): the control is the one a person means to touch.
  if (reachable.size() > 1) {
    std::vector<Seen> controls;
    for (const auto& seen : reachable) {
      if (insideControl(*seen.view, *window)) controls.push_back(seen);
    }
    if (controls.size() == 1) reachable = controls;
  }

  if (reachable.size() == 1) {
    const Seen& one = reachable.front();
    if (disabled(*one.view, *window)) {
      out.error = quoted + " at " + pointText(one.point) + " is disabled";
      return out;
    }
    out.view = one.view;
    out.point = one.point;
    return out;
  }
  if (reachable.size() > 1) {
    out.error = std::to_string(reachable.size()) + " visible views show " + quoted + ": at ";
    for (size_t i = 0; i < reachable.size(); ++i) out.error += (i ? ", " : "") + pointText(reachable[i].point);
    return out;
  }
  out.error = "no visible view shows " + quoted;
  for (size_t i = 0; i < elsewhere.size(); ++i) out.error += (i ? "; " : " (") + elsewhere[i];
  if (!elsewhere.empty()) out.error += ")";
  return out;
}

bool textShown(const std::shared_ptr<ui::Window>& window, const std::function<bool(const std::string&)>& matches,
               std::string* why) {
  if (!window) return false;
  window->layoutIfNeeded();
  std::vector<std::string> elsewhere;
  bool shown = false;
  ui::driver::detail::walk(window, [&](const ui::ViewRef& v) {
    if (shown) return;
    std::string text = v->displayText();
    if (text.empty() || !matches(text) || !ui::driver::isVisible(*v)) return;
    Reach reach = reachOf(*v, *window);
    if (reach.reached) {
      shown = true;
    } else {
      elsewhere.push_back("\"" + text + "\" " + reach.why);
    }
  });
  if (why) {
    why->clear();
    for (size_t i = 0; !shown && i < elsewhere.size(); ++i) *why += (i ? "; " : "") + elsewhere[i];
  }
  return shown;
}

std::vector<SeenView> visibleViews(const std::shared_ptr<ui::Window>& window) {
  std::vector<SeenView> out;
  if (!window) return out;
  window->layoutIfNeeded();
  ui::driver::detail::walk(window, [&](const ui::ViewRef& v) {
    auto toggle = std::dynamic_pointer_cast<ui::Switch>(v);
    std::string text = toggle ? std::string() : v->displayText();
    if ((!toggle && text.empty()) || !ui::driver::isVisible(*v)) return;
    // A title inside a view showing the same text (a button's label) is that view.
    if (!toggle) {
      for (auto s = v->superview(); s && s.get() != window.get(); s = s->superview()) {
        if (s->displayText() == text) return;
      }
    }
    ui::Rect r = onScreenRect(*v, *window);
    if (!reachOf(*v, *window).reached) return;
    SeenView seen;
    seen.text = text;
    seen.kind = className(*v);
    seen.frame = r;
    seen.enabled = !disabled(*v, *window);
    seen.isSwitch = toggle != nullptr;
    seen.on = toggle && toggle->isOn();
    seen.view = seenViewNumber(v);
    for (auto s = v->superview(); s && s.get() != window.get(); s = s->superview()) {
      seen.within += (seen.within.empty() ? "" : "/") + className(*s);
    }
    out.push_back(std::move(seen));
  });
  return out;
}

namespace {

bool within(const ui::View& view, const ui::View& outer) { return &view == &outer || view.isDescendantOf(&outer); }

std::string described(const ui::View& view) {
  return "a " + className(view) + " at " + rectText(view.convertRectToView(view.bounds(), nullptr));
}

}  // namespace

std::string missedTouch(const ui::Window& window, const TextTarget& target, const std::string& text, const TouchReach& reach) {
  if (!target.view) return "";
  const ui::View& named = *target.view;
  const std::string head = "the touch on \"" + text + "\" at " + pointText(target.point);
  if (!reach.hit) return head + " reached nothing";
  const ui::View& hit = *reach.hit;
  // The control the text names: the one holding the view showing it, else one behind it that the
  // touch hit (a title drawn over its button).
  const ui::View* control = controlOf(named, window);
  if (!control && behind(hit, named)) control = controlOf(hit, window);
  if (!control) control = invisibleControlOver(hit, named, window);
  if (control) {
    if (!within(hit, *control)) {
      return head + " hit " + described(hit) + ", not the " + className(*control) + " showing it";
    }
    // A gesture of a view outside the control (a page's tap that closes the keyboard) took the touch:
    // the control never saw it end.
    if (reach.viewCancelled && reach.recognizer && !within(*reach.recognizer, *control)) {
      return head + " was taken by a gesture of " + described(*reach.recognizer) + " before the " +
             className(*control) + " showing it had it";
    }
    return "";
  }
  if (within(hit, named) || named.isDescendantOf(&hit)) return "";
  if (reach.recognizer && (within(*reach.recognizer, named) || named.isDescendantOf(reach.recognizer.get()))) return "";
  return head + " hit " + described(hit) + (behind(hit, named) ? ", behind it, which takes no tap" : ", not the view showing it");
}

}  // namespace os::simulator
