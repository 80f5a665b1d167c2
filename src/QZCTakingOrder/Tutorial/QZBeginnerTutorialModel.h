#pragma once
// The six-picture walk-through for a new courier: the current step (kept in user defaults as well),
// each step's picture and tap area, and the first-task reward text fetched once per model.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZCTakingOrder/Tutorial/Service/QZCTutorialService.h"
#include "os/foundation/Object.h"
#include "os/ui/Geometry.h"
#include "os/ui/Image.h"

// Standard user defaults, integer number: the walk-through's step.
inline constexpr const char* kFreshTeachingStep = "kFreshTeachingStep";

class QZBeginnerTutorialModel : public os::Object {
 public:
  using TextCompletion = std::function<void(const std::string& text)>;
  static constexpr long long kEndStep = 5;
  // The design space of the tap areas, and the status bar strip above the pictures.
  static constexpr double kDesignWidth = 750, kDesignHeight = 1298, kStatusBarHeight = 18;

  // Starts at step 0 (stored as well) and starts fetching the reward text at once.
  static std::shared_ptr<QZBeginnerTutorialModel> create();
  QZBeginnerTutorialModel();

  long long step() const { return step_; }
  // Sets the step and stores it under "kFreshTeachingStep" at once.
  void setStep(long long step);
  // The step stored by any model is past 4.
  static bool isFirstTaskCompleted();
  // One step on, up to the end step.
  void gotoNextStep();
  bool isEndStep() const { return step_ > 4; }
  // The picture "qz_guide<step>_background".
  os::ui::ImageRef currentContentImage() const;
  static std::string contentImageName(long long step);
  // The step's tap area in screen points; the whole picture area past the known steps.
  os::ui::Rect currentResonseArea() const;
  const std::vector<os::ui::Rect>& responseAreaForeachStep() const { return responseAreaForeachStep_; }

  const std::string& firstTaskAwardDescription() const { return firstTaskAwardDescription_; }
  bool isFirstTaskAwardFetched() const { return isFirstTaskAwardFetched_; }
  // The reward text: at once when fetched; otherwise after the one query this model sends (callers
  // that ask meanwhile wait for the same answer, in the order they asked). A failed query counts as
  // fetched with the empty text and is not repeated.
  void fetchFirstTaskAwardDescriptionWithCompletion(TextCompletion completion);

  const std::shared_ptr<QZCTutorialService>& firstTaskAwardDespQueryService() const { return service_; }

 private:
  long long step_ = 0;
  std::string firstTaskAwardDescription_;
  bool isFirstTaskAwardFetched_ = false;
  std::vector<TextCompletion> firstTaskAwardFetchQueue_;
  std::vector<os::ui::Rect> responseAreaForeachStep_;
  std::shared_ptr<QZCTutorialService> service_;
};
