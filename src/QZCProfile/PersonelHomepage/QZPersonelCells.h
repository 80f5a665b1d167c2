#pragma once
// The personal centre's two row kinds: the status card (QZPersonalTopCell, 295 points) and an action
// row (QZActionSheetViewCell, 55.5 points, 65 when it ends a group). Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "os/ui/Control.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Switch.h"
#include "os/ui/TableViewCell.h"
#include "os/webimage/WebImageManager.h"

class QZActionSheetViewCellDelegate {
 public:
  virtual ~QZActionSheetViewCellDelegate() = default;
  virtual void changeSwitchStatus(bool on) = 0;
};

class QZPersonalTopCellDelegate {
 public:
  virtual ~QZPersonalTopCellDelegate() = default;
  virtual void personelTopCellDidPressPunishView() = 0;
};

class QZActionSheetViewCell : public os::ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "QZActionSheetViewCellIdentity";
  QZActionSheetViewCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);
  static double cellHight(const QZActionSheetItem& item) { return item.isBolderEnd ? 65 : 55.5; }

  void setItem(std::shared_ptr<QZActionSheetItem> item);
  std::shared_ptr<QZActionSheetItem> item() const { return item_; }
  void setUrlNavigator(std::weak_ptr<QZUrlNavigator> n) { urlNavigator_ = std::move(n); }
  void setDelegate(std::weak_ptr<QZActionSheetViewCellDelegate> d) { delegate_ = std::move(d); }
  // A tap on the row: its action, else its page.
  void doAction();
  void doSwitch(bool on);

  std::shared_ptr<os::ui::Control> container() const { return view_; }
  std::shared_ptr<os::ui::Label> titleLabel() const { return actionTittle_; }
  std::shared_ptr<os::ui::Label> subTitleLabel() const { return actionSubInfo_; }
  std::shared_ptr<os::ui::Label> detail2Label() const { return detail2Label_; }
  std::shared_ptr<os::ui::Label> detail3Label() const { return detail3Label_; }
  std::shared_ptr<os::ui::Label> detail4Label() const { return detail4Label_; }
  std::shared_ptr<os::ui::Label> detail5Label() const { return detail5Label_; }
  std::shared_ptr<os::ui::ImageView> arrow() const { return showDetailArrow_; }
  std::shared_ptr<os::ui::Switch> switchView() const { return switchView_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<QZActionSheetItem> item_;
  std::weak_ptr<QZUrlNavigator> urlNavigator_;
  std::weak_ptr<QZActionSheetViewCellDelegate> delegate_;
  std::shared_ptr<os::ui::Control> view_;
  std::shared_ptr<os::ui::View> endLine_;
  std::shared_ptr<os::ui::Label> actionTittle_, detail2Label_, detail3Label_, detail4Label_, detail5Label_, actionSubInfo_;
  std::shared_ptr<os::ui::ImageView> showDetailArrow_;
  std::shared_ptr<os::ui::Switch> switchView_;
  double lineHeight_ = 0.5;
};

class QZPersonalTopCell : public os::ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "QZPersonalTopCellIdentity";
  static double cellHeight() { return 295; }
  QZPersonalTopCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);

  void setItem(const std::shared_ptr<QZPostmanDisplayInfo>& item);
  // The rating as five stars lit to `rate` (0 to 5) and its figure; placed in the rating column at
  // every layout, so a rating set before the first layout lands there too.
  void setGoodMarkRate(double rate);
  void setUrlNavigator(std::weak_ptr<QZUrlNavigator> n) { urlNavigator_ = std::move(n); }
  void setDelegate(std::weak_ptr<QZPersonalTopCellDelegate> d) { delegate_ = std::move(d); }
  void showWeeklyTakeRate();
  void scoreViewClicked();
  void punishControlClicked();

  std::shared_ptr<os::ui::Label> userName() const { return userName_; }
  std::shared_ptr<os::ui::Label> takeCountLabel() const { return inTimeTakePackageLabel_; }
  std::shared_ptr<os::ui::Label> weeklyRateLabel() const { return takePackageRatePerWeekLabel_; }
  std::shared_ptr<os::ui::Label> scoreLabel() const { return scoreLabel_; }
  std::shared_ptr<os::ui::Label> postmanLabel() const { return postmanLabel_; }
  std::shared_ptr<os::ui::ImageView> background() const { return bgImageView_; }
  std::shared_ptr<os::ui::ImageView> scoreIcon() const { return scoreIconImageView_; }
  std::shared_ptr<os::ui::View> starsView() const { return starsView_; }
  // The rating column ("好评率"), which holds the stars.
  std::shared_ptr<os::ui::View> goodMarkRateView() const { return goodMarkRateView_; }
  std::shared_ptr<os::ui::View> frontStars() const { return frontStars_; }
  std::shared_ptr<os::ui::Label> rateTagLabel() const { return rateTagLabel_; }
  std::shared_ptr<os::ui::Control> scoreControl() const { return scoreControl_; }
  std::shared_ptr<os::ui::Control> punishControl() const { return punishControl_; }
  std::shared_ptr<os::ui::Control> weeklyRateView() const { return weeklyRateView_; }
  std::shared_ptr<os::ui::ImageView> userImage() const { return userImage_; }
  std::shared_ptr<os::ui::ImageView> endLine() const { return endLine_; }
  void layoutSubviews() override;
  ~QZPersonalTopCell() override;

 private:
  // Shows the head image of `url`: the placeholder until it arrives and when it cannot be had; a URL
  // already shown is not loaded again.
  void showAvatar(const std::string& url);
  // Places the stars' group in the rating column as wide as the column is now.
  void placeStars();
  std::weak_ptr<QZUrlNavigator> urlNavigator_;
  std::weak_ptr<QZPersonalTopCellDelegate> delegate_;
  std::shared_ptr<os::ui::Label> userName_, inTimeTakePackageLabel_, takePackageRatePerWeekLabel_, scoreLabel_, postmanLabel_,
      takeCaption_, rateCaption_, remarkCaption_, rateTagLabel_;
  std::shared_ptr<os::ui::ImageView> userImage_, bgImageView_, scoreBgImageView_, scoreIconImageView_, endLine_;
  std::shared_ptr<os::ui::View> goodMarkRateView_, starsView_, frontStars_, split1_, split2_;
  std::shared_ptr<os::ui::Control> weeklyRateView_, punishControl_, scoreControl_;
  std::string avatarURL_;
  os::webimage::WebImageOperationRef avatarLoad_;
  double endLineWidth_ = -1;  // the width the wave was drawn for
};

// A wave pattern ("波浪单位", "波浪边1") repeated across `width` points, `height` high; absent when the
// bundle lacks the picture. For separators and edges, drawn once per width.
os::ui::ImageRef QZWaveImage(const std::string& name, double width, double height);

// The courier's profile fields as detail rows: a title, the value and whether the row ends a group
// with the wave. No screen of this app shows them; they are kept for a profile list.
struct QZPersonelDetailInfoItem {
  std::string title;
  std::string value;
  bool showExtendBorder = false;
};

class QZPersonelDetailInfoViewModel {
 public:
  // One row per field of the signed-in courier's profile, in the profile's order; "未提供" where the
  // profile has no value.
  QZPersonelDetailInfoViewModel();
  const std::vector<std::shared_ptr<QZPersonelDetailInfoItem>>& dataList() const { return dataList_; }
  long numberOfRows() const { return static_cast<long>(dataList_.size()); }
  // The row's item; nullptr outside the list.
  std::shared_ptr<QZPersonelDetailInfoItem> dataAtRow(long row) const;

 private:
  std::vector<std::shared_ptr<QZPersonelDetailInfoItem>> dataList_;
};

class QZDetailInfoCell : public os::ui::TableViewCell {
 public:
  QZDetailInfoCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);
  // 90 for the payment account's row, 65 for a row with the wave, else 55.5.
  static double cellHight(const QZPersonelDetailInfoItem& item);
  void setItem(std::shared_ptr<QZPersonelDetailInfoItem> item);
  std::shared_ptr<QZPersonelDetailInfoItem> item() const { return item_; }
  void setUrlNavigator(std::weak_ptr<QZUrlNavigator> n) { urlNavigator_ = std::move(n); }
  std::shared_ptr<os::ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<os::ui::Label> valueLabel() const { return valueLabel_; }
  std::shared_ptr<os::ui::Label> subTitleLabel() const { return subTitleLabel_; }
  std::shared_ptr<os::ui::ImageView> endLine() const { return endLine_; }
  double endLineHeight() const { return contraintEndLineHight_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<QZPersonelDetailInfoItem> item_;
  std::weak_ptr<QZUrlNavigator> urlNavigator_;
  std::shared_ptr<os::ui::Label> titleLabel_, valueLabel_, subTitleLabel_;
  std::shared_ptr<os::ui::ImageView> endLine_;
  double subTitleHeightConstraint_ = 0;
  double contraintEndLineHight_ = 0.5;
  double endLineWidth_ = -1;
};
