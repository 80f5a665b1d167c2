#pragma once
// A small constraint layout: item.attribute = other.attribute x multiplier + constant (or <=, >=),
// with priorities, resolved into frames during the layout pass of the views involved.
//
//   auto c = LayoutConstraint::make(label, LayoutAttribute::left, LayoutRelation::equal,
//                                   box, LayoutAttribute::left, 1, 16);
//   LayoutConstraint::activate({c});
//   LayoutConstraint::activate(LayoutConstraint::withVisualFormat("H:|-8-[v]-8-|", 0, {}, {{"v", v}}));
//   label->leftAnchor().equalTo(box->leftAnchor(), 16)->setActive(true);
//
// Views placed by constraints need setTranslatesAutoresizingMaskIntoConstraints(false); other views
// keep their frames and can be referred to. A view with an intrinsic content size (labels, buttons,
// image views) hugs it at its hugging priority and resists compression at its compression priority.
//
// Resolution and its limits: the constraints installed in a view's subtree are solved when that view
// lays out its subviews (View::layoutSubviews), its own frame fixed. Equalities are taken in priority
// order (ties in the order they were made) by Gaussian elimination: a constraint that contradicts
// higher-priority ones is dropped, which is how a required constraint beats a lower one. Inequalities
// are enforced by an active-set loop: the highest-priority violated one becomes an equality and the
// system is solved again (at most 64 rounds). A view whose position or size no constraint fixes
// keeps its current value. Lower-priority constraints are satisfied exactly or not at all (no
// "as close as possible" for optional constraints that cannot be met), and layout is left-to-right
// (leading = left, trailing = right).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/View.h"

namespace os::ui {

enum class LayoutAttribute : int {
  notAnAttribute = 0, left, right, top, bottom, leading, trailing, width, height, centerX, centerY
};
enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

// Visual-format options: align all views of the format along one attribute.
using LayoutFormatOptions = unsigned;
namespace LayoutFormat {
constexpr LayoutFormatOptions alignAllLeft = 1 << 1, alignAllRight = 1 << 2, alignAllTop = 1 << 3,
                              alignAllBottom = 1 << 4, alignAllLeading = 1 << 5, alignAllTrailing = 1 << 6,
                              alignAllCenterX = 1 << 9, alignAllCenterY = 1 << 10;
}

class LayoutConstraint : public os::Object {
 public:
  static std::shared_ptr<LayoutConstraint> make(const ViewRef& item, LayoutAttribute attribute,
                                                LayoutRelation relation, const ViewRef& toItem,
                                                LayoutAttribute toAttribute, double multiplier, double constant);
  // Constraints from the visual format language (a small subset):
  //   [H:|V:] [|-] view (connection view)* [-|]
  //   view       = "[" name ("(" predicate ("," predicate)* ")")? "]"
  //   connection = "" (0 apart) | "-" (8 apart; 20 from the superview edge) | "-" predicates "-"
  //   predicates = number | metric | "(" predicate ("," predicate)* ")"
  //   predicate  = ("==" | "<=" | ">=")? (number | metric | view name) ("@" priority)?
  // Returns nothing (and logs) when the format does not parse or names an unknown view.
  static std::vector<std::shared_ptr<LayoutConstraint>> withVisualFormat(
      const std::string& format, LayoutFormatOptions options, const std::map<std::string, double>& metrics,
      const std::map<std::string, ViewRef>& views);

  // Installs on the nearest common ancestor of the items / removes from it.
  static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  bool isActive() const { return active_; }
  void setActive(bool active);

  ViewRef firstItem() const { return first_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttr_; }
  LayoutRelation relation() const { return relation_; }
  ViewRef secondItem() const { return second_.lock(); }
  LayoutAttribute secondAttribute() const { return secondAttr_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  void setConstant(double c);  // lays out again
  float priority() const { return priority_; }
  void setPriority(float p);
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  // The view it is installed on (absent while inactive).
  ViewRef installedOn() const { return installedOn_.lock(); }
  // Order of creation; among equal priorities the earlier constraint wins.
  uint64_t creationOrder() const { return seq_; }

  std::string description() const override;

 private:
  friend class View;
  std::weak_ptr<View> first_, second_;
  LayoutAttribute firstAttr_ = LayoutAttribute::notAnAttribute, secondAttr_ = LayoutAttribute::notAnAttribute;
  LayoutRelation relation_ = LayoutRelation::equal;
  double multiplier_ = 1, constant_ = 0;
  float priority_ = LayoutPriority::required;
  std::string identifier_;
  std::weak_ptr<View> installedOn_;
  bool active_ = false;
  uint64_t seq_ = 0;
  void relayout();
};

using LayoutConstraintRef = std::shared_ptr<LayoutConstraint>;

// One attribute of a view, for the anchor style of making constraints (inactive until activated).
struct LayoutAnchor {
  ViewRef view;
  LayoutAttribute attribute;

  LayoutConstraintRef equalTo(const LayoutAnchor& other, double constant = 0) const;
  LayoutConstraintRef greaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  LayoutConstraintRef lessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
  // Dimensions: equal to another dimension times a multiplier, or to a constant.
  LayoutConstraintRef equalTo(const LayoutAnchor& other, double multiplier, double constant) const;
  LayoutConstraintRef equalToConstant(double c) const;
  LayoutConstraintRef greaterThanOrEqualToConstant(double c) const;
  LayoutConstraintRef lessThanOrEqualToConstant(double c) const;
};

namespace detail {
// Resolves the constraints of `view`'s subtree into frames (the default layoutSubviews).
void resolveConstraints(View& view);
// Geometry, constraint and hierarchy changes made outside the solver (they force the next solve).
void noteLayoutMutation();
}  // namespace detail

}  // namespace os::ui
