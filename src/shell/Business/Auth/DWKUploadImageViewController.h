#pragma once
// The screenshot page of manual verification: the courier takes a picture of his company's system
// from the photo album or with the camera; it shows beside an example picture and is stored as JPEG
// (quality 0.5) in the app's Documents folder under "<ms>-<account id>-<random>.png", the object key
// it is uploaded under. Confirm hands the file's path to the form.
//
// The screenshot shows personal data: the file is written atomically and checked (a failed write is
// told, its path is not kept), and a file replaced by another picture or left unconfirmed is deleted.
//
// Main thread only; the picker's answers come on the main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/camera/ImagePicker.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"
#include "shell/UI/Base/DWKViewController.h"

class DWKUploadImageViewController : public DWKViewController,
                                     public os::camera::ImagePickerControllerDelegate {
 public:
  DWKUploadImageViewController();
  ~DWKUploadImageViewController() override;

  void setCompletionBlock(std::function<void(const std::string&)> block) { completionBlock_ = std::move(block); }
  // Full path of the file stored last; absent until a picture is stored.
  const std::optional<std::string>& imagePath() const { return imagePath_; }

  std::shared_ptr<os::ui::Label> descriptionLabel() const { return descriptionLabel_; }
  std::shared_ptr<os::ui::ScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<os::ui::ImageView> exampleImageView() const { return exampleImageView_; }
  std::shared_ptr<os::ui::ImageView> takePhotoImageView() const { return takePhotoImageView_; }
  std::shared_ptr<os::ui::Control> pictureControl() const { return pictureControl_; }
  std::shared_ptr<os::ui::Button> confirmButton() const { return confirmButton_; }

  void viewDidLoad() override;
  std::string className() const override { return "DWKUploadImageViewController"; }

  void getImageFromPicker();  // the action sheet: album, camera, cancel
  void LocalPhoto();
  void takePhoto();
  // Stores the picture as JPEG under the name in Documents; false (and told) when it cannot be written.
  bool saveImage(const os::ui::ImageRef& image, const std::string& name);
  void confirmButtonClicked(os::ui::Control* sender);

  void imagePickerControllerDidFinishPickingMedia(os::camera::ImagePickerController& picker,
                                                  const os::camera::PickedMedia& info) override;
  void imagePickerControllerDidCancel(os::camera::ImagePickerController& picker) override;

  // "<ms>-<account id>-<8 hex digits>.png"; the account part is "(null)" without a stored account.
  static std::string screenshotFileName();
  // Where screenshots are stored: the app home's Documents folder.
  static std::filesystem::path screenshotDirectory();
  // Deletes the screenshots left in Documents by forms that ended without submitting.
  static void removeStaleScreenshots();

 private:
  void presentPicker(os::camera::ImagePickerSourceType type);

  std::function<void(const std::string&)> completionBlock_;
  std::optional<std::string> imagePath_;
  bool handedOver_ = false;
  std::shared_ptr<os::ui::Label> descriptionLabel_;
  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::shared_ptr<os::ui::ImageView> exampleImageView_, takePhotoImageView_;
  std::shared_ptr<os::ui::Control> pictureControl_;
  std::shared_ptr<os::ui::Button> confirmButton_;
};
