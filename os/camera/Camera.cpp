/*
 * Keeps the simulated camera's condition in one process-wide State and hands pictures out as
 * numbered frames. Webcam pictures, files and test pictures all end in deliver(), which stores the
 * frame as the current one and then calls the observers in the order they were added. Torch and
 * flash changes depend on a lock flag in the same State. There is no mutex here, so callers must
 * stay on the main thread.
 */
#include "os/camera/Camera.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "os/foundation/RunLoop.h"

namespace os::camera {

namespace {

struct Observer {
  uint64_t id;
  // Shared so that the copy deliver() walks keeps the function alive even when an observer drops
  // its own handle in the middle of the call.
  std::shared_ptr<std::function<void(const Frame&)>> block;
};

struct State {
  AuthorizationStatus status = AuthorizationStatus::authorized;
  bool hasTorch = true, hasFlash = true;
  TorchMode torch = TorchMode::off;
  FlashMode flash = FlashMode::off;
  bool locked = false;
  std::optional<Frame> current;
  // sim::reset() leaves this alone, so frame numbers go on rising across test cases.
  uint64_t frames = 0;
  uint64_t nextObserver = 1;
  std::vector<Observer> observers;
};

State& state() {
  static State s;
  return s;
}

class Observation : public FrameObservation {
 public:
  explicit Observation(uint64_t id) : id_(id) {}
  // Ids are handed out once and not reused, so this removes only the observer the handle was made
  // for.
  ~Observation() override {
    auto& observers = state().observers;
    observers.erase(std::remove_if(observers.begin(), observers.end(), [&](const Observer& o) { return o.id == id_; }),
                    observers.end());
  }

 private:
  uint64_t id_;
};

}  // namespace

// Declared in Webcam_v4l2.cpp's side: the webcam hands its pictures here on the main thread.
void deliverPicture(os::ui::ImageRef picture);

namespace {
// A null picture is ignored: the current scene stays and no frame number is used up.
void deliver(os::ui::ImageRef picture, bool held) {
  if (!picture) return;
  auto& s = state();
  s.current = Frame{++s.frames, std::move(picture), held};
  // A copy, because an observer may deliver another picture or reset the camera, replacing
  // s.current while later observers still wait for this frame.
  Frame frame = *s.current;
  // An observer may drop its own or another observation while being called: call a copy, and skip
  // the ones dropped meanwhile.
  auto observers = s.observers;
  for (const auto& o : observers) {
    bool stillThere = std::any_of(s.observers.begin(), s.observers.end(), [&](const Observer& x) { return x.id == o.id; });
    if (stillThere) (*o.block)(frame);
  }
}
}  // namespace

void deliverPicture(os::ui::ImageRef picture) { deliver(std::move(picture), false); }

AuthorizationStatus authorizationStatus() { return state().status; }

bool CaptureDevice::hasTorch() const { return state().hasTorch; }
bool CaptureDevice::hasFlash() const { return state().hasFlash; }
TorchMode CaptureDevice::torchMode() const { return state().torch; }
FlashMode CaptureDevice::flashMode() const { return state().flash; }
bool CaptureDevice::isLockedForConfiguration() const { return state().locked; }

// A plain flag with no owner or count: a second lock fails even for the caller that holds it, and
// a single unlock releases it.
bool CaptureDevice::lockForConfiguration() {
  if (state().locked) return false;
  state().locked = true;
  return true;
}

void CaptureDevice::unlockForConfiguration() { state().locked = false; }

bool CaptureDevice::setTorchMode(TorchMode mode) {
  auto& s = state();
  if (!s.locked || !s.hasTorch) return false;
  s.torch = mode;
  return true;
}

bool CaptureDevice::setFlashMode(FlashMode mode) {
  auto& s = state();
  if (!s.locked || !s.hasFlash) return false;
  s.flash = mode;
  return true;
}

CaptureDevice* defaultVideoDevice() {
  static CaptureDevice device;
  return &device;
}

std::unique_ptr<FrameObservation> observeFrames(std::function<void(const Frame&)> observer) {
  auto& s = state();
  uint64_t id = s.nextObserver++;
  s.observers.push_back({id, std::make_shared<std::function<void(const Frame&)>>(std::move(observer))});
  return std::make_unique<Observation>(id);
}

std::optional<Frame> currentFrame() { return state().current; }

namespace sim {

void setAuthorizationStatus(AuthorizationStatus status) { state().status = status; }

// Equipment taken away also has its mode set to off, since the setters refuse to change a torch or
// flash that is absent.
void setCameraEquipment(bool hasTorch, bool hasFlash) {
  auto& s = state();
  s.hasTorch = hasTorch;
  s.hasFlash = hasFlash;
  if (!hasTorch) s.torch = TorchMode::off;
  if (!hasFlash) s.flash = FlashMode::off;
}

std::string pictureProblem(const std::filesystem::path& file) {
  std::error_code failed;
  // The error_code overload reports a failure instead of throwing; anything but a missing file or
  // a folder falls through to the last message.
  auto status = std::filesystem::status(file, failed);
  if (status.type() == std::filesystem::file_type::not_found) return "no such file: " + file.string();
  if (status.type() == std::filesystem::file_type::directory) return file.string() + " is a folder, not a picture";
  return "not a PNG or JPEG picture: " + file.string();
}

bool showImage(const std::filesystem::path& file, std::string* error) {
  auto picture = os::ui::Image::withContentsOfFile(file);
  if (!picture) {
    if (error) *error = pictureProblem(file);
    return false;
  }
  showPicture(std::move(picture));
  return true;
}

void showPicture(os::ui::ImageRef picture) { deliver(std::move(picture), true); }

void showLensView(os::ui::ImageRef picture) { deliver(std::move(picture), false); }

void deliverFrame() {
  auto& s = state();
  // The picture goes by value, so it outlives the replacement of s.current inside deliver().
  if (s.current) deliver(s.current->picture, s.current->held);
}

// Registered observers stay registered and are called again for the next frame.
void reset() {
  stopWebcam();
  auto& s = state();
  s.status = AuthorizationStatus::authorized;
  s.hasTorch = s.hasFlash = true;
  s.torch = TorchMode::off;
  s.flash = FlashMode::off;
  s.locked = false;
  s.current.reset();
}

}  // namespace sim

}  // namespace os::camera
