#include "ui/QZHUDFeedback.h"

#include <cfloat>
#include <cmath>

#include "os/foundation/RunLoop.h"
#include "os/ui/Font.h"
#include "os/ui/ImageView.h"

using namespace os::ui;

void QZHUDFeedback::setHUDIcon(ImageRef image, QZHUDIconType type) {
  if (!icons_) icons_.emplace();
  if (image) (*icons_)[type] = std::move(image);
  else icons_->erase(type);
}

ImageRef QZHUDFeedback::HUDIconforType(QZHUDIconType type) const {
  if (!icons_) return nullptr;
  auto it = icons_->find(type);
  return it == icons_->end() ? nullptr : it->second;
}

void QZHUDFeedback::setLazyConfigBlock(std::function<void()> block) { lazyConfig_ = std::move(block); }

std::shared_ptr<os::Object> QZHUDFeedback::attachedObject(const View& view) const {
  return view.associatedObject(this);
}

void QZHUDFeedback::attach(View& view, std::shared_ptr<os::Object> object) {
  view.setAssociatedObject(this, std::move(object));
}

std::shared_ptr<ProgressHUD> QZHUDFeedback::getExistHUD(const View& view) const {
  return std::dynamic_pointer_cast<ProgressHUD>(attachedObject(view));
}

std::shared_ptr<ProgressHUD> QZHUDFeedback::HUD(View& view) {
  if (!icons_ && lazyConfig_) {
    auto block = std::move(lazyConfig_);
    lazyConfig_ = nullptr;
    block();
  }
  auto attached = attachedObject(view);
  auto hud = std::dynamic_pointer_cast<ProgressHUD>(attached);
  if (attached && !hud)
    if (auto stray = std::dynamic_pointer_cast<View>(attached)) stray->removeFromSuperview();
  if (!hud) {
    hud = ProgressHUD::withView(view);
    hud->setAnimationType(ProgressHUDAnimation::fade);
    hud->setRemoveFromSuperViewOnHide(false);
    hud->setLabelFont(Font::systemFont(16));
    hud->setDetailsLabelFont(Font::systemFont(16));
    attach(view, hud);
  }
  view.addSubview(hud);  // also when it is there: to the front
  return hud;
}

void QZHUDFeedback::show(ProgressHUD& hud, const std::optional<std::string>& title,
                         const std::optional<std::string>& message, double delay) {
  hud.setLabelText(title);
  hud.setDetailsLabelText(message);
  hud.show(true);
  hud.hide(true, delay);
}

void QZHUDFeedback::postMessage(View& view, const std::optional<std::string>& title,
                                const std::optional<std::string>& message, double delay) {
  if (!title || title->empty()) {
    cleanUp(view);
    return;
  }
  postWithIcon(view, QZHUDIconType::message, title, message, delay);
}

void QZHUDFeedback::postWithIcon(View& view, QZHUDIconType type, const std::optional<std::string>& title,
                                 const std::optional<std::string>& message, double delay) {
  auto hud = HUD(view);
  auto icon = std::make_shared<ImageView>(HUDIconforType(type));
  hud->setMode(ProgressHUDMode::customView);
  hud->setCustomView(icon);
  show(*hud, title, message, delay);
}

void QZHUDFeedback::postLoading(View& view, const std::optional<std::string>& title,
                                const std::optional<std::string>& message, double delay) {
  auto hud = HUD(view);
  hud->setCustomView(nullptr);
  hud->setMode(ProgressHUDMode::indeterminate);
  show(*hud, title, message, delay);
}

void QZHUDFeedback::cleanUp(View& view) {
  auto hud = getExistHUD(view);
  if (!hud) return;
  hud->setLabelText(std::nullopt);
  hud->setDetailsLabelText(std::nullopt);
  os::RunLoop::main().cancelPerforms(hud.get());
  if (std::fabs(hud->alpha()) >= FLT_EPSILON && !hud->isHidden()) hud->removeFromSuperview();
}

void QZHUDFeedback::reset() {
  icons_.reset();
  lazyConfig_ = nullptr;
}
