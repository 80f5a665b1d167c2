/*
 * Keeps the walk-through's step, derives the picture name and tap area from it, and fetches the
 * reward text once. Step changes go through setStep, so the member and the stored default stay
 * alike. Callers that ask before the text arrives wait in a queue, which also marks the query as
 * running.
 */
#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialModel.h"

#include "os/foundation/Format.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/Screen.h"

using os::ui::Rect;

// The fetch starts here and not in the constructor, because it takes a weak reference to the model
// and that needs a shared owner first.
std::shared_ptr<QZBeginnerTutorialModel> QZBeginnerTutorialModel::create() {
  auto model = std::make_shared<QZBeginnerTutorialModel>();
  // Asked at once, so that the text is usually there by the last step.
  model->fetchFirstTaskAwardDescriptionWithCompletion([](const std::string&) {});
  return model;
}

QZBeginnerTutorialModel::QZBeginnerTutorialModel()
    : responseAreaForeachStep_{Rect(500, 500, 250, 400), Rect(600, 100, 150, 250), Rect(0, 1150, 750, 200),
                               Rect(0, 1150, 750, 200),  Rect(0, 80, 750, 200),    Rect(150, 700, 450, 180)},
      service_(std::make_shared<QZCTutorialService>()) {
  // Stores 0 over any earlier step, so isFirstTaskCompleted answers false until a walk-through
  // gets to step 5.
  setStep(0);
}

void QZBeginnerTutorialModel::setStep(long long step) {
  step_ = step;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(os::Value(step), kFreshTeachingStep);
  defaults.synchronize();
}

bool QZBeginnerTutorialModel::isFirstTaskCompleted() {
  return os::longLongValue(os::UserDefaults::standardUserDefaults().objectForKey(kFreshTeachingStep)) > 4;
}

void QZBeginnerTutorialModel::gotoNextStep() {
  // Step 4 still moves on to 5; from 5 on nothing changes or is stored.
  if (step_ <= 4) setStep(step_ + 1);
}

std::string QZBeginnerTutorialModel::contentImageName(long long step) {
  return os::format("qz_guide%d_background", static_cast<int>(step));
}

os::ui::ImageRef QZBeginnerTutorialModel::currentContentImage() const {
  return os::ui::Image::named(contentImageName(step_));
}

Rect QZBeginnerTutorialModel::currentResonseArea() const {
  Rect screen = os::ui::Screen::main().bounds;
  double w = screen.width(), h = screen.height() - kStatusBarHeight;
  if (step_ < 0 || static_cast<size_t>(step_) >= responseAreaForeachStep_.size()) return Rect(0, 0, w, h);
  const Rect& a = responseAreaForeachStep_[static_cast<size_t>(step_)];
  // On a 375 x 667 screen h is 649, so both scales are 0.5 and step 0's area (500, 500, 250, 400)
  // becomes (250, 250, 125, 200).
  return Rect(a.origin.x * w / kDesignWidth, a.origin.y * h / kDesignHeight, a.width() * w / kDesignWidth,
              a.height() * h / kDesignHeight);
}

void QZBeginnerTutorialModel::fetchFirstTaskAwardDescriptionWithCompletion(TextCompletion completion) {
  if (isFirstTaskAwardFetched_) {
    if (completion) completion(firstTaskAwardDescription_);
    return;
  }
  bool running = !firstTaskAwardFetchQueue_.empty();
  // Pushed even when empty, since a non-empty queue is what keeps a second query from being sent.
  firstTaskAwardFetchQueue_.push_back(std::move(completion));
  if (running) return;
  std::weak_ptr<QZBeginnerTutorialModel> weak = weak_from_this_as<QZBeginnerTutorialModel>();
  service_->queryFirstTaskRewardsWithCompletion([weak](const os::Value& data) {
    auto self = weak.lock();
    if (!self) return;
    self->firstTaskAwardDescription_ = data.is_string() ? data.get<std::string>() : std::string();
    self->isFirstTaskAwardFetched_ = true;
    // The flag is set and the queue emptied before the calls, so a completion that asks again is
    // answered at once and leaves the list being walked alone.
    auto waiting = std::move(self->firstTaskAwardFetchQueue_);
    self->firstTaskAwardFetchQueue_.clear();
    for (auto& done : waiting) {
      if (done) done(self->firstTaskAwardDescription_);
    }
  });
}
