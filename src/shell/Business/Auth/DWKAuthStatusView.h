#pragma once
// The white card of the identification page: where the courier's real-name verification stands
// (verified with his identity as two columns, failed, under review with a turning loading image,
// refused by the review with the reason). One call switches the state; the card then takes the height
// of its content. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/NotificationCenter.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

// One line of a verified identity.
struct DWKAuthSuccessInfo {
  std::optional<std::string> title, value;
};

// The identity the page shows once verified.
struct DWKAuthPostmanInfo {
  std::optional<std::string> cpCode, postmanId, cpLogoUrl;
  std::vector<DWKAuthSuccessInfo> postmanInfoArray;
  // Lines from JSON: an array of {"title","value"} objects, or JSON text of one.
  static std::vector<DWKAuthSuccessInfo> linesFromJSON(const os::Value& value);
};

enum DWKAuthStatusViewState : long {
  DWKAuthStatusViewStateVerified = 0,
  DWKAuthStatusViewStateFailed = 1,
  DWKAuthStatusViewStateReviewing = 2,
  DWKAuthStatusViewStateReviewingToo = 3,
  DWKAuthStatusViewStateRefused = 4,
};

class DWKAuthStatusView : public os::ui::View {
 public:
  static std::shared_ptr<DWKAuthStatusView> create(const os::ui::Rect& frame, const std::optional<std::string>& name);
  explicit DWKAuthStatusView(const os::ui::Rect& frame) : os::ui::View(frame) {}
  ~DWKAuthStatusView() override;

  void resetAuthView(long state, const std::optional<std::string>& description, const DWKAuthPostmanInfo& info);
  void imageAnimation();

  // Colours and fonts over index ranges: colour i and font i from index i to index i + 1, the last pair
  // to the end; every range is clamped to the text's length (UTF-16 units).
  static os::ui::AttributedString attributedTextColor(const std::string& text, const std::vector<std::string>& indexes,
                                                      const std::vector<os::ui::Color>& colors,
                                                      const std::vector<os::ui::Font>& fonts);

  std::shared_ptr<os::ui::ImageView> sealImageView() const { return sealImageView_; }
  std::shared_ptr<os::ui::ImageView> loadingImageView() const { return loadingImageView_; }
  std::shared_ptr<os::ui::Label> contentLab() const { return contentLab_; }
  std::shared_ptr<os::ui::Label> titlesLab() const { return titlesLab_; }
  std::shared_ptr<os::ui::View> contentView() const { return contentView_; }

 private:
  void build(const std::optional<std::string>& name);
  void fitContentHeight();
  std::shared_ptr<os::ui::ImageView> avatarImageView_, sealImageView_, loadingImageView_;
  std::shared_ptr<os::ui::Label> nameLab_, contentLab_, titlesLab_;
  std::shared_ptr<os::ui::View> lineView_, contentView_;
  std::shared_ptr<os::ObserverToken> activeObserver_;
};
