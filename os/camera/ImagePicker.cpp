/*
 * Lets the person choose one picture, from a grid of album files or from the camera's current
 * frame, and reports it to the delegate. viewDidLoad() registers the picker and builds one of the
 * two pages; a tapped cell goes through pickFile() and the shutter through takePicture(), and both
 * meet in pickImage() and finish(). The finished_ flag makes a pick and a cancel exclude each
 * other, so the delegate hears one outcome. The sim functions act on shared settings and on the
 * picker currently on screen.
 */
#include "os/camera/ImagePicker.h"

#include <algorithm>
#include <mutex>

#include "os/camera/Camera.h"
#include "os/foundation/AppHome.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

namespace os::camera {

namespace {

namespace fs = std::filesystem;

struct SimState {
  // While empty, photoAlbumDirectory() falls back to the folder under the app's home.
  std::optional<fs::path> album;
  bool libraryAvailable = true;
  bool cameraAvailable = true;
  PhotoAuthorizationStatus photoStatus = PhotoAuthorizationStatus::authorized;
};
SimState& simState() {
  static SimState state;
  return state;
}

// Every picker that has loaded its page; the visible one is looked up among them.
std::vector<std::weak_ptr<ImagePickerController>>& pickers() {
  static std::vector<std::weak_ptr<ImagePickerController>> all;
  return all;
}

constexpr double kBarHeight = 64;
constexpr int kColumns = 4;
constexpr double kGap = 2;

// Goes by the extension alone, ignoring case, so "A.JPG" counts; whether the content can be
// decoded shows only when the file is loaded. The unsigned char parameter matters because tolower
// is undefined for negative values.
bool isPictureFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

// Lists the pictures newest first, with equal times ordered by path so the grid order is
// repeatable. The times are read once before sorting, which keeps the comparison consistent if a
// file changes meanwhile. A folder that cannot be opened gives an empty list.
std::vector<fs::path> albumFiles() {
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sim::photoAlbumDirectory(), ec)) {
    if (entry.is_regular_file(ec) && isPictureFile(entry.path())) found.push_back({entry.last_write_time(ec), entry.path()});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

}  // namespace

// Cuts the largest centred square out of the picture, at four bytes a pixel. A 400 by 300 picture
// gives side 300, x0 50 and y0 0, so row y is copied from source pixel y * 400 + 50. With an odd
// surplus the division rounds down and the extra pixel is lost on the right or bottom. Null and
// already square images come back as they are.
os::ui::ImageRef centredSquare(const os::ui::ImageRef& image) {
  if (!image) return image;
  int w = image->pixelWidth(), h = image->pixelHeight();
  if (w == h) return image;
  int side = std::min(w, h);
  int x0 = (w - side) / 2, y0 = (h - side) / 2;
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
  const auto& src = image->pixels();
  for (int y = 0; y < side; ++y) {
    std::copy_n(src.begin() + (static_cast<size_t>(y0 + y) * w + x0) * 4, static_cast<size_t>(side) * 4,
                pixels.begin() + static_cast<size_t>(y) * side * 4);
  }
  return os::ui::Image::withPixels(side, side, std::move(pixels), image->scale());
}

ImagePickerController::ImagePickerController() = default;

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type) {
  return type == ImagePickerSourceType::camera ? simState().cameraAvailable : simState().libraryAvailable;
}

void ImagePickerController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto& all = pickers();
  // Dead entries are dropped here, so the list does not grow with each picker shown. The new one
  // goes last, which visibleImagePicker() relies on to find the latest first.
  all.erase(std::remove_if(all.begin(), all.end(), [](const auto& w) { return w.expired(); }), all.end());
  all.push_back(shared_from_this_as<ImagePickerController>());

  auto root = view();
  root->setBackgroundColor(os::ui::Color::rgb(0x111111));
  const double w = root->bounds().size.width;
  auto bar = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, w, kBarHeight});
  bar->setBackgroundColor(os::ui::Color::rgb(0xF7F7F7));
  auto title = std::make_shared<os::ui::Label>(os::ui::Rect{80, 20, w - 160, 44});
  title->setText(sourceType_ == ImagePickerSourceType::camera ? "拍照" : "照片");
  title->setFont(os::ui::Font::boldSystemFont(17));
  title->setTextAlignment(os::ui::TextAlignment::center);
  bar->addSubview(title);
  cancelButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{w - 70, 20, 60, 44});
  cancelButton_->setTitle("取消", os::ui::ControlState::normal);
  cancelButton_->setTitleColor(os::ui::Color::rgb(0x007AFF), os::ui::ControlState::normal);
  // The picker holds the button, so a strong reference in the button's action would form a cycle
  // that keeps both alive.
  std::weak_ptr<ImagePickerController> weak = shared_from_this_as<ImagePickerController>();
  cancelButton_->addTarget(
      this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->cancel(); }, os::ui::ControlEvent::touchUpInside);
  bar->addSubview(cancelButton_);
  root->addSubview(bar);
  if (sourceType_ == ImagePickerSourceType::camera) {
    buildCamera();
  } else {
    buildLibrary();
  }
}

void ImagePickerController::buildLibrary() {
  auto root = view();
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  auto scroll = std::make_shared<os::ui::ScrollView>(os::ui::Rect{0, kBarHeight, w, h - kBarHeight});
  scroll->setBackgroundColor(os::ui::Color::white());
  root->addSubview(scroll);
  // Read once when the page is built; files added to the folder later do not appear in this
  // picker.
  album_ = albumFiles();
  if (album_.empty()) {
    auto empty = std::make_shared<os::ui::Label>(os::ui::Rect{20, 40, w - 40, 60});
    empty->setText("相册中没有照片");
    empty->setTextColor(os::ui::Color::rgb(0x8A9299));
    empty->setTextAlignment(os::ui::TextAlignment::center);
    scroll->addSubview(empty);
    return;
  }
  // Four columns need five gaps: a width of 390 gives (390 - 10) / 4 = 95. The cell with index 5
  // is then in column 1, row 1, at x = y = 2 + 97 = 99.
  const double side = (w - kGap * (kColumns + 1)) / kColumns;
  std::weak_ptr<ImagePickerController> weak = shared_from_this_as<ImagePickerController>();
  for (size_t i = 0; i < album_.size(); ++i) {
    double x = kGap + (side + kGap) * static_cast<double>(i % kColumns);
    double y = kGap + (side + kGap) * static_cast<double>(i / kColumns);
    auto cell = std::make_shared<os::ui::Button>(os::ui::Rect{x, y, side, side});
    auto thumb = std::make_shared<os::ui::ImageView>(os::ui::Rect{0, 0, side, side});
    thumb->setImage(os::ui::Image::withContentsOfFile(album_[i]));
    thumb->setContentMode(os::ui::ContentMode::scaleAspectFill);
    thumb->setClipsToBounds(true);
    // Lets the touch reach the button underneath instead of stopping at the picture.
    thumb->setUserInteractionEnabled(false);
    cell->addSubview(thumb);
    fs::path file = album_[i];
    cell->addTarget(
        this, [weak, file](os::ui::Control&) { if (auto self = weak.lock()) self->pickFile(file); },
        os::ui::ControlEvent::touchUpInside);
    scroll->addSubview(cell);
    albumButtons_.push_back(cell);
  }
  // Rounds up so that a partly filled last row can be scrolled to: 5 files make (5 + 3) / 4 = 2
  // rows, and with 95-point cells a height of 2 + 2 * 97 = 196.
  double rows = static_cast<double>((album_.size() + kColumns - 1) / kColumns);
  scroll->setContentSize({w, kGap + rows * (side + kGap)});
}

void ImagePickerController::buildCamera() {
  auto root = view();
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  // The 110 points left at the bottom hold the 70-point shutter with 20 points above and below it.
  preview_ = std::make_shared<os::ui::ImageView>(os::ui::Rect{0, kBarHeight, w, h - kBarHeight - 110});
  preview_->setContentMode(os::ui::ContentMode::scaleAspectFit);
  preview_->setBackgroundColor(os::ui::Color::black());
  // Observers hear only of later frames, so the scene already in front of the camera has to be set
  // by hand.
  if (auto frame = currentFrame()) preview_->setImage(frame->picture);
  root->addSubview(preview_);
  std::weak_ptr<os::ui::ImageView> preview = preview_;
  // The observation lives in frames_, so the preview follows the camera until finish() or cancel()
  // resets it or the picker goes away.
  frames_ = std::shared_ptr<FrameObservation>(observeFrames([preview](const Frame& frame) {
    if (auto p = preview.lock()) p->setImage(frame.picture);
  }));
  shutterButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{(w - 70) / 2, h - 90, 70, 70});
  shutterButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::white()), os::ui::ControlState::normal);
  // Half of the 70-point side, which makes the button a circle.
  shutterButton_->layer().setCornerRadius(35);
  shutterButton_->setClipsToBounds(true);
  std::weak_ptr<ImagePickerController> weak = shared_from_this_as<ImagePickerController>();
  shutterButton_->addTarget(
      this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->takePicture(); },
      os::ui::ControlEvent::touchUpInside);
  root->addSubview(shutterButton_);
}

void ImagePickerController::finish(const PickedMedia& media) {
  if (finished_) return;
  // Set before the delegate is called, so a delegate that cancels or picks again from inside the
  // callback has no further effect.
  finished_ = true;
  frames_.reset();
  if (auto d = delegate()) d->imagePickerControllerDidFinishPickingMedia(*this, media);
}

// The original is passed on untouched; the square crop is added only when editing is allowed.
void ImagePickerController::pickImage(os::ui::ImageRef image) {
  if (!image || finished_) return;
  PickedMedia media;
  media.originalImage = image;
  if (allowsEditing_) media.editedImage = centredSquare(image);
  finish(media);
}

// False means the file could not be loaded; the picker then stays open and another picture can be
// chosen.
bool ImagePickerController::pickFile(const fs::path& file, std::string* error) {
  auto image = os::ui::Image::withContentsOfFile(file);
  if (!image) {
    if (error) *error = sim::pictureProblem(file);
    return false;
  }
  pickImage(image);
  return true;
}

// Does nothing on a library picker, or before the camera has seen a frame; the picker stays open
// in both cases.
void ImagePickerController::takePicture() {
  if (sourceType_ != ImagePickerSourceType::camera) return;
  if (auto frame = currentFrame()) pickImage(frame->picture);
}

void ImagePickerController::cancel() {
  if (finished_) return;
  finished_ = true;
  frames_.reset();
  if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
}

// Searches from the most recently loaded picker back and skips those that are finished or not in a
// window. Null when none is left.
std::shared_ptr<ImagePickerController> visibleImagePicker() {
  auto& all = pickers();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    auto picker = it->lock();
    if (picker && !picker->finished() && picker->isViewLoaded() && picker->view()->window()) return picker;
  }
  return nullptr;
}

PhotoAuthorizationStatus photoLibraryAuthorizationStatus() { return simState().photoStatus; }

namespace sim {

// Changes only what photoLibraryAuthorizationStatus() answers; isSourceTypeAvailable() goes by its
// own flags.
void setPhotoLibraryAuthorizationStatus(PhotoAuthorizationStatus status) { simState().photoStatus = status; }

fs::path photoAlbumDirectory() {
  return simState().album.value_or(fs::path(os::AppHome::root()) / "Media" / "DCIM");
}

void setPhotoAlbumDirectory(const fs::path& dir) { simState().album = dir; }

void setSourceTypeAvailable(ImagePickerSourceType type, bool available) {
  if (type == ImagePickerSourceType::camera) {
    simState().cameraAvailable = available;
  } else {
    simState().libraryAvailable = available;
  }
}

// Acts as a tap on a cell would, but the file may lie outside the album and the picker may be a
// camera one.
bool pickFile(const fs::path& file, std::string* error) {
  auto picker = visibleImagePicker();
  if (!picker) {
    if (error) *error = "no image picker is on screen";
    return false;
  }
  return picker->pickFile(file, error);
}

// Pickers still alive are forgotten too: they register only in viewDidLoad(), so
// visibleImagePicker() will not find them again.
void resetImagePicker() {
  simState() = SimState();
  pickers().clear();
}

}  // namespace sim

}  // namespace os::camera
