#pragma once
// ProgressHUD: the progress heads-up display laid over a view while work runs. It covers its host
// view (the view it was made for) and shows, centred, a rounded translucent box with an indicator
// (spinner, progress ring or bar, a custom view, or nothing in text mode), a title line and a detail
// text of several lines.
//
//   auto hud = os::ui::ProgressHUD::showHUDAddedTo(screen, true);   // spinner, shown at once
//   hud->setLabelText("加载中");
//   ... when the work ends:
//   hud->hide(true);                                                // fades out, then `completion`
//
// Showing and hiding:
// - show(animated): with a grace time the HUD appears only when it is still wanted graceTime seconds
//   later (a hide before then means it never appears); otherwise at once. Showing cancels a hide that
//   an earlier hide(animated, delay) scheduled.
// - hide(animated): a HUD that has been visible for less than minShowTime stays until it has; then it
//   fades (or zooms) out, ends at alpha 0, leaves its superview when removeFromSuperViewOnHide is on,
//   and runs the completion block. hide(animated, delay) asks for that `delay` seconds later; the
//   request is a delayed perform with the HUD as its target, so RunLoop::cancelPerforms(hud) drops it.
// - A HUD that is destroyed stops its timers and delayed requests; nothing of it runs later.
// Fade and zoom take kAnimationDuration on the run loop's clock. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/RunLoop.h"
#include "os/ui/Font.h"
#include "os/ui/View.h"

namespace os::ui {

class Label;
class GradientLayer;

enum class ProgressHUDMode {
  indeterminate,             // a spinner (the default)
  determinate,               // a ring filled by `progress`
  determinateHorizontalBar,  // a bar filled by `progress`
  annularDeterminate,        // an annulus drawn along by `progress`
  customView,                // the custom view, at its own size
  text                       // the texts only
};

enum class ProgressHUDAnimation { fade, zoom, zoomOut, zoomIn };

class ProgressHUD : public View {
 public:
  static constexpr double kAnimationDuration = 0.3;
  static constexpr double kPadding = 4;

  // A hidden HUD covering `frame` (give it the host view's bounds).
  explicit ProgressHUD(const Rect& frame);
  ~ProgressHUD() override;
  // A hidden HUD covering the view's bounds (not added to it).
  static std::shared_ptr<ProgressHUD> withView(const View& view);
  // Makes a HUD for the view, adds it on top and shows it.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(const ViewRef& view, bool animated);
  // The front-most HUD among the view's subviews, or nullptr.
  static std::shared_ptr<ProgressHUD> HUDForView(const View& view);
  // Hides the front-most HUD of the view and removes it when hidden; false when there is none.
  static bool hideHUDForView(const View& view, bool animated);

  // ---- Content ----
  ProgressHUDMode mode() const { return mode_; }
  void setMode(ProgressHUDMode m);
  ProgressHUDAnimation animationType() const { return animationType_; }
  void setAnimationType(ProgressHUDAnimation a) { animationType_ = a; }
  ViewRef customView() const { return customView_; }
  void setCustomView(ViewRef v);
  std::string labelText() const;
  void setLabelText(const std::optional<std::string>& text);  // absent clears the line
  std::string detailsLabelText() const;
  void setDetailsLabelText(const std::optional<std::string>& text);
  Font labelFont() const;  // bold system 16 by default
  void setLabelFont(const Font& f);
  Font detailsLabelFont() const;  // bold system 12 by default
  void setDetailsLabelFont(const Font& f);
  Color labelColor() const;  // white by default
  void setLabelColor(const Color& c);
  Color detailsLabelColor() const;
  void setDetailsLabelColor(const Color& c);
  double progress() const { return progress_; }  // 0 to 1
  void setProgress(double p);
  std::shared_ptr<Label> label() const { return label_; }
  std::shared_ptr<Label> detailsLabel() const { return detailsLabel_; }
  // The view in the box above the texts (spinner, progress view or the custom view); nullptr in text mode.
  ViewRef indicator() const { return indicator_; }

  // ---- Look and placement ----
  std::optional<Color> color() const { return color_; }  // the box; black at 0.8 by default
  void setColor(std::optional<Color> c);
  bool dimBackground() const { return dimBackground_; }
  void setDimBackground(bool d);
  bool isSquare() const { return square_; }
  void setSquare(bool s);
  double margin() const { return margin_; }  // inside the box, 20 by default
  void setMargin(double m);
  double xOffset() const { return xOffset_; }  // of the box's centre from the HUD's centre
  void setXOffset(double x);
  double yOffset() const { return yOffset_; }
  void setYOffset(double y);
  double cornerRadius() const { return cornerRadius_; }  // 10 by default
  void setCornerRadius(double r);
  Size minSize() const { return minSize_; }
  void setMinSize(Size s);
  // The box in the HUD's coordinates (after layout).
  Rect boxFrame() const;
  View& bezelView() const { return *bezel_; }

  // ---- Showing and hiding ----
  double graceTime() const { return graceTime_; }
  void setGraceTime(double t) { graceTime_ = t; }
  double minShowTime() const { return minShowTime_; }
  void setMinShowTime(double t) { minShowTime_ = t; }
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
  // Runs (on the main thread) each time a hide has ended.
  void setCompletionBlock(std::function<void()> block) { completion_ = std::move(block); }

  void show(bool animated);
  void hide(bool animated);
  void hide(bool animated, double delay);
  // Whether a show is in effect (shown, or waiting out its grace time) and no hide has ended it.
  bool isShowing() const { return showing_; }

  void layoutSubviews() override;

 protected:
  // Puts the parts in as subviews (not possible in the constructor, before the HUD is shared): a
  // subclass made with make_shared calls it once made, as withView does.
  void ensureSubviews();

 private:
  ProgressHUDMode mode_ = ProgressHUDMode::indeterminate;
  ProgressHUDAnimation animationType_ = ProgressHUDAnimation::fade;
  ViewRef customView_, indicator_;
  std::shared_ptr<Label> label_, detailsLabel_;
  std::shared_ptr<View> bezel_;
  std::shared_ptr<GradientLayer> dim_;
  std::optional<Color> color_;
  double progress_ = 0;
  bool dimBackground_ = false, square_ = false;
  double margin_ = 20, xOffset_ = 0, yOffset_ = 0, cornerRadius_ = 10;
  Size minSize_;
  double graceTime_ = 0, minShowTime_ = 0;
  bool removeOnHide_ = false;
  std::function<void()> completion_;
  bool showing_ = false, useAnimation_ = false, installed_ = false;
  ViewRef dimView_;
  std::optional<Date> showStarted_;
  TimerRef graceTimer_, minShowTimer_;
  unsigned long transitionGeneration_ = 0;

  void updateIndicator();
  void showUsingAnimation(bool animated);
  void hideUsingAnimation(bool animated);
  void done();
  void stopTimers();
  AffineTransform hiddenTransform(bool appearing) const;
};

}  // namespace os::ui
