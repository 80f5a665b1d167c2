#pragma once
// ImagePickerController: the platform's page for taking a picture from the photo library or with the
// camera, presented modally by the app. The person picks one picture (or cancels); the delegate gets
// the picture as taken and, when editing is allowed, the edited one (the centred square the
// platform's crop box starts with).
//
// On this machine the photo library is the folder of the simulated phone's album
// (sim::photoAlbumDirectory(): PNG and JPEG files, newest first); the camera source shows what the
// camera stand-in sees (Camera.h) with a shutter button. The simulator also hands a picture straight
// to the picker on screen: a file dropped on its window or the script step `pick FILE`
// (sim::pickFile).
//
// Main thread only; the delegate is called on the main thread. The picker does not dismiss itself:
// the delegate dismisses it, as on the phone.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Image.h"
#include "os/ui/ViewController.h"

namespace os::ui {
class Button;
class Label;
class ImageView;
class ScrollView;
}  // namespace os::ui

namespace os::camera {

// The platform's source types and camera flash modes, with its values.
enum class ImagePickerSourceType : long long { photoLibrary = 0, camera = 1, savedPhotosAlbum = 2 };
enum class ImagePickerCameraFlashMode : long long { off = -1, automatic = 0, on = 1 };

inline constexpr const char* kImagePickerMediaTypeImage = "public.image";

// What the person picked.
struct PickedMedia {
  std::string mediaType = kImagePickerMediaTypeImage;
  os::ui::ImageRef originalImage;
  os::ui::ImageRef editedImage;  // only when editing is allowed
};

class ImagePickerController;

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMedia(ImagePickerController& picker, const PickedMedia& info) = 0;
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

class ImagePickerController : public os::ui::ViewController {
 public:
  ImagePickerController();

  // Whether the device offers the source (the simulator: both, unless a test turned one off).
  static bool isSourceTypeAvailable(ImagePickerSourceType type);

  ImagePickerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  ImagePickerCameraFlashMode cameraFlashMode() const { return cameraFlashMode_; }
  void setCameraFlashMode(ImagePickerCameraFlashMode mode) { cameraFlashMode_ = mode; }
  // Held weakly.
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }

  // What the page's orientation rules are (subclasses narrow them; nothing rotates on this machine).
  virtual bool shouldAutorotate() const { return true; }
  virtual bool supportsLandscape() const { return true; }

  // The person's choices, as the page's buttons make them. Each ends the picking once: later ones
  // are ignored.
  void pickImage(os::ui::ImageRef image);  // finishes with this picture
  bool pickFile(const std::filesystem::path& file, std::string* error = nullptr);  // false: not a picture
  void takePicture();  // camera: the frame the camera sees now (nothing without one)
  void cancel();
  bool finished() const { return finished_; }

  // The album pictures the library page lists, newest first.
  const std::vector<std::filesystem::path>& albumPictures() const { return album_; }
  std::shared_ptr<os::ui::Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<os::ui::Button> shutterButton() const { return shutterButton_; }
  std::vector<std::shared_ptr<os::ui::Button>> albumButtons() const { return albumButtons_; }

  void viewDidLoad() override;
  std::string className() const override { return "ImagePickerController"; }

 private:
  void buildLibrary();
  void buildCamera();
  void finish(const PickedMedia& media);

  ImagePickerSourceType sourceType_ = ImagePickerSourceType::photoLibrary;
  bool allowsEditing_ = false;
  ImagePickerCameraFlashMode cameraFlashMode_ = ImagePickerCameraFlashMode::automatic;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  bool finished_ = false;
  std::vector<std::filesystem::path> album_;
  std::shared_ptr<os::ui::Button> cancelButton_, shutterButton_;
  std::vector<std::shared_ptr<os::ui::Button>> albumButtons_;
  std::shared_ptr<os::ui::ImageView> preview_;
  std::shared_ptr<void> frames_;  // the camera's frame observation while the camera page is up
};

// The centred square of a picture (the picture itself when it is square or absent).
os::ui::ImageRef centredSquare(const os::ui::ImageRef& image);

// The picker on screen: the latest one whose view is in a window and that has not finished.
std::shared_ptr<ImagePickerController> visibleImagePicker();

// The person's answer to the photo library permission, with the platform's values.
enum class PhotoAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
// The simulator's answer is authorized unless a test sets another.
PhotoAuthorizationStatus photoLibraryAuthorizationStatus();

namespace sim {

void setPhotoLibraryAuthorizationStatus(PhotoAuthorizationStatus status);
// The simulated album ("<app home>/Media/DCIM" unless set).
std::filesystem::path photoAlbumDirectory();
void setPhotoAlbumDirectory(const std::filesystem::path& dir);
// Turns a source off or on (both on at the start).
void setSourceTypeAvailable(ImagePickerSourceType type, bool available);
// The picker on screen takes the picture in the file: false with `error` set when no picker is on
// screen or the file is not a picture.
bool pickFile(const std::filesystem::path& file, std::string* error = nullptr);
// Back to the start: the default album, every source available, the album allowed, no picker known.
void resetImagePicker();

}  // namespace sim

}  // namespace os::camera
