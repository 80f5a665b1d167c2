/*
 * Builds layout constraints from items, anchors or visual format strings, and turns the active
 * ones into view frames. Activating a constraint hands it to the nearest common ancestor of its
 * items; changes made through the setters bump a global mutation counter and notify the host.
 * resolveConstraints() then gathers the constraints of a subtree, rewrites them as linear rows
 * over view frames, splits the rows into independent groups, solves these by elimination in order
 * of priority and writes the frames back. The counter and the last solved root let a later call
 * for a descendant return early when nothing has changed in between.
 */
#include "os/ui/LayoutConstraint.h"
#include "os/foundation/ThreadChecker.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace os::ui {

namespace {

// Starts ahead of gLastMutations, so the state before the first solve can't pass for an up-to-date
// one.
uint64_t gMutations = 1;
// True while solved frames are written back; noteLayoutMutation() ignores changes meanwhile, or
// the solver would invalidate its own result.
bool gApplying = false;
// Held weakly, so remembering the root doesn't keep a view tree alive, and a destroyed root simply
// fails the lock.
std::weak_ptr<View> gLastRoot;
uint64_t gLastMutations = 0;
// Creation order breaks ties between constraints of equal priority: the lower number enters the
// solver first, so the newer one gives way in a conflict.
uint64_t gNextSeq = 1;

void layoutWarn(const std::string& message) { std::fprintf(stderr, "[ui] layout: %s\n", message.c_str()); }

bool isHorizontal(LayoutAttribute a) {
  return a == LayoutAttribute::left || a == LayoutAttribute::right || a == LayoutAttribute::leading ||
         a == LayoutAttribute::trailing || a == LayoutAttribute::width || a == LayoutAttribute::centerX;
}

const char* attributeName(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::notAnAttribute: return "notAnAttribute";
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
  }
  return "?";
}

// Climbs from `a` until it meets a view that has `b` below it. A null item yields the other one,
// so a constraint with a single item, such as a fixed width, is hosted by that item itself. Null
// comes back when both are null or the views are in separate trees.
ViewRef commonAncestor(const ViewRef& a, const ViewRef& b) {
  if (!a) return b;
  if (!b) return a;
  for (ViewRef v = a; v; v = v->superview())
    if (b->isDescendantOf(v.get())) return v;
  return nullptr;
}

}  // namespace

// ---- LayoutConstraint ----------------------------------------------------------------------------

LayoutConstraintRef LayoutConstraint::make(const ViewRef& item, LayoutAttribute attribute, LayoutRelation relation,
                                           const ViewRef& toItem, LayoutAttribute toAttribute, double multiplier,
                                           double constant) {
  // The result is inactive and affects no layout until setActive(true). Without a second item the
  // second attribute is forced to notAnAttribute, whatever the caller passed.
  auto c = std::make_shared<LayoutConstraint>();
  c->first_ = item;
  c->firstAttr_ = attribute;
  c->relation_ = relation;
  c->second_ = toItem;
  c->secondAttr_ = toItem ? toAttribute : LayoutAttribute::notAnAttribute;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  c->seq_ = gNextSeq++;
  return c;
}

void LayoutConstraint::activate(const std::vector<LayoutConstraintRef>& constraints) {
  for (auto& c : constraints)
    if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<LayoutConstraintRef>& constraints) {
  for (auto& c : constraints)
    if (c) c->setActive(false);
}

void LayoutConstraint::setActive(bool active) {
  OS_DCHECK_MAIN_THREAD();
  if (active == active_) return;
  // Keeps the constraint alive through the rest of the call: the host may hold the last other
  // reference, and active_ is still written after removeConstraint(). It needs an object owned by
  // a shared_ptr, as make() creates.
  auto self = std::static_pointer_cast<LayoutConstraint>(shared_from_this());
  if (!active) {
    if (auto v = installedOn()) v->removeConstraint(self);
    active_ = false;
    return;
  }
  auto a = firstItem(), b = secondItem();
  auto host = commonAncestor(a, b);
  // Reached when both items are gone or share no tree. The constraint stays inactive and may be
  // activated again once the views are joined.
  if (!host) {
    layoutWarn("cannot activate " + description() + ": the items have no common ancestor");
    return;
  }
  host->addConstraint(self);
}

void LayoutConstraint::relayout() {
  // The counter moves even when no view hosts the constraint, so the next resolveConstraints()
  // can't take its early return.
  detail::noteLayoutMutation();
  if (auto v = installedOn()) v->constraintsChanged();
}

void LayoutConstraint::setConstant(double c) {
  OS_DCHECK_MAIN_THREAD();
  // Setting the same value again costs nothing and leaves the last solve valid.
  if (c == constant_) return;
  constant_ = c;
  relayout();
}

void LayoutConstraint::setPriority(float p) {
  OS_DCHECK_MAIN_THREAD();
  if (p == priority_) return;
  // Kept between 1 and required. The solver's own stay rows use 0, and its count of unsatisfied
  // constraints relies on required being the top value.
  priority_ = std::clamp(p, 1.0f, LayoutPriority::required);
  relayout();
}

std::string LayoutConstraint::description() const {
  std::ostringstream s;
  auto a = firstItem(), b = secondItem();
  s << "<LayoutConstraint " << (a ? a->className() : "nil") << "." << attributeName(firstAttr_) << " "
    << (relation_ == LayoutRelation::equal ? "==" : relation_ == LayoutRelation::lessThanOrEqual ? "<=" : ">=") << " ";
  if (b) s << b->className() << "." << attributeName(secondAttr_) << " x " << multiplier_ << " + ";
  s << constant_;
  if (priority_ < LayoutPriority::required) s << " @" << priority_;
  s << ">";
  return s.str();
}

// ---- Anchors -------------------------------------------------------------------------------------

namespace {
// A null `b` makes a constraint against a plain constant; the multiplier then has no effect on the
// solved row, because the missing second item contributes zero.
LayoutConstraintRef anchorConstraint(const LayoutAnchor& a, LayoutRelation r, const LayoutAnchor* b, double m,
                                     double c) {
  return LayoutConstraint::make(a.view, a.attribute, r, b ? b->view : nullptr,
                                b ? b->attribute : LayoutAttribute::notAnAttribute, m, c);
}
}  // namespace

LayoutConstraintRef LayoutAnchor::equalTo(const LayoutAnchor& o, double c) const {
  return anchorConstraint(*this, LayoutRelation::equal, &o, 1, c);
}
LayoutConstraintRef LayoutAnchor::greaterThanOrEqualTo(const LayoutAnchor& o, double c) const {
  return anchorConstraint(*this, LayoutRelation::greaterThanOrEqual, &o, 1, c);
}
LayoutConstraintRef LayoutAnchor::lessThanOrEqualTo(const LayoutAnchor& o, double c) const {
  return anchorConstraint(*this, LayoutRelation::lessThanOrEqual, &o, 1, c);
}
LayoutConstraintRef LayoutAnchor::equalTo(const LayoutAnchor& o, double m, double c) const {
  return anchorConstraint(*this, LayoutRelation::equal, &o, m, c);
}
LayoutConstraintRef LayoutAnchor::equalToConstant(double c) const {
  return anchorConstraint(*this, LayoutRelation::equal, nullptr, 1, c);
}
LayoutConstraintRef LayoutAnchor::greaterThanOrEqualToConstant(double c) const {
  return anchorConstraint(*this, LayoutRelation::greaterThanOrEqual, nullptr, 1, c);
}
LayoutConstraintRef LayoutAnchor::lessThanOrEqualToConstant(double c) const {
  return anchorConstraint(*this, LayoutRelation::lessThanOrEqual, nullptr, 1, c);
}

// ---- Visual format -------------------------------------------------------------------------------

namespace {

struct Predicate {
  LayoutRelation relation = LayoutRelation::equal;
  double constant = 0;
  ViewRef view;  // set when the predicate names a view
  float priority = LayoutPriority::required;
};

// A cursor over the format string. The reading methods skip white space first, and those that
// return false for a syntax error record it through fail(), so callers can just pass the false on.
// It keeps references to the string and both maps, which must outlive it.
class FormatParser {
 public:
  FormatParser(const std::string& f, const std::map<std::string, double>& metrics,
               const std::map<std::string, ViewRef>& views)
      : s_(f), metrics_(metrics), views_(views) {}

  std::string error;

  bool eat(char c) {
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skipSpace();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  bool atEnd() {
    skipSpace();
    return pos_ >= s_.size();
  }
  bool startsWith(const char* p) {
    skipSpace();
    return s_.compare(pos_, std::strlen(p), p) == 0;
  }
  // Call this only after startsWith() has matched n characters: that call has already skipped the
  // white space, and the match proves that the cursor stays within the string.
  void skip(size_t n) { pos_ += n; }

  std::string identifier() {
    skipSpace();
    size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    return s_.substr(b, pos_ - b);
  }

  std::optional<double> number() {
    skipSpace();
    size_t b = pos_;
    if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
    bool digits = false;
    while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) {
      ++pos_;
      digits = true;
    }
    if (!digits) {
      // A sign without digits is given back, so the caller can try the same text as a name and an
      // error reports the position before the sign.
      pos_ = b;
      return std::nullopt;
    }
    return std::stod(s_.substr(b, pos_ - b));
  }

  // number | metric | view name (when views are allowed)
  bool object(Predicate& p, bool allowView) {
    if (auto n = number()) {
      p.constant = *n;
      return true;
    }
    std::string name = identifier();
    if (name.empty()) return fail("expected a number, metric or view name");
    // Metrics are looked up before views, so a name present in both maps means the metric.
    if (auto it = metrics_.find(name); it != metrics_.end()) {
      p.constant = it->second;
      return true;
    }
    if (allowView) {
      if (auto it = views_.find(name); it != views_.end()) {
        p.view = it->second;
        return true;
      }
    }
    return fail("unknown metric or view '" + name + "'");
  }

  // Reads an optional relation, an object and an optional priority: ">=50@700" gives
  // greaterThanOrEqual, 50 and 700. Without a relation the default `equal` stays. The priority may
  // be a metric but not a view.
  bool predicate(Predicate& p, bool allowView) {
    if (startsWith("==")) {
      skip(2);
    } else if (startsWith("<=")) {
      skip(2);
      p.relation = LayoutRelation::lessThanOrEqual;
    } else if (startsWith(">=")) {
      skip(2);
      p.relation = LayoutRelation::greaterThanOrEqual;
    }
    if (!object(p, allowView)) return false;
    if (eat('@')) {
      Predicate prio;
      if (!object(prio, false)) return false;
      p.priority = static_cast<float>(prio.constant);
    }
    return true;
  }

  // The caller has already eaten the opening parenthesis; this reads at least one predicate and
  // eats the closing one. In "(>=50,<=100)" it yields two predicates, which become two separate
  // constraints.
  bool predicateList(std::vector<Predicate>& out, bool allowView) {
    do {
      Predicate p;
      if (!predicate(p, allowView)) return false;
      out.push_back(p);
    } while (eat(','));
    return eat(')') || fail("expected ')'");
  }

  bool fail(const std::string& message) {
    // The first error wins, since later ones tend to be consequences of it. Returning false lets
    // callers write `eat(c) || fail(...)`.
    if (error.empty()) error = message + " at " + std::to_string(pos_);
    return false;
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  const std::string& s_;
  size_t pos_ = 0;
  const std::map<std::string, double>& metrics_;
  const std::map<std::string, ViewRef>& views_;
};

constexpr double kStandardSpacing = 8;
constexpr double kSuperviewSpacing = 20;

}  // namespace

std::vector<LayoutConstraintRef> LayoutConstraint::withVisualFormat(const std::string& format,
                                                                    LayoutFormatOptions options,
                                                                    const std::map<std::string, double>& metrics,
                                                                    const std::map<std::string, ViewRef>& views) {
  FormatParser p(format, metrics, views);
  bool vertical = false;
  if (p.startsWith("V:")) {
    vertical = true;
    p.skip(2);
  } else if (p.startsWith("H:")) {
    p.skip(2);
  }
  LayoutAttribute lead = vertical ? LayoutAttribute::top : LayoutAttribute::leading;
  LayoutAttribute trail = vertical ? LayoutAttribute::bottom : LayoutAttribute::trailing;
  LayoutAttribute size = vertical ? LayoutAttribute::height : LayoutAttribute::width;

  // A connection: spacing predicates between two items ("" = 0, "-" = standard).
  auto connection = [&](std::vector<Predicate>& out, bool towardsEdge) -> bool {
    if (!p.eat('-')) {
      // A default predicate means equal to 0, so "[a][b]" makes the views touch.
      out.push_back(Predicate{});  // flush
      return true;
    }
    if (p.peek('[') || p.peek('|')) {
      Predicate s;
      // A lone "-" is wider next to the superview: "|-[a]-[b]-|" gives 20, 8 and 20. The flag
      // covers the opening edge and the peek the closing one.
      s.constant = towardsEdge || p.peek('|') ? kSuperviewSpacing : kStandardSpacing;
      out.push_back(s);
      return true;
    }
    if (p.eat('(')) {
      if (!p.predicateList(out, false)) return false;
    } else {
      Predicate s;
      if (!p.object(s, false)) return false;
      out.push_back(s);
    }
    // Explicit spacing needs a dash on both sides, as in "-12-" or "-(>=8)-"; the first was eaten
    // on entry.
    return p.eat('-') || p.fail("expected '-'");
  };

  std::vector<LayoutConstraintRef> result;
  std::vector<ViewRef> ordered;
  ViewRef previous;  // nullptr with leadingEdge = the superview's leading edge
  bool leadingEdge = false;
  std::vector<Predicate> pending;

  // after.leading REL before.trailing + spacing, where an edge stands for the superview's own edge.
  auto addSpacing = [&](const ViewRef& before, bool beforeIsEdge, const ViewRef& after, bool afterIsEdge,
                        const ViewRef& superview) {
    for (auto& s : pending) {
      ViewRef a = afterIsEdge ? superview : after;
      ViewRef b = beforeIsEdge ? superview : before;
      // For the opening edge this reads after.leading = superview.leading + spacing, for the
      // closing edge superview.trailing = before.trailing + spacing. The later item comes first in
      // the constraint, so positive spacing points inwards at both ends.
      auto c = make(a, afterIsEdge ? trail : lead, s.relation, b, beforeIsEdge ? lead : trail, 1, s.constant);
      c->priority_ = s.priority;
      result.push_back(c);
    }
    // Must be emptied here, because connection() appends and the next gap would otherwise inherit
    // these predicates.
    pending.clear();
  };

  if (p.eat('|')) {
    leadingEdge = true;
    if (!connection(pending, true)) {
      layoutWarn("visual format '" + format + "': " + p.error);
      return {};
    }
  }
  ViewRef superview;
  while (true) {
    if (!p.eat('[')) {
      p.fail("expected '['");
      break;
    }
    std::string name = p.identifier();
    auto it = views.find(name);
    if (it == views.end() || !it->second) {
      p.fail("unknown view '" + name + "'");
      break;
    }
    ViewRef v = it->second;
    // The first view found with a superview decides which view "|" stands for, at both ends.
    if (!superview) superview = v->superview();
    std::vector<Predicate> sizes;
    if (p.eat('(') && !p.predicateList(sizes, true)) break;
    if (!p.eat(']')) {
      p.fail("expected ']'");
      break;
    }
    // A predicate that names a view ties the two sizes together: "[a(==b)]" gives both the same
    // width, or the same height after "V:".
    for (auto& s : sizes) {
      auto c = s.view ? make(v, size, s.relation, s.view, size, 1, 0) : make(v, size, s.relation, nullptr, size, 1, s.constant);
      c->priority_ = s.priority;
      result.push_back(c);
    }
    if (previous || leadingEdge) {
      // Only the opening "|" needs a superview here; spacing between two views refers to the views
      // alone.
      if (!superview && !previous) {
        p.fail("the view has no superview for '|'");
        break;
      }
      addSpacing(previous, !previous, v, false, superview);
    }
    ordered.push_back(v);
    previous = v;
    leadingEdge = false;
    if (p.atEnd()) break;
    if (!connection(pending, false)) break;
    if (p.eat('|')) {
      if (!superview) {
        p.fail("the view has no superview for '|'");
        break;
      }
      addSpacing(previous, false, nullptr, true, superview);
      if (!p.atEnd()) p.fail("text after the closing '|'");
      break;
    }
  }
  // The failing exits of the loop have recorded an error, while the regular ends leave it empty.
  // On an error the constraints built so far are thrown away, so a caller gets the whole format or
  // nothing.
  if (!p.error.empty()) {
    layoutWarn("visual format '" + format + "': " + p.error);
    return {};
  }
  static const std::pair<LayoutFormatOptions, LayoutAttribute> aligns[] = {
      {LayoutFormat::alignAllLeft, LayoutAttribute::left},       {LayoutFormat::alignAllRight, LayoutAttribute::right},
      {LayoutFormat::alignAllTop, LayoutAttribute::top},         {LayoutFormat::alignAllBottom, LayoutAttribute::bottom},
      {LayoutFormat::alignAllLeading, LayoutAttribute::leading}, {LayoutFormat::alignAllTrailing, LayoutAttribute::trailing},
      {LayoutFormat::alignAllCenterX, LayoutAttribute::centerX}, {LayoutFormat::alignAllCenterY, LayoutAttribute::centerY}};
  for (auto& [flag, attr] : aligns) {
    if (!(options & flag)) continue;
    // Neighbours are chained in pairs, so n views give n - 1 constraints for a flag, and a single
    // view gives none.
    for (size_t i = 1; i < ordered.size(); ++i)
      result.push_back(make(ordered[i - 1], attr, LayoutRelation::equal, ordered[i], attr, 1, 0));
  }
  return result;
}

// ---- Solver --------------------------------------------------------------------------------------

namespace detail {

void noteLayoutMutation() {
  if (!gApplying) ++gMutations;
}

namespace {

// A linear expression: the sum of coefficient x variable, plus a constant. Edges of views that the
// solver may not move end up wholly in the constant.
struct Expr {
  std::map<int, double> coef;  // variable index -> coefficient
  double constant = 0;
  void add(const Expr& o, double k) {
    for (auto& [i, c] : o.coef) coef[i] += c * k;
    constant += o.constant * k;
  }
};

// One linear condition: the sum of coef x variable stands in `relation` to rhs. `stay` marks the
// rows that hold a variable at its current value, which give way to all others.
struct Row {
  std::map<int, double> coef;
  double rhs = 0;
  LayoutRelation relation = LayoutRelation::equal;
  float priority = LayoutPriority::required;
  uint64_t seq = 0;
  bool stay = false;
};

constexpr double kEps = 1e-7;

class System {
 public:
  View& root;
  std::vector<View*> vars;  // 4 variables per view: x, y, w, h of the frame
  std::unordered_map<const View*, int> index;

  explicit System(View& r) : root(r) {}

  bool inSubtree(const View* v) const { return v != &root && v->isDescendantOf(&root); }

  // Variables are handed out at first use, while the rows are being built. The number of unknowns
  // is therefore known only after the last row that refers to a view.
  int varOf(View* v) {
    auto it = index.find(v);
    if (it != index.end()) return it->second;
    int i = static_cast<int>(vars.size()) * 4;
    index[v] = i;
    vars.push_back(v);
    return i;
  }

  // The solver moves a view only if it lies below the root and has opted out of the autoresizing
  // translation; other views enter the equations as fixed numbers.
  bool isVariable(const View* v) const { return inSubtree(v) && !v->translatesAutoresizingMaskIntoConstraints(); }

  // Origin (x or y) of view v's frame expressed in root coordinates.
  Expr origin(View* v, bool horizontal) {
    Expr e;
    if (!inSubtree(v)) {
      Rect f = v == &root ? root.bounds() : v->convertRectToView(v->bounds(), &root);
      e.constant = horizontal ? f.minX() : f.minY();
      return e;
    }
    // Variables hold frames in superview coordinates, while constraints compare positions in the
    // root's, so the path upwards is summed. For a variable view in a fixed parent with frame x 10
    // and bounds origin x 5, the result is the view's x + 5. The walk stops below the root, as a
    // frame there is already in root coordinates.
    for (View* c = v; c != &root;) {
      auto parent = c->superview();
      if (isVariable(c)) {
        e.coef[varOf(c) + (horizontal ? 0 : 1)] += 1;
      } else {
        Rect f = c->frame();
        e.constant += horizontal ? f.minX() : f.minY();
      }
      if (!parent || parent.get() == &root) break;
      // From the parent's coordinates to the grandparent's: minus its bounds origin, plus its frame.
      Rect b = parent->bounds();
      e.constant -= horizontal ? b.origin.x : b.origin.y;
      c = parent.get();
    }
    return e;
  }

  Expr extent(View* v, bool horizontal) {
    Expr e;
    if (isVariable(v))
      e.coef[varOf(v) + (horizontal ? 2 : 3)] = 1;
    else
      e.constant = horizontal ? v->bounds().size.width : v->bounds().size.height;
    return e;
  }

  Expr attribute(View* v, LayoutAttribute a) {
    Expr e;
    // A missing item counts as zero, which leaves just the constant on that side of the
    // constraint.
    if (!v || a == LayoutAttribute::notAnAttribute) return e;
    bool h = isHorizontal(a);
    switch (a) {
      case LayoutAttribute::width:
      case LayoutAttribute::height: return extent(v, h);
      case LayoutAttribute::left:
      case LayoutAttribute::leading:
      case LayoutAttribute::top: return origin(v, h);
      case LayoutAttribute::right:
      case LayoutAttribute::trailing:
      case LayoutAttribute::bottom:
        // The far edge is origin plus extent, and the centre is origin plus half the extent. With
        // x 10 and width 40 that gives 50 and 30.
        e = origin(v, h);
        e.add(extent(v, h), 1);
        return e;
      case LayoutAttribute::centerX:
      case LayoutAttribute::centerY:
        e = origin(v, h);
        e.add(extent(v, h), 0.5);
        return e;
      case LayoutAttribute::notAnAttribute: break;
    }
    return e;
  }

  double current(int var) const {
    Rect f = vars[var / 4]->frame();
    switch (var % 4) {
      case 0: return f.origin.x;
      case 1: return f.origin.y;
      case 2: return f.size.width;
      default: return f.size.height;
    }
  }
};

// Incremental elimination in reduced row echelon form; rejects rows that contradict earlier ones.
class Eliminator {
 public:
  explicit Eliminator(int n) : n_(n) {}

  // Returns false, leaving the system untouched, when the row contradicts those accepted before
  // it. Example: x = 10 is stored; x + w = 110 reduces to w = 100; then w = 50 reduces to 0 = -50
  // and is refused. This is why callers must add the important rows first.
  bool add(const Row& row) {
    std::vector<double> a(n_, 0.0);
    for (auto& [i, c] : row.coef) a[i] += c;
    double b = row.rhs;
    // One pass is enough because a stored pivot column is zero in the other stored rows, so
    // removing one pivot can't bring back another.
    for (auto& r : rows_) {
      double f = a[r.pivot];
      if (f == 0) continue;
      for (int j = 0; j < n_; ++j) a[j] -= f * r.a[j];
      b -= f * r.b;
    }
    int p = -1;
    double best = kEps;
    for (int j = 0; j < n_; ++j)
      if (std::abs(a[j]) > best) {
        best = std::abs(a[j]);
        p = j;
      }
    if (p < 0) return std::abs(b) <= 1e-6;  // redundant when consistent; rejected otherwise
    // Copied before the division, since the loop overwrites a[p] itself.
    double k = a[p];
    for (auto& x : a) x /= k;
    b /= k;
    // Clears the new pivot from the earlier rows, which keeps the form that the reduction above
    // and solution() depend on.
    for (auto& r : rows_) {
      double f = r.a[p];
      if (f == 0) continue;
      for (int j = 0; j < n_; ++j) r.a[j] -= f * a[j];
      r.b -= f * b;
    }
    rows_.push_back({std::move(a), b, p});
    return true;
  }

  std::vector<double> solution(const std::vector<double>& fallback) const {
    std::vector<double> x = fallback;
    // Taking b alone is right only when no free variable is left in the row. The stay rows, one
    // for each variable, ensure this by pinning whatever the constraints leave open.
    for (auto& r : rows_) x[r.pivot] = r.b;
    return x;
  }

 private:
  struct R {
    std::vector<double> a;
    double b;
    int pivot;
  };
  int n_;
  std::vector<R> rows_;
};

// Sets who wins a conflict: real rows before stay rows, then higher priority, then the older one.
// Elimination refuses a row that contradicts earlier ones, so this order is the meaning of
// priority.
bool rowBefore(const Row* a, const Row* b) {
  if (a->stay != b->stay) return !a->stay;
  if (a->priority != b->priority) return a->priority > b->priority;
  return a->seq < b->seq;
}

double evaluate(const Row& r, const std::vector<double>& x) {
  double s = 0;
  for (auto& [i, c] : r.coef) s += c * x[i];
  return s;
}

// Solves one independent group of rows over variables [0, n).
std::vector<double> solveGroup(const std::vector<Row>& rows, int n, const std::vector<double>& currentValues,
                               int* droppedRequired) {
  // Equalities are solved first; then, round by round, the most important violated inequality is
  // added as an equality and the group solved again. A view 30 wide with content width >= 80
  // breaks that row in the first round and gets exactly 80 in the next, where the stay row for 30
  // loses.
  std::vector<const Row*> equalities, inequalities;
  for (auto& r : rows) (r.relation == LayoutRelation::equal ? equalities : inequalities).push_back(&r);
  std::vector<bool> activeIneq(inequalities.size(), false), tried(inequalities.size(), false);
  std::vector<double> x = currentValues;
  for (int round = 0; round < 64; ++round) {
    std::vector<const Row*> order = equalities;
    for (size_t i = 0; i < inequalities.size(); ++i)
      if (activeIneq[i]) order.push_back(inequalities[i]);
    std::stable_sort(order.begin(), order.end(), rowBefore);
    Eliminator e(n);
    int dropped = 0;
    // Refused optional rows and stay rows are normal and go uncounted. The count restarts in each
    // round, so the caller sees that of the last one.
    for (auto* r : order)
      if (!e.add(*r) && !r->stay && r->priority >= LayoutPriority::required) ++dropped;
    x = e.solution(currentValues);
    *droppedRequired = dropped;
    // The highest-priority violated inequality becomes an equality.
    int worst = -1;
    for (size_t i = 0; i < inequalities.size(); ++i) {
      // An inequality gets one chance: if elimination refused it because a stronger row disagrees,
      // choosing it again would change nothing.
      if (activeIneq[i] || tried[i]) continue;
      auto& r = *inequalities[i];
      double v = evaluate(r, x);
      bool violated = r.relation == LayoutRelation::lessThanOrEqual ? v > r.rhs + 1e-6 : v < r.rhs - 1e-6;
      if (!violated) continue;
      if (worst < 0 || rowBefore(inequalities[i], inequalities[static_cast<size_t>(worst)])) worst = static_cast<int>(i);
    }
    if (worst < 0) break;
    activeIneq[static_cast<size_t>(worst)] = tried[static_cast<size_t>(worst)] = true;
  }
  return x;
}

void collect(View& v, std::vector<LayoutConstraintRef>& out) {
  for (auto& c : v.constraints())
    if (c->isActive()) out.push_back(c);
  for (auto& s : v.subviews()) collect(*s, out);
}

// Lists the views below the root that opted out of the autoresizing translation, parents before
// their children. The root itself is left out, since its frame isn't solved here.
void collectUnplaced(View& root, View& v, std::vector<View*>& out) {
  for (auto& s : v.subviews()) {
    if (!s->translatesAutoresizingMaskIntoConstraints()) out.push_back(s.get());
    collectUnplaced(root, *s, out);
  }
}

double round6(double v) {
  // Removes the noise of elimination, so 99.99999999 becomes 100 and compares equal to a frame
  // already set. The second step turns a negative zero into a plain one.
  double r = std::round(v * 1e6) / 1e6;
  return r == 0 ? 0 : r;
}

}  // namespace

void resolveConstraints(View& root) {
  if (auto last = gLastRoot.lock(); last && gMutations == gLastMutations && root.isDescendantOf(last.get()))
    return;  // an ancestor solved this subtree and nothing changed since
  std::vector<LayoutConstraintRef> constraints;
  collect(root, constraints);
  std::vector<View*> unplaced;
  collectUnplaced(root, root, unplaced);
  if (constraints.empty() && unplaced.empty()) return;

  // A further pass runs only when a view's content size changed with its new frame; three passes
  // are the limit.
  for (int pass = 0; pass < 3; ++pass) {
    System sys(root);
    std::vector<Row> rows;
    for (auto& c : constraints) {
      auto a = c->firstItem();
      // The view may be gone while its constraint is still installed.
      if (!a) continue;
      auto b = c->secondItem();
      Expr lhs = sys.attribute(a.get(), c->firstAttribute());
      Expr rhs = sys.attribute(b.get(), c->secondAttribute());
      Row r;
      // Moves the variables to the left and the constants to the right. For siblings, a.leading =
      // b.trailing + 8 becomes a.x - b.x - b.w = 8, as the parent's share cancels out.
      r.coef = lhs.coef;
      for (auto& [i, k] : rhs.coef) r.coef[i] -= c->multiplier() * k;
      r.rhs = c->multiplier() * rhs.constant + c->constant() - lhs.constant;
      r.relation = c->relation();
      r.priority = c->priority();
      r.seq = c->creationOrder();
      // Dropping empty rows also matters further down, where the grouping reads the first variable
      // of each row.
      if (r.coef.empty()) continue;  // nothing in this subtree moves
      rows.push_back(std::move(r));
    }
    // Content sizes: hugging (<=) and compression resistance (>=).
    std::vector<std::pair<View*, Size>> sized;
    for (View* v : unplaced) {
      if (!sys.isVariable(v)) continue;
      Size s = v->intrinsicContentSize();
      if (s.width < 0 && s.height < 0) continue;
      sized.emplace_back(v, s);
      int base = sys.varOf(v);
      for (int axis = 0; axis < 2; ++axis) {
        double want = axis == 0 ? s.width : s.height;
        // A negative size means that the view has no content size along this axis, so it gets no
        // rows there.
        if (want < 0) continue;
        LayoutAxis ax = axis == 0 ? LayoutAxis::horizontal : LayoutAxis::vertical;
        Row hug;
        hug.coef[base + 2 + axis] = 1;
        hug.rhs = want;
        hug.relation = LayoutRelation::lessThanOrEqual;
        hug.priority = v->contentHuggingPriority(ax);
        // Places content sizes behind real constraints of the same priority.
        hug.seq = UINT64_MAX - 1;
        Row resist = hug;
        resist.relation = LayoutRelation::greaterThanOrEqual;
        resist.priority = v->contentCompressionResistancePriority(ax);
        rows.push_back(hug);
        rows.push_back(resist);
      }
    }
    int n = static_cast<int>(sys.vars.size()) * 4;
    if (n == 0) return;
    std::vector<double> cur(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) cur[static_cast<size_t>(i)] = sys.current(i);
    // What nothing fixes keeps its value.
    for (int i = 0; i < n; ++i) {
      // Stay rows enter in variable order, so a view's origin is kept before its size. With only x
      // + w = 110 and x now 20, x stays 20 and w becomes 90; the stay row for the old width is
      // then refused without a warning.
      Row stay;
      stay.coef[i] = 1;
      stay.rhs = cur[static_cast<size_t>(i)];
      stay.priority = 0;
      stay.stay = true;
      stay.seq = static_cast<uint64_t>(i);
      rows.push_back(stay);
    }
    // Independent groups (union of variables that share a row) are solved apart.
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    // Union-find with path compression: follows parents to the representative of a group and
    // points the visited entries straight at it.
    std::function<int(int)> find = [&](int i) {
      return parent[static_cast<size_t>(i)] == i ? i : parent[static_cast<size_t>(i)] = find(parent[static_cast<size_t>(i)]);
    };
    for (auto& r : rows) {
      int first = r.coef.begin()->first;
      for (auto& [i, k] : r.coef) parent[static_cast<size_t>(find(i))] = find(first);
    }
    std::map<int, std::vector<int>> groupVars;
    for (int i = 0; i < n; ++i) groupVars[find(i)].push_back(i);
    std::vector<double> x = cur;
    for (auto& [g, members] : groupVars) {
      // Elimination works on dense arrays, so the group's variables are renumbered from 0. Each
      // variable of a row is found here, because sharing a row put them in the same group.
      std::unordered_map<int, int> local;
      for (size_t k = 0; k < members.size(); ++k) local[members[k]] = static_cast<int>(k);
      std::vector<Row> groupRows;
      for (auto& r : rows) {
        if (find(r.coef.begin()->first) != g) continue;
        Row lr = r;
        lr.coef.clear();
        for (auto& [i, k] : r.coef) lr.coef[local[i]] += k;
        groupRows.push_back(std::move(lr));
      }
      std::vector<double> lc(members.size());
      for (size_t k = 0; k < members.size(); ++k) lc[k] = cur[static_cast<size_t>(members[k])];
      int dropped = 0;
      auto lx = solveGroup(groupRows, static_cast<int>(members.size()), lc, &dropped);
      // Warns in the first pass only, or solving again for wrapped text would repeat the message.
      if (dropped > 0 && pass == 0)
        layoutWarn("unable to satisfy " + std::to_string(dropped) + " required constraint(s) under " + root.className() +
             "; the later ones were dropped");
      for (size_t k = 0; k < members.size(); ++k) x[static_cast<size_t>(members[k])] = lx[k];
    }
    // Apply, outermost views first so that their children's frames stay where they were solved.
    bool sizeDependentChange = false;
    gApplying = true;
    for (size_t v = 0; v < sys.vars.size(); ++v) {
      View* view = sys.vars[v];
      // A contradictory set of constraints can solve to a negative size, which is cut to 0.
      Rect f(round6(x[v * 4]), round6(x[v * 4 + 1]), std::max(0.0, round6(x[v * 4 + 2])),
             std::max(0.0, round6(x[v * 4 + 3])));
      if (!(view->frame() == f)) view->setFrame(f);
    }
    gApplying = false;
    // Text that wraps measures its height for the width it got: solve again with it.
    for (auto& [v, before] : sized)
      if (!(v->intrinsicContentSize() == before)) sizeDependentChange = true;
    // A label that wraps to two lines at its new width reports a new height, which needs another
    // pass; otherwise the frames are final.
    if (!sizeDependentChange) break;
  }
  // Remembers this solve for the early return at the top. The root must be owned by a shared_ptr,
  // since shared_from_this() throws otherwise.
  gLastRoot = std::static_pointer_cast<View>(root.shared_from_this());
  gLastMutations = gMutations;
}

}  // namespace detail

}  // namespace os::ui
