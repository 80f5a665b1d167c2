#pragma once
// The manual verification form: when automatic identification fails the courier gives his name,
// picks his company and his outlet and uploads a screenshot of his company's system, each on a row
// that opens a page of its own; submit uploads the screenshot to the object store and sends the
// record. On success the screenshot file is deleted and the form leaves for the identification page: popped
// when it is on screen, taken from beneath a page opened over it meanwhile (its loading indicator lasts
// 20 s, and a slow answer may come after the courier has opened a row's page), which stays.
// Refused for want of a bound mobile, the form opens the mobile binding page over itself; once bound,
// the same record goes again. A preset name is sent as it was judged: trimmed.
//
// The submission is kept by the one keeper (QZCActionKeeper, kind DWKManualVerificationKind) from before
// it is sent. Left unanswered (a time-out, a lost connection), or answered "already under review" (2101),
// it is held and settled by the account's verification status: under review, the form leaves for the
// page that shows the review; not made, the courier is told once (by this form or the identification
// page, whichever he sees first) and may submit again. While it is held, the submit button reads
// "确认中" and a line above it says so; a tap reads the status, and nothing is uploaded or sent.
//
// Also the form's row record DWKAuthenticateModel, its cell DWKManualAuthenticateTableViewCell and
// the name page DWKManualAuthenticateInputNameViewController.
//
// Main thread only. The row pages and the answers hold the form weakly: an answer for a form that is
// gone is dropped. The upload's answer comes from the object store's worker and is taken up on the
// main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/Keeper/QZCActionWatch.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "os/ui/TableViewCell.h"
#include "os/ui/TextField.h"
#include "shell/Business/Auth/DWKAuthenticateManager.h"
#include "shell/Business/Auth/DWKAuthenticationTrellisModel.h"
#include "shell/Business/Auth/DWKCompanyChooseModel.h"
#include "shell/UI/Base/DWKViewController.h"

// One row of the form.
class DWKAuthenticateModel : public os::Object {
 public:
  static std::shared_ptr<DWKAuthenticateModel> modelWithTitle(const std::optional<std::string>& title,
                                                              const std::optional<std::string>& detail,
                                                              bool showIndicator,
                                                              std::function<void()> selectActionBlock);
  std::optional<std::string> title;
  std::optional<std::string> detail;
  bool showIndicator = false;
  std::function<void()> selectActionBlock;
};

class DWKManualAuthenticateTableViewCell : public os::ui::TableViewCell {
 public:
  DWKManualAuthenticateTableViewCell(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier);
  void configCellWithModel(const DWKAuthenticateModel& model);
  std::shared_ptr<os::ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<os::ui::Label> detailLabel() const { return detailLabel_; }
  std::shared_ptr<os::ui::ImageView> indicatorView() const { return indicatorView_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::Label> titleLabel_, detailLabel_;
  std::shared_ptr<os::ui::ImageView> indicatorView_;
};

// The name page: a field of at most 20 characters typed; "完成" saves the trimmed name.
class DWKManualAuthenticateInputNameViewController : public DWKViewController, public os::ui::TextFieldDelegate {
 public:
  explicit DWKManualAuthenticateInputNameViewController(const std::optional<std::string>& name = std::nullopt);

  const std::optional<std::string>& name() const { return name_; }
  void setCompletionBlock(std::function<void(const std::string&)> block) { completionBlock_ = std::move(block); }
  std::shared_ptr<os::ui::TextField> nameTextField() const { return nameTextField_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void save();
  bool textFieldShouldChangeCharactersInRange(os::ui::TextField& f, os::ui::TextRange range,
                                              const std::string& replacement) override;
  std::string className() const override { return "DWKManualAuthenticateInputNameViewController"; }

 private:
  std::optional<std::string> name_;
  std::function<void(const std::string&)> completionBlock_;
  std::shared_ptr<os::ui::TextField> nameTextField_;
};

class DWKManualAuthenticateViewController : public DWKViewController,
                                            public os::ui::TableViewDataSource,
                                            public os::ui::TableViewDelegate {
 public:
  DWKManualAuthenticateViewController();
  ~DWKManualAuthenticateViewController() override;

  // Preset by the opener: while set, not blank and at most 20 characters, the name row is fixed.
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  const std::optional<std::string>& postmanName() const { return postmanName_; }
  const std::optional<std::string>& companyName() const { return companyName_; }
  const std::optional<std::string>& partnerCode() const { return partnerCode_; }
  const std::optional<std::string>& workStation() const { return workStation_; }
  const std::optional<std::string>& imagePath() const { return imagePath_; }
  // The record being filled (made empty on first use).
  std::shared_ptr<DWKAuthenticationTrellisModel> selectModel();
  std::shared_ptr<DWKAuthenticateManager> authManager() const { return authManager_; }
  const std::vector<std::shared_ptr<DWKAuthenticateModel>>& dataSource() const { return dataSource_; }
  std::shared_ptr<os::ui::TableView> infoTableView();
  std::shared_ptr<os::ui::Button> submitButton();
  // The line above the submit button, shown while a submission of the account is held.
  std::shared_ptr<os::ui::Label> confirmingLabel();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void leftButtonClicked(os::ui::Control* sender) override;
  std::string className() const override { return "DWKManualAuthenticateViewController"; }

  void tidyDataSource();
  void judgeSubmitButton();
  void submitAction();

  // The results of the row pages.
  void nameChosen(const std::string& name);
  void companyChosen(const std::shared_ptr<DWKCompanyChooseModel>& company);
  // The outlet page's result: the outlet's name (picked or typed) and its district's code.
  void netBranchChosen(const std::optional<std::string>& facilityName, const std::optional<std::string>& districtCode);
  void screenshotChosen(const std::string& path);

  // Table.
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForFooterInSection(os::ui::TableView& t, long section) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;

 private:
  void openNamePage();
  // A preset name that is not blank and not longer than 20 characters: it fixes the name row.
  bool presetNameAccepted() const;
  void openCompanyPage();
  void openNetBranchSelectPage();
  void openScreenshotPage();
  void manualAuthenticateIMP(const std::shared_ptr<DWKAuthenticationTrellisModel>& record);
  // Sends the record again, once the mobile the server asked for is bound.
  void resubmit(const std::shared_ptr<DWKAuthenticationTrellisModel>& record);
  void uploadFinished(bool success, const std::optional<std::string>& message);
  // A submission of the account is held by the keeper (sent, its outcome not known yet).
  bool isSubmissionUnconfirmed() const;
  // Reads the outcome of the submission being confirmed; the courier waits for it.
  void confirmSubmission();
  // The keeper's change of the kind, as the form's watch gives it.
  void submissionChanged(const QZCActionWatch::Change& change);
  // Stored and under review: the form leaves (once).
  void submissionStored();
  void removeScreenshot();
  std::weak_ptr<DWKManualAuthenticateViewController> weakSelf();

  std::optional<std::string> name_, postmanName_, companyName_, partnerCode_, workStation_, imagePath_;
  std::shared_ptr<DWKAuthenticationTrellisModel> selectModel_;
  std::shared_ptr<DWKAuthenticateManager> authManager_;
  std::vector<std::shared_ptr<DWKAuthenticateModel>> dataSource_;
  std::shared_ptr<os::ui::TableView> infoTableView_;
  std::shared_ptr<os::ui::Button> submitButton_;
  std::shared_ptr<os::ui::Label> confirmingLabel_;
  bool waitingForConfirmation_ = false;  // the courier waits for a read of the submission's outcome
  bool leaving_ = false;                 // the submission is stored: the form has left
  // The submission as the form shows it; an outcome nobody told yet is said once the courier sees it.
  QZCActionWatch watch_{{kDWKManualVerificationKind}};
};
