#pragma once
// A title switch of at most two tabs, 90 points each, centred on the screen, with an underline under
// the selected title and a count badge. Selection changes go to the target's action (also when set
// by code). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/Label.h"

class QZSegmentedControl : public os::ui::View {
 public:
  using Action = std::function<void(os::Object& target, QZSegmentedControl& sender)>;

  explicit QZSegmentedControl(const os::ui::Rect& frame);
  static std::shared_ptr<QZSegmentedControl> create(const os::ui::Rect& frame);

  std::int64_t selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(std::int64_t index);
  std::vector<std::string>& dataSource() { return titles_; }
  const std::vector<std::shared_ptr<os::ui::Button>>& segmentBtns() const { return buttons_; }
  // The underline, (0, 42, 60, 2), white.
  os::ui::ViewRef selectedStatusView();
  std::shared_ptr<os::ui::Button> badgeButton() const { return badgeButton_; }
  std::shared_ptr<os::ui::Label> badgeCountLabel() const { return badgeLabel_; }

  void insertSegmentWithTitle(const std::string& title);
  void reloadTitles();
  void btnClicked(os::ui::Button& button);
  void setBtnStyles();
  void addValueChagedTarget(std::weak_ptr<os::Object> target, Action action);
  void addBadgeToSegment(std::int64_t index, std::int64_t number);
  void updateBadgeWithNumber(std::int64_t number);

 private:
  std::int64_t selected_ = 0;
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<os::ui::Button>> buttons_;
  os::ui::ViewRef underline_;
  std::shared_ptr<os::ui::Button> badgeButton_;
  std::shared_ptr<os::ui::Label> badgeLabel_;
  std::weak_ptr<os::Object> target_;
  Action action_;
};
