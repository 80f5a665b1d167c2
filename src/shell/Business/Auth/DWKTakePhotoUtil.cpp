/*
 * Takes or picks a photo through the system picker and holds the helpers around it: the remembered
 * flash mode, a full-size example picture and the permission checks. takePhotoWithType() stores
 * the caller's blocks, restores the flash mode and presents the picker; the delegate methods then
 * save the flash mode, dismiss the picker and call the matching block. The permission checks are
 * not called from there, so a caller who wants them runs them first.
 */
#include "shell/Business/Auth/DWKTakePhotoUtil.h"

#include "os/camera/Camera.h"
#include "os/foundation/Bundle.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/Utils/Category/DWKDeviceCategory.h"
#include "base/QZLocalizedText.h"

namespace {
using qz::text;
// Keeps the flash functions away from album pickers, so choosing a picture from the album neither
// sets a flash mode nor overwrites the remembered one.
bool onCamera(const os::camera::ImagePickerController& picker) {
  return picker.sourceType() == os::camera::ImagePickerSourceType::camera;
}
}  // namespace

// ---- Flash mode ----

void DWKImagePickerFlash::cacheObject(const os::Value& object, const std::string& cacheKey) {
  DWKUserDefaults::setUserDefaulstWithKey(cacheKey, object);
}

os::Value DWKImagePickerFlash::getCacheObjectForKey(const std::string& cacheKey) {
  return DWKUserDefaults::userDefaultsValueForKey(cacheKey);
}

void DWKImagePickerFlash::setLastFlashMode(os::camera::ImagePickerController& picker) {
  if (!onCamera(picker)) return;
  os::Value stored = getCacheObjectForKey(kLastFlashModeKey);
  long long mode = stored.is_number_integer() ? stored.get<long long>() : 0;
  // Stored values are -1 for off, 1 for on and 0 for the rest, as saveLastFlashMode() writes them.
  // Anything else, say 5 or a text, falls back to 0 before the cast.
  if (mode != -1 && mode != 0 && mode != 1) mode = 0;
  picker.setCameraFlashMode(static_cast<os::camera::ImagePickerCameraFlashMode>(mode));
}

void DWKImagePickerFlash::saveLastFlashMode(const os::camera::ImagePickerController& picker) {
  if (!onCamera(picker)) return;
  long long mode = 0;
  // The mode is read from the video device, not from the picker, which serves only for the source
  // check. Without a device or a flash, 0 is stored.
  if (auto* device = os::camera::defaultVideoDevice(); device && device->hasFlash()) {
    if (device->flashMode() == os::camera::FlashMode::on) mode = 1;
    if (device->flashMode() == os::camera::FlashMode::off) mode = -1;
  }
  cacheObject(mode, kLastFlashModeKey);
}

// ---- DWKTakePhotoUtil ----

std::shared_ptr<DWKTakePhotoUtil> DWKTakePhotoUtil::sharedInstance() {
  static auto instance = std::make_shared<DWKTakePhotoUtil>();
  return instance;
}

std::shared_ptr<DWKImagePickerViewController> DWKTakePhotoUtil::takePhotoWithType(
    os::camera::ImagePickerSourceType type, bool needEdit, bool, const os::ui::ViewControllerRef& presentingController,
    SuccessBlock successBlock, CancelBlock cancelBlock) {
  // Tested before the blocks are stored, so a call for an unavailable source returns null and
  // leaves an earlier call's blocks in place.
  if (!os::camera::ImagePickerController::isSourceTypeAvailable(type)) return nullptr;
  // One pair of blocks is held at a time; a later call replaces both.
  successBlock_ = std::move(successBlock);
  cancelBlock_ = std::move(cancelBlock);
  auto picker = std::make_shared<DWKImagePickerViewController>();
  picker->setSourceType(type);
  // Has to follow setSourceType(), because setLastFlashMode() looks at the picker's source and
  // skips any that is not the camera.
  if (type == os::camera::ImagePickerSourceType::camera) DWKImagePickerFlash::setLastFlashMode(*picker);
  // Answers go to the shared instance, while the blocks are stored on the object called. Call this
  // method through sharedInstance() so that the two are the same.
  picker->setDelegate(sharedInstance());
  picker->setAllowsEditing(needEdit);
  // Without a presenting controller the picker is returned unpresented, for the caller to show.
  if (presentingController) presentingController->presentViewController(picker, true);
  return picker;
}

void DWKTakePhotoUtil::imagePickerControllerDidFinishPickingMedia(os::camera::ImagePickerController& picker,
                                                                 const os::camera::PickedMedia& info) {
  DWKImagePickerFlash::saveLastFlashMode(picker);
  picker.dismissViewControllerAnimated(true);
  if (successBlock_) {
    // The block also runs for media that is not an image, with a null picture, so callers must
    // handle null.
    successBlock_(info.mediaType == os::camera::kImagePickerMediaTypeImage ? info.originalImage : nullptr);
  }
}

void DWKTakePhotoUtil::imagePickerControllerDidCancel(os::camera::ImagePickerController& picker) {
  DWKImagePickerFlash::saveLastFlashMode(picker);
  picker.dismissViewControllerAnimated(true);
  if (cancelBlock_) cancelBlock_();
}

// ---- DWKShowExampleView ----

DWKShowExampleView::DWKShowExampleView(const os::ui::Rect& frame, os::ui::ImageRef picture) : os::ui::View(frame) {
  setBackgroundColor(os::ui::Color::black().withAlpha(0.8));
  imageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect{0, 0, frame.size.width, frame.size.height});
  imageView_->setImage(std::move(picture));
  imageView_->setContentMode(os::ui::ContentMode::scaleAspectFit);
  imageView_->setClipsToBounds(true);
  // Lets a touch on the picture reach this view, whose touchesBegan() closes it.
  imageView_->setUserInteractionEnabled(false);
  // The picture joins the view when it is shown: a view has no owner yet while it is being made.
}

void DWKShowExampleView::showInView(const std::shared_ptr<os::ui::View>& view) {
  if (!view) return;
  // The picture is added on the first showing only; it stays a subview when the view is removed
  // and shown again.
  if (!imageView_->superview()) addSubview(imageView_);
  view->addSubview(shared_from_this_as<DWKShowExampleView>());
}

void DWKShowExampleView::touchesBegan(const os::ui::TouchSet&) { removeFromSuperview(); }

// ---- DWKDevicePermissionManager ----

bool DWKDevicePermissionManager::checkCameraPermissionWithRemind(bool remind) {
  auto status = os::camera::authorizationStatus();
  // Undecided counts as allowed, since the user has not refused anything yet; the settings hint is
  // kept for the remaining statuses.
  if (status == os::camera::AuthorizationStatus::authorized || status == os::camera::AuthorizationStatus::notDetermined) {
    return true;
  }
  if (remind) showPermissionAlertWithHint(text("device.permission.camera.hint"));
  return false;
}

bool DWKDevicePermissionManager::checkAlbumPermissionWithRemind(bool remind) {
  auto status = os::camera::photoLibraryAuthorizationStatus();
  // Same rule as for the camera: an undecided user passes without a hint.
  if (status == os::camera::PhotoAuthorizationStatus::authorized ||
      status == os::camera::PhotoAuthorizationStatus::notDetermined) {
    return true;
  }
  if (remind) showPermissionAlertWithHint(text("device.permission.album.hint"));
  return false;
}

void DWKDevicePermissionManager::showPermissionAlertWithHint(const std::optional<std::string>& hint) {
  if (!hint || hint->empty()) return;
  std::vector<std::string> others;
  // The system's settings address exists from major version 8 on; below that the alert has just
  // its closing button.
  const bool canOpenSettings = dwk_systemMajorVersion() >= 8;
  if (canOpenSettings) others.push_back(text("device.permission.go.setting"));
  auto alert = std::make_shared<os::ui::AlertView>(*hint, std::nullopt, std::weak_ptr<os::ui::AlertViewDelegate>(),
                                                   text("common.fine"), others);
  if (canOpenSettings) {
    alert->setTapBlock([](os::ui::AlertView& a, long index) {
      // The settings button is the one button besides cancel, so any other index means it was
      // tapped. The alert comes in as a parameter, which spares the block from capturing it and
      // forming a cycle.
      if (index != a.cancelButtonIndex()) os::ui::Application::sharedApplication().openURL(kOpenSettingsURL);
    });
  }
  alert->show();
}
