/*
 * Lets the user pick or photograph a picture, stores it as a file and passes the file's path on
 * through the completion block. The action sheet leads to a picker, the picker's answer to
 * saveImage(), and a successful save enables the confirm button. The page owns the file at
 * imagePath_ until confirmButtonClicked() hands it over; handedOver_ records that, and the
 * destructor deletes a file still owned. The completion block has to be set before confirming, or
 * the file is not handed over.
 */
#include "shell/Business/Auth/DWKUploadImageViewController.h"


#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Clock.h"
#include "os/security/Random.h"
#include "os/ui/AlertController.h"
#include "os/ui/Screen.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/Utils/Category/DWKColorCategory.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "os/foundation/Text.h"
#include "base/QZLocalizedText.h"
#include "ui/QZFonts.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPictureWidth = 326, kPictureHeight = 202;
constexpr double kJPEGQuality = 0.5;
constexpr const char* kSaveFailedMessage = "截图保存失败，请重试";

using qz::text;

using qz::regular;

// Accepts the forms screenshotFileName() can produce, such as "1765800000123-10009-1a2b3c4d.png",
// the same with "(null)" as the account, and a name without the random part. The two have to
// change together, or removeStaleScreenshots() no longer finds the files.
bool isScreenshotName(const std::string& name) {
  return os::text::matchesRegex(name, R"([0-9]+-([0-9]+|\(null\))(-[0-9a-f]+)?\.png)");
}

void removeFile(const std::optional<std::string>& path) {
  if (!path || path->empty()) return;
  // The error_code overload keeps a missing or locked file from throwing, which matters because
  // the destructor calls this.
  std::error_code ec;
  fs::remove(*path, ec);
}

}  // namespace

DWKUploadImageViewController::DWKUploadImageViewController() = default;

DWKUploadImageViewController::~DWKUploadImageViewController() {
  // Left without confirming: the picture is abandoned.
  if (!handedOver_) removeFile(imagePath_);
}

fs::path DWKUploadImageViewController::screenshotDirectory() { return os::AppHome::documentsDirectory(); }

std::string DWKUploadImageViewController::screenshotFileName() {
  auto ms = static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000);
  os::Value account = DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey);
  std::string accountText = account.is_null() ? std::string("(null)") : os::stringValue(account);
  // A random part: two pictures of one millisecond never overwrite each other.
  std::string random;
  // Each byte gives two hex digits, high half first: 0x3f adds "3f", so four bytes make eight
  // digits. Without random bytes the name ends after the account.
  if (auto bytes = os::security::randomBytes(4)) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char b : *bytes) {
      random += hex[b >> 4];
      random += hex[b & 15];
    }
  }
  return std::to_string(ms) + "-" + accountText + (random.empty() ? "" : "-" + random) + ".png";
}

// Goes by name alone and cannot tell an abandoned picture from one a form still wants, so call it
// only while no form holds a path. Other files in Documents stay.
void DWKUploadImageViewController::removeStaleScreenshots() {
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(screenshotDirectory(), ec)) {
    if (entry.is_regular_file(ec) && isScreenshotName(entry.path().filename().string())) {
      fs::remove(entry.path(), ec);
    }
  }
}

void DWKUploadImageViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(std::string("上传截图"));
  auto root = view();
  root->setBackgroundColor(dwk_colorWithRGB(0xF2F2F2));
  // The page lays out below the navigation bar.
  const double w = root->bounds().size.width;
  // The height comes from the screen less the navigation bar. With a 667 point screen and a 64
  // point bar, h is 603 and the button starts at 603 - 15 - 51 = 537.
  const double h = os::ui::Screen::main().bounds.size.height - DWKNavigationController::dwk_navigationHeight();

  descriptionLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{0, 0, w, 60});
  descriptionLabel_->setNumberOfLines(0);
  descriptionLabel_->setTextAlignment(os::ui::TextAlignment::center);
  descriptionLabel_->setFont(regular(15));
  descriptionLabel_->setText(text("auth.identification.upload.image"));
  root->addSubview(descriptionLabel_);

  confirmButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{15, h - 15 - 51, w - 30, 51});
  confirmButton_->setTitle(std::string("确定"), os::ui::ControlState::normal);
  confirmButton_->titleLabel()->setFont(regular(20));
  confirmButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
  confirmButton_->setBackgroundImage(os::ui::Image::withColor(dwk_colorWithRGB(0x0080FF)), os::ui::ControlState::normal);
  confirmButton_->setBackgroundImage(os::ui::Image::withColor(dwk_colorWithRGB(0x0080FF, 0.4)),
                                     os::ui::ControlState::disabled);
  confirmButton_->layer().setCornerRadius(4);
  confirmButton_->setClipsToBounds(true);
  // Stays disabled until saveImage() has stored a picture, so there is a path to hand over when it
  // is tapped.
  confirmButton_->setEnabled(false);
  // The page owns its controls and they keep these closures; a strong pointer here would be a
  // cycle, and the destructor that deletes the abandoned file would not run.
  std::weak_ptr<DWKUploadImageViewController> weak = shared_from_this_as<DWKUploadImageViewController>();
  confirmButton_->addTarget(
      this, [weak](os::ui::Control& c) { if (auto self = weak.lock()) self->confirmButtonClicked(&c); },
      os::ui::ControlEvent::touchUpInside);
  root->addSubview(confirmButton_);

  const double top = descriptionLabel_->frame().maxY() + 5;
  // The scroll area fills what is left between label and button, 15 points clear of the button:
  // with the button at 537 and top at 65, it is 537 - 15 - 65 = 457 high.
  scrollView_ = std::make_shared<os::ui::ScrollView>(os::ui::Rect{0, top, w, confirmButton_->frame().origin.y - 15 - top});
  scrollView_->setClipsToBounds(true);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  root->addSubview(scrollView_);
  const double x = (w - kPictureWidth) / 2;
  exampleImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect{x, 0, kPictureWidth, kPictureHeight});
  exampleImageView_->setImage(os::ui::Image::named("example"));
  exampleImageView_->setClipsToBounds(true);
  scrollView_->addSubview(exampleImageView_);
  takePhotoImageView_ = std::make_shared<os::ui::ImageView>(
      os::ui::Rect{x, exampleImageView_->frame().maxY() + 15, kPictureWidth, kPictureHeight});
  takePhotoImageView_->layer().setCornerRadius(4);
  takePhotoImageView_->setContentMode(os::ui::ContentMode::scaleAspectFit);
  takePhotoImageView_->setClipsToBounds(true);
  takePhotoImageView_->setImage(os::ui::Image::named("camera"));
  scrollView_->addSubview(takePhotoImageView_);
  // A control with the image view's frame, added after it and so lying above it, takes the taps
  // for the picture.
  pictureControl_ = std::make_shared<os::ui::Control>(takePhotoImageView_->frame());
  pictureControl_->addTarget(
      this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->getImageFromPicker(); },
      os::ui::ControlEvent::touchUpInside);
  scrollView_->addSubview(pictureControl_);
  // The content ends at the lower picture: 202 + 15 + 202 = 419 points.
  scrollView_->setContentSize({w, takePhotoImageView_->frame().maxY()});
}

void DWKUploadImageViewController::getImageFromPicker() {
  auto sheet = os::ui::AlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                                  os::ui::AlertControllerStyle::actionSheet);
  std::weak_ptr<DWKUploadImageViewController> weak = shared_from_this_as<DWKUploadImageViewController>();
  sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("从相册选择"), os::ui::AlertActionStyle::defaultStyle,
                                                        [weak](os::ui::AlertAction&) {
                                                          if (auto self = weak.lock()) self->LocalPhoto();
                                                        }));
  sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("拍照"), os::ui::AlertActionStyle::defaultStyle,
                                                        [weak](os::ui::AlertAction&) {
                                                          if (auto self = weak.lock()) self->takePhoto();
                                                        }));
  sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("取消"), os::ui::AlertActionStyle::cancel, nullptr));
  presentViewController(sheet, true);
}

void DWKUploadImageViewController::presentPicker(os::camera::ImagePickerSourceType type) {
  auto picker = std::make_shared<os::camera::ImagePickerController>();
  picker->setSourceType(type);
  // Editing has to stay on: the finish callback reads only editedImage and would store nothing
  // without it.
  picker->setAllowsEditing(true);
  picker->setDelegate(std::static_pointer_cast<os::camera::ImagePickerControllerDelegate>(
      shared_from_this_as<DWKUploadImageViewController>()));
  presentViewController(picker, true);
}

void DWKUploadImageViewController::LocalPhoto() { presentPicker(os::camera::ImagePickerSourceType::photoLibrary); }

void DWKUploadImageViewController::takePhoto() {
  // A picker is presented only on a device that has a camera; otherwise the tap has no effect.
  if (!os::camera::ImagePickerController::isSourceTypeAvailable(os::camera::ImagePickerSourceType::camera)) return;
  presentPicker(os::camera::ImagePickerSourceType::camera);
}

void DWKUploadImageViewController::imagePickerControllerDidFinishPickingMedia(os::camera::ImagePickerController& picker,
                                                                           const os::camera::PickedMedia& info) {
  // Media without an edited image leaves the stored file and the button as they were; the picker
  // is dismissed either way.
  if (info.editedImage) {
    takePhotoImageView_->setImage(info.editedImage);
    saveImage(info.editedImage, screenshotFileName());
  }
  picker.dismissViewControllerAnimated(true);
}

void DWKUploadImageViewController::imagePickerControllerDidCancel(os::camera::ImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

bool DWKUploadImageViewController::saveImage(const os::ui::ImageRef& image, const std::string& name) {
  std::string data = image ? image->jpegData(kJPEGQuality) : std::string();
  fs::path path = screenshotDirectory() / name;
  os::ErrorRef error;
  // The steps stop at the first failure: an image that gives no JPEG data creates neither folder
  // nor file.
  bool written = !data.empty() && os::AppHome::createDirectory(screenshotDirectory(), true, &error) &&
                 os::AppHome::writeFileAtomically(path, data, &error);
  if (!written) {
    QZLogError("saveImage failed: %@ error=%@", path.string(), error);
    dwk_postError(*view(), std::string(kSaveFailedMessage));
    return false;
  }
  // The picture it replaces goes.
  if (imagePath_ && *imagePath_ != path.string()) removeFile(imagePath_);
  imagePath_ = path.string();
  if (!confirmButton_->isEnabled()) confirmButton_->setEnabled(true);
  return true;
}

void DWKUploadImageViewController::confirmButtonClicked(os::ui::Control*) {
  if (imagePath_ && !imagePath_->empty() && completionBlock_) {
    // Set before the block runs, so the destructor leaves the file alone whatever the block does
    // with the page. From here on the receiver of the path answers for the file.
    handedOver_ = true;
    completionBlock_(*imagePath_);
  }
  // The page closes even when nothing was handed over; a stored file is then deleted with the
  // page.
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
