#pragma once
// Photo utilities of manual verification: a portrait-only image picker, the camera flash mode kept
// between pickers, a one-call photo taker, a full-screen example picture and the camera and album
// permission checks.
//
// Main thread only; the picker's answers and the blocks run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/camera/ImagePicker.h"
#include "os/foundation/Value.h"
#include "os/ui/ImageView.h"
#include "os/ui/View.h"
#include "os/ui/ViewController.h"

// The platform's image picker held upright: portrait only, no autorotation.
class DWKImagePickerViewController : public os::camera::ImagePickerController {
 public:
  bool shouldAutorotate() const override { return false; }
  bool supportsLandscape() const override { return false; }
  std::string className() const override { return "DWKImagePickerViewController"; }
};

// The picker's camera flash mode remembered in the standard user defaults under "lastFlashMode".
namespace DWKImagePickerFlash {
inline constexpr const char* kLastFlashModeKey = "lastFlashMode";
void cacheObject(const os::Value& object, const std::string& cacheKey);
os::Value getCacheObjectForKey(const std::string& cacheKey);
// Camera source only: the picker's flash mode becomes the stored one (automatic when none is stored).
void setLastFlashMode(os::camera::ImagePickerController& picker);
// Camera source only: stores the default camera's flash as the picker's mode: 1 on, -1 off, 0 when
// automatic or without a flash.
void saveLastFlashMode(const os::camera::ImagePickerController& picker);
}  // namespace DWKImagePickerFlash

class DWKTakePhotoUtil : public os::camera::ImagePickerControllerDelegate {
 public:
  using SuccessBlock = std::function<void(os::ui::ImageRef image)>;
  using CancelBlock = std::function<void()>;

  static std::shared_ptr<DWKTakePhotoUtil> sharedInstance();

  // Presents a picker on the source from the controller and returns it; nullptr (nothing shown, the
  // blocks not kept) when the device has no such source. The platform's picker is a navigation stack
  // of its own, so `needNavController` asks for nothing more. The success block gets the picture as
  // taken (not the edit), or nullptr for media that is not a picture.
  std::shared_ptr<DWKImagePickerViewController> takePhotoWithType(os::camera::ImagePickerSourceType type, bool needEdit,
                                                                  bool needNavController,
                                                                  const os::ui::ViewControllerRef& presentingController,
                                                                  SuccessBlock successBlock, CancelBlock cancelBlock);

  void imagePickerControllerDidFinishPickingMedia(os::camera::ImagePickerController& picker,
                                                  const os::camera::PickedMedia& info) override;
  void imagePickerControllerDidCancel(os::camera::ImagePickerController& picker) override;

 private:
  SuccessBlock successBlock_;
  CancelBlock cancelBlock_;
};

// A picture over a dimmed background; any touch on it takes it away.
class DWKShowExampleView : public os::ui::View {
 public:
  DWKShowExampleView(const os::ui::Rect& frame, os::ui::ImageRef picture);
  void showInView(const std::shared_ptr<os::ui::View>& view);
  std::shared_ptr<os::ui::ImageView> imageView() const { return imageView_; }
  void touchesBegan(const std::vector<os::ui::TouchRef>& touches) override;

 private:
  std::shared_ptr<os::ui::ImageView> imageView_;
};

class DWKDevicePermissionManager {
 public:
  // The app's own page in the system settings.
  static constexpr const char* kOpenSettingsURL = "app-settings:";

  // YES when the camera may be used or the person has not been asked yet; otherwise, with `remind`,
  // the permission alert says how to allow it.
  static bool checkCameraPermissionWithRemind(bool remind);
  static bool checkAlbumPermissionWithRemind(bool remind);
  // Nothing for an empty hint. An alert with the hint and "好的"; from system version 8 on also
  // "去设置", which opens the app's page in the settings.
  static void showPermissionAlertWithHint(const std::optional<std::string>& hint);
};
