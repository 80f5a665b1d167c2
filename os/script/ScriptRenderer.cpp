/*
 * Turns the JSON tree from lumo.render into os::ui views with their frames set. build starts a
 * recursion between make, which creates one view and settles its size, and layoutChildren, which
 * calls make per child and then places the results, so an available width travels down and heights
 * come back up. Style values of a wrong type or range count as not given. Image requests go into
 * the list shared with the instance, and presses are sent back to ScriptInstance::press by handler
 * id.
 */
#include "os/script/ScriptRenderer.h"

#include <algorithm>
#include <cctype>

#include "os/foundation/RunLoop.h"
#include "os/script/ScriptInstance.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

namespace os::script {

using namespace os::ui;

namespace {

// Falls back to a static empty object, so the returned reference outlives the call and a string
// child simply has no props.
const Value& props(const Value& element) {
  static const Value empty = Value::object();
  if (!element.is_object()) return empty;
  auto it = element.find("props");
  return it != element.end() && it->is_object() ? *it : empty;
}

const Value& style(const Value& element) {
  static const Value empty = Value::object();
  const Value& p = props(element);
  auto it = p.find("style");
  return it != p.end() && it->is_object() ? *it : empty;
}

// A value outside 0 to below 100000 counts as not given: a width of -5 leaves the element at its
// available width. The test is written so that NaN fails it too.
std::optional<double> number(const Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  if (!(v >= 0 && v < 100000)) return std::nullopt;  // no negative, NaN or absurd sizes
  return v;
}

std::string text(const Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The plain name is the default for each side: padding 10 with paddingLeft 4 gives top 10, left 4,
// bottom 10, right 10.
EdgeInsets box(const Value& s, const char* name) {
  double all = number(s, name).value_or(0);
  std::string n(name);
  auto side = [&](const char* suffix) { return number(s, (n + suffix).c_str()).value_or(all); };
  return {side("Top"), side("Left"), side("Bottom"), side("Right")};
}

// The text of a text element: its string children joined.
std::string childText(const Value& element) {
  // Numbers among the children are included, since the prelude has already made them strings;
  // nested elements are skipped.
  std::string out;
  auto it = element.find("children");
  if (it == element.end() || !it->is_array()) return out;
  for (const auto& c : *it)
    if (c.is_string()) out += c.get<std::string>();
  return out;
}

void applyBoxStyle(View& view, const Value& s) {
  if (auto c = scriptColor(s.value("backgroundColor", Value()))) view.setBackgroundColor(*c);
  if (auto r = number(s, "borderRadius")) {
    view.layer().setCornerRadius(*r);
    view.setClipsToBounds(true);
  }
  if (auto w = number(s, "borderWidth")) view.layer().setBorderWidth(*w);
  if (auto c = scriptColor(s.value("borderColor", Value()))) view.layer().setBorderColor(*c);
  if (auto o = number(s, "opacity")) view.setAlpha(std::min(1.0, *o));
}

Font fontOf(const Value& s, double fallbackSize) {
  double size = number(s, "fontSize").value_or(fallbackSize);
  std::string weight = text(s, "fontWeight");
  return weight == "bold" || weight == "700" || weight == "600" ? Font::boldSystemFont(size) : Font::systemFont(size);
}

}  // namespace

std::optional<Color> scriptColor(const Value& value) {
  if (!value.is_string()) return std::nullopt;
  std::string s = value.get<std::string>();
  if (s == "white") return Color::white();
  if (s == "black") return Color::black();
  if (s == "transparent" || s == "clear") return Color::clear();
  if (s == "red") return Color::rgb(0xFF0000);
  if (s == "gray" || s == "grey") return Color::rgb(0x808080);
  if (s.size() < 2 || s[0] != '#') return std::nullopt;
  std::string hex = s.substr(1);
  if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // Doubles each digit, so #f80 becomes ff8800.
  if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  if (hex.size() == 6) return Color::rgb(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
  if (hex.size() == 8) {
    auto v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    // The alpha comes last: #FF000080 gives the colour FF0000 and alpha 0x80 / 255, about 0.5.
    Color c = Color::rgb(v >> 8);
    return c.withAlpha((v & 0xFF) / 255.0);
  }
  return std::nullopt;
}

ViewRef ScriptRenderer::build(const Value& element, double width) {
  auto view = make(element, width);
  Rect f = view->frame();
  f.origin = {0, 0};
  view->setFrame(f);
  return view;
}

// The branches test the built-in text, image and button before registered components, so a
// component cannot take those names, while one named view or list replaces the container. The
// frame made here starts at 0,0; placing it is the job of layoutChildren.
ViewRef ScriptRenderer::make(const Value& element, double available) {
  const Value& p = props(element);
  const Value& s = style(element);
  std::string type = element.is_object() ? text(element, "type") : "";
  double width = number(s, "width").value_or(available);
  std::optional<double> height = number(s, "height");
  EdgeInsets padding = box(s, "padding");
  double innerWidth = std::max(0.0, width - padding.left - padding.right);
  ViewRef view;

  if (element.is_string() || type == "text") {
    auto label = std::make_shared<Label>();
    label->setText(element.is_string() ? element.get<std::string>() : childText(element));
    label->setFont(fontOf(s, 15));
    label->setTextColor(scriptColor(s.value("color", Value())).value_or(Color::rgb(0x333333)));
    label->setNumberOfLines(static_cast<int>(number(s, "numberOfLines").value_or(0)));
    std::string align = text(s, "textAlign");
    label->setTextAlignment(align == "center" ? TextAlignment::center
                            : align == "right" ? TextAlignment::right
                                               : TextAlignment::left);
    // With width 200 and padding 10 the text is measured at 180; if it needs 36, the box is 56
    // high.
    double h = height.value_or(label->sizeThatFits({innerWidth, 0}).height + padding.top + padding.bottom);
    if (padding == EdgeInsets()) {
      label->setFrame(Rect(0, 0, width, h));
      view = label;
    } else {  // the padding is room around the text, inside the element's box
      view = std::make_shared<View>(Rect(0, 0, width, h));
      label->setFrame(Rect(padding.left, padding.top, innerWidth, h - padding.top - padding.bottom));
      view->addSubview(label);
    }
  } else if (type == "image") {
    auto imageView = std::make_shared<ImageView>();
    imageView->setContentMode(ContentMode::scaleAspectFit);
    // An image ignores the available width. layoutChildren counts the same 40 for it in a row, so
    // the two numbers must change together.
    double w = number(s, "width").value_or(40), h = height.value_or(40);
    imageView->setFrame(Rect(0, 0, w, h));
    std::string src = text(p, "src");
    auto loader = ScriptEngine::shared().imageLoader();
    if (!src.empty() && loader) {
      // The view is held weakly because loading may outlast it. A null operation means the
      // completion has already run, so there is nothing left to cancel.
      std::weak_ptr<ImageView> weak = imageView;
      auto op = loader->loadImage(src, imageView->frame(), Value::object(), [weak](ImageRef image, ErrorRef, bool) {
        if (auto v = weak.lock(); v && image) v->setImage(image);
      });
      if (op) operations_.push_back(op);
    }
    view = imageView;
  } else if (type == "button") {
    auto button = std::make_shared<Button>(ButtonType::custom);
    button->setTitle(text(p, "title").empty() ? childText(element) : text(p, "title"), ControlState::normal);
    button->setTitleColor(scriptColor(s.value("color", Value())).value_or(Color::rgb(0x0080FF)), ControlState::normal);
    button->titleLabel()->setFont(fontOf(s, 16));
    button->setFrame(Rect(0, 0, width, height.value_or(44)));
    view = button;
  } else if (auto factory = ScriptEngine::shared().componentFactory(type)) {
    // The factory sees only the props; children of a custom element are not laid out.
    view = factory(p);
    if (!view) view = std::make_shared<View>();
    view->setFrame(Rect(0, 0, width, height.value_or(44)));
  } else {
    // "view", "list" and anything unknown: a container of the children.
    bool list = type == "list";
    ViewRef container = list ? std::static_pointer_cast<View>(std::make_shared<ScrollView>()) : std::make_shared<View>();
    double contentHeight = 0;
    layoutChildren(container, element, innerWidth, contentHeight);
    // layoutChildren places the children from 0,0, and the padding is added afterwards.
    for (auto& child : container->subviews()) {
      Rect f = child->frame();
      f.origin.x += padding.left;
      f.origin.y += padding.top;
      child->setFrame(f);
    }
    // Children ending at 120 with padding 10 make 140. A list with height 100 then shows 100 and
    // scrolls over 140.
    double full = contentHeight + padding.top + padding.bottom;
    container->setFrame(Rect(0, 0, width, height.value_or(full)));
    if (list) std::static_pointer_cast<ScrollView>(container)->setContentSize({width, full});
    view = container;
  }
  // For padded text this is the outer box, so the background covers the padding as well.
  applyBoxStyle(*view, s);
  attachPress(view, p);
  return view;
}

void ScriptRenderer::layoutChildren(const ViewRef& container, const Value& element, double width,
                                    double& contentHeight) {
  auto it = element.find("children");
  if (it == element.end() || !it->is_array()) return;
  const Value& children = *it;
  bool row = text(style(element), "flexDirection") == "row";
  // In a row, the elements without a width share what the others leave.
  double fixed = 0;
  int flexible = 0;
  if (row) {
    for (const auto& c : children) {
      EdgeInsets m = box(style(c), "margin");
      fixed += m.left + m.right;
      if (auto w = number(style(c), "width")) fixed += *w;
      else if (c.is_object() && text(c, "type") == "image") fixed += 40;  // an image's own width
      else ++flexible;
    }
  }
  // Take width 300, a child of width 60, an image with margins of 10 left and right, and two
  // children without a width: 60 + 40 + 20 = 120 is fixed, leaving 180 / 2 = 90 each.
  double share = flexible ? std::max(0.0, (width - fixed) / flexible) : 0;
  double x = 0, y = 0;
  for (const auto& c : children) {
    EdgeInsets m = box(style(c), "margin");
    // Children with their own width get the share too, but make prefers their width.
    double available = row ? share : std::max(0.0, width - m.left - m.right);
    auto child = make(c, available);
    Rect f = child->frame();
    if (row) {
      f.origin = {x + m.left, m.top};
      x = f.maxX() + m.right;
      contentHeight = std::max(contentHeight, f.maxY() + m.bottom);
    } else {
      // Vertical margins add up: two children 20 high with margin 5 sit at 5 and 35, and the
      // content is 60 high.
      f.origin = {m.left, y + m.top};
      y = f.maxY() + m.bottom;
      contentHeight = y;
    }
    child->setFrame(f);
    container->addSubview(child);
  }
}

void ScriptRenderer::attachPress(const ViewRef& view, const Value& p) {
  auto it = p.find("onPress");
  // Accepts only the {__handler: n} object that the prelude writes in place of a function.
  if (it == p.end() || !it->is_object() || !it->contains("__handler") || !(*it)["__handler"].is_number_integer()) return;
  int id = (*it)["__handler"].get<int>();
  // Weak, because the instance owns the root view and so, through it, these closures.
  auto weak = instance_;
  // Presses run after the touch is handled, never inside the tree being replaced by the handler.
  auto run = [weak, id] {
    os::RunLoop::main().async([weak, id] {
      if (auto instance = weak.lock()) instance->press(id);
    });
  };
  if (auto control = std::dynamic_pointer_cast<Control>(view)) {
    control->addTarget(nullptr, [run](Control&) { run(); }, ControlEvent::touchUpInside);
    return;
  }
  view->setUserInteractionEnabled(true);
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget([run](GestureRecognizer&) { run(); });
  view->addGestureRecognizer(tap);
}

}  // namespace os::script
