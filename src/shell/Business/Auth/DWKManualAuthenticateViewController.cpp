#include "shell/Business/Auth/DWKManualAuthenticateViewController.h"

#include "shell/Business/Auth/NetPointSelect/DWKNetBranchSelectViewController.h"

#include <filesystem>

#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/Business/Auth/DWKCompanyChooseViewController.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "shell/Business/Auth/DWKUploadImageViewController.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/Utils/Category/DWKColorCategory.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "shell/Utils/Category/DWKStringCategory.h"
#include "base/QZLocalizedText.h"

namespace {

constexpr const char* kManualPageName = "Page_Crowdsource_Artificial";
constexpr const char* kManualCellIdentifier = "DWKManualAuthenticateTableViewCell";
constexpr double kSubmitHUDSeconds = 20;
constexpr std::size_t kMaxNameCharacters = 20;

using qz::text;
bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

double manualScreenWidth() { return os::ui::Screen::main().bounds.size.width; }
double manualScreenHeight() { return os::ui::Screen::main().bounds.size.height; }

std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// ---- DWKAuthenticateModel ----

std::shared_ptr<DWKAuthenticateModel> DWKAuthenticateModel::modelWithTitle(const std::optional<std::string>& title,
                                                                           const std::optional<std::string>& detail,
                                                                           bool showIndicator,
                                                                           std::function<void()> selectActionBlock) {
  auto model = std::make_shared<DWKAuthenticateModel>();
  model->title = title;
  model->detail = detail;
  model->showIndicator = showIndicator;
  model->selectActionBlock = std::move(selectActionBlock);
  return model;
}

// ---- DWKManualAuthenticateTableViewCell ----

DWKManualAuthenticateTableViewCell::DWKManualAuthenticateTableViewCell(os::ui::TableViewCellStyle style,
                                                                       const std::string& reuseIdentifier)
    : os::ui::TableViewCell(style, reuseIdentifier) {
  setBackgroundColor(os::ui::Color::white());
  titleLabel_ = std::make_shared<os::ui::Label>();
  titleLabel_->setFont(os::ui::Font::systemFont(16));
  titleLabel_->setTextColor(dwk_colorWithRGB(0x333333));
  detailLabel_ = std::make_shared<os::ui::Label>();
  detailLabel_->setFont(os::ui::Font::systemFont(16));
  detailLabel_->setTextColor(dwk_colorWithRGB(0x8A9299));
  detailLabel_->setTextAlignment(os::ui::TextAlignment::right);
  indicatorView_ = std::make_shared<os::ui::ImageView>(os::ui::Image::named("manual_authenticate_arrow_icon"));
  contentView()->addSubview(titleLabel_);
  contentView()->addSubview(detailLabel_);
  contentView()->addSubview(indicatorView_);
}

void DWKManualAuthenticateTableViewCell::configCellWithModel(const DWKAuthenticateModel& model) {
  titleLabel_->setText(model.title.value_or(""));
  detailLabel_->setText(model.detail.value_or(""));
  indicatorView_->setHidden(!model.showIndicator);
}

void DWKManualAuthenticateTableViewCell::layoutSubviews() {
  os::ui::TableViewCell::layoutSubviews();
  const double h = contentView()->bounds().size.height, w = manualScreenWidth();
  titleLabel_->setFrame({16, (h - 20) / 2, 100, 20});
  const double detailX = titleLabel_->frame().maxX();
  detailLabel_->setFrame({detailX, (h - 20) / 2, std::max(0.0, w - 43 - detailX), 20});
  indicatorView_->setFrame({w - 15 - 17, (h - 17) / 2, 17, 17});
}

// ---- DWKManualAuthenticateInputNameViewController ----

DWKManualAuthenticateInputNameViewController::DWKManualAuthenticateInputNameViewController(
    const std::optional<std::string>& name)
    : name_(name) {}

void DWKManualAuthenticateInputNameViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(std::string("输入姓名"));
  view()->setBackgroundColor(dwk_colorWithRGB(0xEFEFF4));
  std::weak_ptr<DWKManualAuthenticateInputNameViewController> weak =
      shared_from_this_as<DWKManualAuthenticateInputNameViewController>();
  navigationItem()->setRightBarButtonItem(DWKNavigationController::barButtonItemWithTitle(
      std::string("完成"), this, [weak](os::ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->save();
      }));
  nameTextField_ = std::make_shared<os::ui::TextField>(os::ui::Rect{0, 10, manualScreenWidth(), 48});
  nameTextField_->setBackgroundColor(os::ui::Color::white());
  nameTextField_->setTextColor(dwk_colorWithRGB(0x001A33));
  nameTextField_->setFont(os::ui::Font::systemFont(15));
  nameTextField_->setLeftView(std::make_shared<os::ui::View>(os::ui::Rect{0, 0, 10, 48}));
  nameTextField_->setLeftViewMode(os::ui::TextFieldViewMode::always);
  nameTextField_->setRightView(std::make_shared<os::ui::View>(os::ui::Rect{0, 0, 10, 48}));
  nameTextField_->setRightViewMode(os::ui::TextFieldViewMode::unlessEditing);
  nameTextField_->setPlaceholder(std::string("20个字以内"));
  nameTextField_->setClearButtonMode(os::ui::TextFieldViewMode::whileEditing);
  nameTextField_->setText(name_.value_or(""));
  nameTextField_->setDelegate(std::static_pointer_cast<os::ui::TextFieldDelegate>(
      shared_from_this_as<DWKManualAuthenticateInputNameViewController>()));
  view()->addSubview(nameTextField_);
}

void DWKManualAuthenticateInputNameViewController::viewDidAppear(bool animated) {
  DWKViewController::viewDidAppear(animated);
  nameTextField_->becomeFirstResponder();
}

bool DWKManualAuthenticateInputNameViewController::textFieldShouldChangeCharactersInRange(
    os::ui::TextField& f, os::ui::TextRange, const std::string& replacement) {
  // Deleting is always allowed; typing stops at 20 characters (a paste into a shorter text is whole).
  return replacement.empty() || characters(f.text()) < kMaxNameCharacters;
}

void DWKManualAuthenticateInputNameViewController::save() {
  nameTextField_->resignFirstResponder();
  std::string trimmed = dwk_trim(nameTextField_->text());
  if (trimmed.empty()) {
    dwk_postError(*view(), std::string("姓名不能为空"));
    return;
  }
  // Typing stops at 20 characters, but a paste or a start value may hold more: the service refuses those.
  if (characters(trimmed) > kMaxNameCharacters) {
    dwk_postError(*view(), std::string("姓名不能超过20个字"));
    return;
  }
  if (completionBlock_) completionBlock_(trimmed);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// ---- DWKManualAuthenticateViewController ----

DWKManualAuthenticateViewController::DWKManualAuthenticateViewController() = default;

DWKManualAuthenticateViewController::~DWKManualAuthenticateViewController() {
  if (infoTableView_) {
    infoTableView_->setDataSource({});
    infoTableView_->setDelegate({});
  }
  // A screenshot never submitted shows personal data: it does not outlive the form.
  removeScreenshot();
}

std::weak_ptr<DWKManualAuthenticateViewController> DWKManualAuthenticateViewController::weakSelf() {
  return shared_from_this_as<DWKManualAuthenticateViewController>();
}

std::shared_ptr<DWKAuthenticationTrellisModel> DWKManualAuthenticateViewController::selectModel() {
  if (!selectModel_) selectModel_ = std::make_shared<DWKAuthenticationTrellisModel>();
  return selectModel_;
}

std::shared_ptr<os::ui::TableView> DWKManualAuthenticateViewController::infoTableView() {
  if (!infoTableView_) {
    double bottom = submitButton()->frame().origin.y - 10;
    infoTableView_ = std::make_shared<os::ui::TableView>(os::ui::Rect{0, 0, manualScreenWidth(), bottom},
                                                         os::ui::TableViewStyle::grouped);
    infoTableView_->setRowHeight(50);
    infoTableView_->setBackgroundColor(os::ui::Color::clear());
    infoTableView_->registerCellFactory(kManualCellIdentifier, [](const std::string& id) {
      return std::make_shared<DWKManualAuthenticateTableViewCell>(os::ui::TableViewCellStyle::defaultStyle, id);
    });
    auto self = shared_from_this_as<DWKManualAuthenticateViewController>();
    infoTableView_->setDataSource(std::static_pointer_cast<os::ui::TableViewDataSource>(self));
    infoTableView_->setDelegate(std::static_pointer_cast<os::ui::TableViewDelegate>(self));
  }
  return infoTableView_;
}

std::shared_ptr<os::ui::Button> DWKManualAuthenticateViewController::submitButton() {
  if (!submitButton_) {
    const double navigationHeight = DWKNavigationController::dwk_navigationHeight();
    const double bottom = manualScreenHeight() - navigationHeight - 18;
    submitButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{15, bottom - 42, manualScreenWidth() - 30, 42});
    submitButton_->setBackgroundImage(os::ui::Image::withColor(dwk_colorWithRGB(0x0587FF)), os::ui::ControlState::normal);
    submitButton_->setBackgroundImage(os::ui::Image::withColor(dwk_colorWithRGB(0x1E70C3)),
                                      os::ui::ControlState::highlighted);
    submitButton_->setBackgroundImage(os::ui::Image::withColor(dwk_colorWithRGB(0x0587FF, 0.4)),
                                      os::ui::ControlState::disabled);
    submitButton_->setTitle(std::string("提交"), os::ui::ControlState::normal);
    submitButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
    submitButton_->titleLabel()->setFont(os::ui::Font::systemFont(20));
    submitButton_->layer().setCornerRadius(4);
    submitButton_->setClipsToBounds(true);
    submitButton_->setEnabled(false);
    auto weak = weakSelf();
    submitButton_->addTarget(
        this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->submitAction(); },
        os::ui::ControlEvent::touchUpInside);
  }
  return submitButton_;
}

void DWKManualAuthenticateViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(std::string("身份认证"));
  view()->setBackgroundColor(dwk_colorWithRGB(0xF2F2F2));
  authManager_ = std::make_shared<DWKAuthenticateManager>();
  // Screenshots left by a form that ended without submitting (a crash, a killed app) go now.
  DWKUploadImageViewController::removeStaleScreenshots();
  view()->addSubview(submitButton());
  view()->addSubview(infoTableView());
  view()->addSubview(confirmingLabel());
  tidyDataSource();
  DWKAuthRegisterActionKinds();
  watch_.onChange([this](const QZCActionWatch::Change& change) { submissionChanged(change); });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& told : outcomes) dwk_postError(*view(), told.message);
  });
  // A held submission's words, on the form's HUD: said by the watch when the read the courier waits for
  // comes back with it still held.
  watch_.sayHoldsWith([this](const std::string& message) { dwk_postMessage(*view(), message); });
  judgeSubmitButton();
  // A submission of the account is being confirmed: it is read, and nothing goes again meanwhile.
  QZCActionWatch::readNow(kDWKManualVerificationKind, "");
  // An outcome nobody has told yet (settled with no verification page in sight, before a relaunch too).
  watch_.setPage(shared_from_this_as<DWKManualAuthenticateViewController>());
}

std::shared_ptr<os::ui::Label> DWKManualAuthenticateViewController::confirmingLabel() {
  if (!confirmingLabel_) {
    const os::ui::Rect button = submitButton()->frame();
    confirmingLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{button.origin.x, button.origin.y - 32, button.size.width, 22});
    confirmingLabel_->setFont(os::ui::Font::systemFont(14));
    confirmingLabel_->setTextColor(dwk_colorWithRGB(0xFF8A00));
    confirmingLabel_->setTextAlignment(os::ui::TextAlignment::center);
    confirmingLabel_->setText(std::string(kDWKVerificationConfirmingLine));
    confirmingLabel_->setHidden(true);
  }
  return confirmingLabel_;
}

bool DWKManualAuthenticateViewController::isSubmissionUnconfirmed() const {
  return QZCActionWatch::stopsSending(kDWKManualVerificationKind, "");
}

void DWKManualAuthenticateViewController::submissionChanged(const QZCActionWatch::Change& change) {
  judgeSubmitButton();
  if (change.settled()) {
    if (change.outcome == QZCActionKeeper::kDoneOutcome) {
      submissionStored();
      return;
    }
    if (waitingForConfirmation_) dwk_cleanUp(*view(), true);
    waitingForConfirmation_ = false;
    // Not made: said once, by whichever verification page the courier sees first (the watch's rule).
    return;
  }
  // A read that came back without settling it, while the courier waits for it.
  if (change.state == "held" && waitingForConfirmation_ && !change.reading) {
    waitingForConfirmation_ = false;
    // Still held: the watch says its words once the loading has gone; not made yet: nothing to say,
    // "提交" is offered again.
    dwk_cleanUp(*view(), true);
  }
}

void DWKManualAuthenticateViewController::submissionStored() {
  if (leaving_) return;
  leaving_ = true;
  waitingForConfirmation_ = false;
  // Stored and under review: the screenshot has done its work, and the form gives way to the page that
  // shows the review. Only the form leaves: a page over it stays where it is.
  dwk_cleanUp(*view(), true);
  removeScreenshot();
  leavePage(false);
}

void DWKManualAuthenticateViewController::viewWillAppear(bool animated) {
  DWKViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kManualPageName);
}

void DWKManualAuthenticateViewController::leftButtonClicked(os::ui::Control* sender) {
  removeScreenshot();
  DWKViewController::leftButtonClicked(sender);
}

void DWKManualAuthenticateViewController::tidyDataSource() {
  // A preset name fixes the row; an empty one (a payment account without a real name) is no preset,
  // and the courier types his name. Neither is one the service would refuse (blank, or longer than the
  // name page takes): the courier corrects it on the name page.
  // The fixed name is sent as it was judged: trimmed.
  const bool nameFixed = presetNameAccepted();
  if (nameFixed) postmanName_ = dwk_trim(*name_);
  auto weak = weakSelf();
  dataSource_.clear();
  dataSource_.push_back(DWKAuthenticateModel::modelWithTitle(
      std::string("姓名"), present(postmanName_) ? *postmanName_ : std::string("请输入姓名"), !nameFixed,
      nameFixed ? std::function<void()>() : [weak] {
        if (auto self = weak.lock()) self->openNamePage();
      }));
  dataSource_.push_back(DWKAuthenticateModel::modelWithTitle(
      std::string("公司"), present(companyName_) ? *companyName_ : std::string("请选择所属公司"), true, [weak] {
        if (auto self = weak.lock()) self->openCompanyPage();
      }));
  dataSource_.push_back(DWKAuthenticateModel::modelWithTitle(
      std::string("网点"), present(workStation_) ? *workStation_ : std::string("请选择所属网点"), true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (present(self->partnerCode_)) {
          QZSkein::eventHit(std::string(kManualPageName), std::string("selectSpot"));
          self->openNetBranchSelectPage();
        } else {
          dwk_postError(*self->view(), std::string("请先选择快递公司"));
        }
      }));
  dataSource_.push_back(DWKAuthenticateModel::modelWithTitle(
      std::string("公司系统截图"), present(imagePath_) ? std::string("已上传") : std::string("请上传截图"), true, [weak] {
        if (auto self = weak.lock()) self->openScreenshotPage();
      }));
  infoTableView()->reloadData();
}

void DWKManualAuthenticateViewController::judgeSubmitButton() {
  // While a submission is being confirmed the button reads its outcome: it sends nothing. While it is
  // out, its answer settles it: nothing to tap.
  // One a read showed not made is ready to be submitted again: the form is the courier's.
  auto held = QZCActionWatch::kept(kDWKManualVerificationKind, "");
  if (held && held->notMadeYet) held.reset();
  submitButton()->setTitle(held ? QZCActionWatch::words(held->kind, *held).title : std::string("提交"),
                           os::ui::ControlState::normal);
  submitButton()->setEnabled(held ? !held->inFlight
                                  : present(imagePath_) && present(companyName_) && present(postmanName_) &&
                                        present(workStation_));
  confirmingLabel()->setHidden(!held);
}

void DWKManualAuthenticateViewController::nameChosen(const std::string& name) {
  postmanName_ = name;
  selectModel()->name = name;
  judgeSubmitButton();
  tidyDataSource();
}

void DWKManualAuthenticateViewController::companyChosen(const std::shared_ptr<DWKCompanyChooseModel>& company) {
  if (!company) return;
  // The outlet stays as it was: another company does not clear it.
  companyName_ = company->cpName;
  partnerCode_ = company->partnerCode;
  selectModel()->cpCode = company->cpCode;
  selectModel()->cpName = company->cpName;
  judgeSubmitButton();
  tidyDataSource();
}

void DWKManualAuthenticateViewController::netBranchChosen(const std::optional<std::string>& facilityName,
                                                          const std::optional<std::string>& districtCode) {
  workStation_ = facilityName;
  selectModel()->facilityName = facilityName;
  selectModel()->addressId = districtCode;
  judgeSubmitButton();
  tidyDataSource();
}

void DWKManualAuthenticateViewController::screenshotChosen(const std::string& path) {
  // A replaced screenshot goes at once.
  if (present(imagePath_) && *imagePath_ != path) removeScreenshot();
  imagePath_ = path;
  judgeSubmitButton();
  tidyDataSource();
}

void DWKManualAuthenticateViewController::removeScreenshot() {
  if (!present(imagePath_)) return;
  std::error_code ec;
  std::filesystem::remove(*imagePath_, ec);  // a failure to delete is ignored
  imagePath_ = std::string();
}

bool DWKManualAuthenticateViewController::presetNameAccepted() const {
  if (!name_) return false;
  std::string trimmed = dwk_trim(*name_);
  return !trimmed.empty() && characters(trimmed) <= kMaxNameCharacters;
}

void DWKManualAuthenticateViewController::openNamePage() {
  // The name so far; before one, a preset the service would refuse, to be corrected.
  std::optional<std::string> start = postmanName_;
  if (!present(start) && name_ && !dwk_trim(*name_).empty()) start = dwk_trim(*name_);
  auto page = std::make_shared<DWKManualAuthenticateInputNameViewController>(start);
  auto weak = weakSelf();
  page->setCompletionBlock([weak](const std::string& name) {
    if (auto self = weak.lock()) self->nameChosen(name);
  });
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void DWKManualAuthenticateViewController::openCompanyPage() {
  QZSkein::eventHit(std::string(kManualPageName), std::string("company"));
  auto page = std::make_shared<DWKCompanyChooseViewController>();
  auto weak = weakSelf();
  page->setCompletionBlock([weak](const std::shared_ptr<DWKCompanyChooseModel>& company) {
    if (auto self = weak.lock()) self->companyChosen(company);
  });
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void DWKManualAuthenticateViewController::openNetBranchSelectPage() {
  auto page = std::make_shared<DWKNetBranchSelectViewController>();
  page->setPartnerCode(partnerCode_);
  auto weak = weakSelf();
  page->setCompletionBlock([weak](const std::string& name, const std::optional<std::string>& districtCode) {
    if (auto self = weak.lock()) self->netBranchChosen(name, districtCode);
  });
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void DWKManualAuthenticateViewController::openScreenshotPage() {
  auto page = std::make_shared<DWKUploadImageViewController>();
  auto weak = weakSelf();
  page->setCompletionBlock([weak](const std::string& path) {
    if (auto self = weak.lock()) self->screenshotChosen(path);
  });
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void DWKManualAuthenticateViewController::confirmSubmission() {
  waitingForConfirmation_ = true;
  dwk_postLoading(*view(), text("common.loading"), kSubmitHUDSeconds);
  watch_.readAndWait(kDWKManualVerificationKind, "", nullptr);
}

void DWKManualAuthenticateViewController::submitAction() {
  // The outcome of the last submission is not known yet: it is read, and nothing is uploaded or sent.
  if (isSubmissionUnconfirmed()) return confirmSubmission();
  if (!present(imagePath_)) {
    dwk_postError(*view(), std::string("请上传截图"));
    return;
  }
  QZSkein::eventHit(std::string(kManualPageName), std::string("uploadPic"));
  dwk_postLoading(*view(), text("common.loading"), kSubmitHUDSeconds);
  submitButton()->setEnabled(false);  // one submission at a time
  auto weak = weakSelf();
  authManager_->uploadHeadImage(*imagePath_, [weak](bool success, const std::optional<std::string>& message) {
    // The store answers on its worker: the form reacts on the main queue, if it still exists.
    os::RunLoop::main().async([weak, success, message] {
      if (auto self = weak.lock()) self->uploadFinished(success, message);
    });
  });
}

void DWKManualAuthenticateViewController::uploadFinished(bool success, const std::optional<std::string>& message) {
  if (!success) {
    dwk_cleanUp(*view(), true);
    dwk_postError(*view(), message);
    judgeSubmitButton();
    return;
  }
  auto record = selectModel();
  record->name = postmanName_;
  record->cpSystemPicUrl = std::filesystem::path(imagePath_.value_or("")).filename().string();
  os::Value account = DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey);
  if (account.is_number_integer()) {
    record->accountId = account.get<long long>();
  } else {
    record->accountId = std::nullopt;
  }
  manualAuthenticateIMP(record);
}

void DWKManualAuthenticateViewController::manualAuthenticateIMP(
    const std::shared_ptr<DWKAuthenticationTrellisModel>& record) {
  QZSkein::eventHit(std::string(kManualPageName), std::string("comfirm"));
  auto weak = weakSelf();
  // Kept before it goes: should no answer come, the account's status settles it, whatever page is shown
  // then, and nothing for it is sent meanwhile.
  auto begun = watch_.begin(kDWKManualVerificationKind, "", DWKManualVerificationKind::asked());
  switch (begun) {
    case QZCActionKeeper::Begin::send:
      break;
    case QZCActionKeeper::Begin::held:
      // One of his is being confirmed already (its read has started): nothing goes.
      waitingForConfirmation_ = true;
      watch_.waitForRead(kDWKManualVerificationKind, "", nullptr);
      judgeSubmitButton();
      return;
    case QZCActionKeeper::Begin::notStored:
      dwk_cleanUp(*view(), true);
      judgeSubmitButton();
      dwk_postError(*view(), std::string(kDWKVerificationNotKeptMessage));
      return;
  }
  authManager_->uploadAuthMessage(record->toCompanySelectModel(), [weak, record, ticket = begun.ticket](
                                                                     bool success, const os::Value&, const os::ErrorRef& error) {
    if (success) {
      QZCActionWatch::sent(ticket, nullptr);
      if (auto self = weak.lock()) self->submissionStored();
      return;
    }
    auto self = weak.lock();
    // His number went to another account: the form, still there, opens the mobile binding over itself, and
    // the same record goes again once he has bound one (its screenshot is uploaded already). The binding
    // is what he meets: no refusal is told. Back from it without binding, he may submit again.
    const bool binds = self && DWKBindMobileViewController::openForNoMobileBound(self, error, self->name_, [weak, record] {
      if (auto form = weak.lock()) form->resubmit(record);
    });
    // "Already under review" (a submission of his is stored: this one, carried out before, or another),
    // or no answer (the record may have been stored, or may still be): his status decides, read now.
    // Refused, or it never left the phone: nothing stored, and the words go to the keeper for his account
    // whatever became of the form: the first verification page he sees tells them (this form, while it
    // is there), once.
    const std::optional<std::string> words = binds ? std::nullopt : DWKError::message(error);
    auto fate = error ? QZCActionWatch::sent(ticket, error, words) : QZCActionWatch::sent(ticket, QZCActionKeeper::Fate::plainFailure);
    if (!self) return;
    if (fate == QZCActionKeeper::Fate::held) {
      self->waitingForConfirmation_ = true;  // the read's answer is told
      self->watch_.waitForRead(kDWKManualVerificationKind, "", nullptr);
      return;
    }
    dwk_cleanUp(*self->view(), true);
    self->judgeSubmitButton();
  });
}

void DWKManualAuthenticateViewController::resubmit(const std::shared_ptr<DWKAuthenticationTrellisModel>& record) {
  dwk_postLoading(*view(), text("common.loading"), kSubmitHUDSeconds);
  submitButton()->setEnabled(false);  // one submission at a time
  manualAuthenticateIMP(record);
}

long DWKManualAuthenticateViewController::tableViewNumberOfRowsInSection(os::ui::TableView&, long) {
  return static_cast<long>(dataSource_.size());
}

os::ui::TableViewCellRef DWKManualAuthenticateViewController::tableViewCellForRowAtIndexPath(
    os::ui::TableView& t, const os::ui::IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<DWKManualAuthenticateTableViewCell>(
      t.dequeueReusableCellWithIdentifier(kManualCellIdentifier, indexPath));
  auto row = static_cast<size_t>(indexPath.row);
  if (row < dataSource_.size()) cell->configCellWithModel(*dataSource_[row]);
  return cell;
}

std::optional<double> DWKManualAuthenticateViewController::tableViewHeightForRowAtIndexPath(os::ui::TableView&,
                                                                                          const os::ui::IndexPath&) {
  return 50.0;
}

std::optional<double> DWKManualAuthenticateViewController::tableViewHeightForHeaderInSection(os::ui::TableView&, long) {
  return 0.01;
}

std::optional<double> DWKManualAuthenticateViewController::tableViewHeightForFooterInSection(os::ui::TableView&, long) {
  return 380.0;
}

os::ui::ViewRef DWKManualAuthenticateViewController::tableViewViewForFooterInSection(os::ui::TableView&, long) {
  return std::make_shared<os::ui::View>(os::ui::Rect{0, 0, manualScreenWidth(), 380});
}

void DWKManualAuthenticateViewController::tableViewDidSelectRowAtIndexPath(os::ui::TableView& t,
                                                                         const os::ui::IndexPath& indexPath) {
  t.deselectRowAtIndexPath(indexPath, true);
  auto row = static_cast<size_t>(indexPath.row);
  if (row >= dataSource_.size()) return;
  auto action = dataSource_[row]->selectActionBlock;  // the action may rebuild the rows
  if (action) action();
}
