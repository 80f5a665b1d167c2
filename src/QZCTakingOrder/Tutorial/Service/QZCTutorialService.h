#pragma once
// The gateway client of the first-task reward text shown at the end of the beginner tutorial.
// Main thread; the completion runs on the main queue.
#include <functional>
#include <memory>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

inline constexpr const char* kQZCRookieContentAPI = "vendrel.pardo.rookie.content.get";

class QZCTutorialService : public os::Object {
 public:
  // Takes the reply's data as the gateway delivers it (the reward text), or the empty text "" when
  // the query failed.
  using Completion = std::function<void(const os::Value& data)>;

  QZCTutorialService();

  // GET "vendrel.pardo.rookie.content.get" without parameters of its own. The completion runs exactly
  // once when given (a failure is logged first); an empty completion is never called.
  void queryFirstTaskRewardsWithCompletion(Completion completion);

  const std::shared_ptr<QZCTrellisSessionManager>& sessionManager() const { return sessionManager_; }

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
