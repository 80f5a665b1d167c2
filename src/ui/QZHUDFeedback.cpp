#include "ui/QZHUDFeedback.h"

#include <cfloat>
#include <cmath>

#include <vector>

#include "base/QZXLog.h"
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

// ------------------------------------------------------------------------------------ the view's HUD

// The HUD of one view and what it tells: the post up (loading or words) and what waits behind it.
class QZFeedbackHUD : public ProgressHUD {
 public:
  enum class Up { nothing, loading, words };

  QZFeedbackHUD(QZHUDFeedback& owner, View& host)
      : ProgressHUD(host.bounds()), owner_(&owner), host_(std::static_pointer_cast<View>(host.shared_from_this())) {}
  ~QZFeedbackHUD() override;
  static std::shared_ptr<QZFeedbackHUD> make(QZHUDFeedback& owner, View& host) {
    auto hud = std::make_shared<QZFeedbackHUD>(owner, host);
    hud->ensureSubviews();
    std::weak_ptr<QZFeedbackHUD> weak = hud;
    // Each hide that ends (a post's time up, or its loading's) lets the next one come.
    hud->setCompletionBlock([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->up = Up::nothing;
      self->owner_->advance(*self);
    });
    return hud;
  }

  std::shared_ptr<View> host() const { return host_.lock(); }
  bool hostInWindow() {
    auto h = host_.lock();
    auto window = h ? h->window() : nullptr;
    if (window) lastWindow_ = window;
    return window != nullptr;
  }
  // The host came into a window (a page shown again): what waited may come, in the turn after the move.
  void didMoveToWindow() override {
    ProgressHUD::didMoveToWindow();
    if (waiting.empty() || !hostInWindow()) return;
    std::weak_ptr<QZFeedbackHUD> weak = std::static_pointer_cast<QZFeedbackHUD>(shared_from_this());
    os::RunLoop::main().async([weak] {
      if (auto self = weak.lock()) self->owner_->advance(*self);
    });
  }

  Up up = Up::nothing;
  QZHUDFeedback::Post current;
  bool overLoading = false;  // the words up came in over a loading indicator whose load has not ended
  std::deque<QZHUDFeedback::Post> waiting;
  std::optional<QZHUDFeedback::Post> loadingWaiting;

 private:
  QZHUDFeedback* owner_;
  std::weak_ptr<View> host_, lastWindow_;
};

namespace {

std::string wordsOf(const QZHUDFeedback::Post& post) {
  std::string words = post.title.value_or("");
  if (post.message && !post.message->empty()) words += (words.empty() ? "" : " ") + *post.message;
  return words;
}

}  // namespace

QZFeedbackHUD::~QZFeedbackHUD() {
  if (waiting.empty()) return;
  // The view went away with words it never showed: they go to the window it was last in.
  std::vector<QZHUDFeedback::Post> words(waiting.begin(), waiting.end());
  auto owner = owner_;
  std::weak_ptr<View> window = lastWindow_;
  os::RunLoop::main().async([owner, window, words] {
    auto shown = window.lock();
    for (const auto& post : words) {
      if (shown) {
        owner->post(*shown, post);
      } else {
        QZLogInfo("HUD: words never shown, dropped with their view: %@", wordsOf(post));
      }
    }
  });
}

bool QZHUDFeedback::Post::sameWords(const Post& other) const {
  return !loading && !other.loading && type == other.type && title.value_or("") == other.title.value_or("") &&
         message.value_or("") == other.message.value_or("");
}

std::shared_ptr<QZFeedbackHUD> QZHUDFeedback::feedbackHUD(View& view) {
  if (!icons_ && lazyConfig_) {
    auto block = std::move(lazyConfig_);
    lazyConfig_ = nullptr;
    block();
  }
  auto attached = attachedObject(view);
  auto hud = std::dynamic_pointer_cast<QZFeedbackHUD>(attached);
  if (attached && !hud)
    if (auto stray = std::dynamic_pointer_cast<View>(attached)) stray->removeFromSuperview();
  if (!hud) {
    hud = QZFeedbackHUD::make(*this, view);
    hud->setAnimationType(ProgressHUDAnimation::fade);
    hud->setRemoveFromSuperViewOnHide(false);
    hud->setLabelFont(Font::systemFont(16));
    hud->setDetailsLabelFont(Font::systemFont(16));
    attach(view, hud);
  }
  return hud;
}

std::shared_ptr<ProgressHUD> QZHUDFeedback::HUD(View& view) {
  auto hud = feedbackHUD(view);
  view.addSubview(hud);  // also when it is there: to the front
  return hud;
}

size_t QZHUDFeedback::waitingWords(const View& view) const {
  auto hud = std::dynamic_pointer_cast<QZFeedbackHUD>(attachedObject(view));
  return hud ? hud->waiting.size() : 0;
}

void QZHUDFeedback::showNow(QZFeedbackHUD& hud, const Post& post) {
  if (auto host = hud.host()) host->addSubview(hud.shared_from_this_as<View>());  // to the front
  if (post.loading) {
    hud.setCustomView(nullptr);
    hud.setMode(ProgressHUDMode::indeterminate);
    hud.up = QZFeedbackHUD::Up::loading;
  } else {
    hud.setMode(ProgressHUDMode::customView);
    hud.setCustomView(std::make_shared<ImageView>(HUDIconforType(post.type)));
    // Words that come in over a loading indicator are not that load's: its end leaves them.
    bool overLoading = hud.up == QZFeedbackHUD::Up::loading || (hud.up == QZFeedbackHUD::Up::words && hud.overLoading);
    hud.up = QZFeedbackHUD::Up::words;
    hud.current = post;
    hud.overLoading = overLoading;
  }
  hud.setLabelText(post.title);
  hud.setDetailsLabelText(post.message);
  hud.show(true);
  hud.hide(true, post.delay);
}

void QZHUDFeedback::advance(QZFeedbackHUD& hud) {
  if (hud.up == QZFeedbackHUD::Up::words) return;
  if (!hud.waiting.empty()) {
    if (hud.hostInWindow()) {
      Post next = std::move(hud.waiting.front());
      hud.waiting.pop_front();
      showNow(hud, next);  // in place of a loading indicator too
      return;
    }
    // Waits for a window; the HUD stays a subview of its view to hear it come.
    if (auto host = hud.host(); host && hud.superview() != host) host->addSubview(hud.shared_from_this_as<View>());
  }
  if (hud.up == QZFeedbackHUD::Up::nothing && hud.loadingWaiting) {
    Post loading = *hud.loadingWaiting;
    hud.loadingWaiting.reset();
    showNow(hud, loading);
  }
}

void QZHUDFeedback::post(View& view, Post post) {
  auto hud = feedbackHUD(view);
  if (post.loading) {
    if (hud->up == QZFeedbackHUD::Up::words || !hud->waiting.empty()) {
      hud->loadingWaiting = std::move(post);  // after the words
      advance(*hud);
    } else {
      showNow(*hud, post);
    }
    return;
  }
  if (hud->up == QZFeedbackHUD::Up::words && hud->waiting.empty() && hud->current.sameWords(post)) {
    showNow(*hud, post);  // the same words again: their time starts again
    return;
  }
  if (!hud->waiting.empty() && hud->waiting.back().sameWords(post)) return;  // told already
  hud->waiting.push_back(std::move(post));
  advance(*hud);
}

void QZHUDFeedback::postMessage(View& view, const std::optional<std::string>& title,
                                const std::optional<std::string>& message, double delay) {
  if (!title || title->empty()) {
    // The page takes its HUD down on purpose: what is up goes, a waiting loading indicator too.
    if (auto hud = std::dynamic_pointer_cast<QZFeedbackHUD>(attachedObject(view))) {
      hud->loadingWaiting.reset();
      takeDown(*hud);
      advance(*hud);
    }
    return;
  }
  postWithIcon(view, QZHUDIconType::message, title, message, delay);
}

void QZHUDFeedback::postWithIcon(View& view, QZHUDIconType type, const std::optional<std::string>& title,
                                 const std::optional<std::string>& message, double delay) {
  post(view, Post{false, type, title, message, delay});
}

void QZHUDFeedback::postLoading(View& view, const std::optional<std::string>& title,
                                const std::optional<std::string>& message, double delay) {
  post(view, Post{true, QZHUDIconType::message, title, message, delay});
}

void QZHUDFeedback::takeDown(QZFeedbackHUD& hud) {
  hud.up = QZFeedbackHUD::Up::nothing;
  hud.setLabelText(std::nullopt);
  hud.setDetailsLabelText(std::nullopt);
  os::RunLoop::main().cancelPerforms(static_cast<ProgressHUD*>(&hud));  // its delayed hide
  if (std::fabs(hud.alpha()) >= FLT_EPSILON && !hud.isHidden()) hud.removeFromSuperview();
}

void QZHUDFeedback::cleanUp(View& view) {
  auto hud = std::dynamic_pointer_cast<QZFeedbackHUD>(attachedObject(view));
  if (!hud) return;
  hud->loadingWaiting.reset();
  if (hud->up == QZFeedbackHUD::Up::words && hud->overLoading) {
    hud->overLoading = false;  // the end of the load they came over: it is not theirs
    return;
  }
  takeDown(*hud);
  advance(*hud);
}

void QZHUDFeedback::reset() {
  icons_.reset();
  lazyConfig_ = nullptr;
}
