#pragma once
// The device's camera as the app sees it: whether the person allowed the app to use it, the default
// video camera with its torch and flash, and the picture it sees.
//
// On this machine the camera is a stand-in the simulator controls: the scene in front of it is a still
// picture (a file given by a test, by the `camera FILE` step of a script, or dropped on the simulator
// window), or the frames of a V4L2 webcam when the simulator is started with one. Each change of the
// scene reaches the frame observers as one frame; a still scene can be "seen again" (another frame of
// the same picture) with sim::deliverFrame().
//
// Main thread only, unless a function says otherwise. Frame observers are called on the main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Image.h"

namespace os::camera {

// The person's answer to the camera permission, with the platform's values.
enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// For video capture. The simulator's answer is authorized unless a test or option sets another.
AuthorizationStatus authorizationStatus();

enum class TorchMode { off = 0, on = 1, automatic = 2 };
enum class FlashMode { off = 0, on = 1, automatic = 2 };

// The default video camera. Its torch and flash modes may be changed only between
// lockForConfiguration() and unlockForConfiguration(); a change outside a lock is refused (false).
class CaptureDevice {
 public:
  bool hasTorch() const;
  bool hasFlash() const;
  TorchMode torchMode() const;
  FlashMode flashMode() const;
  bool lockForConfiguration();  // false while another holder has it locked
  void unlockForConfiguration();
  bool setTorchMode(TorchMode mode);
  bool setFlashMode(FlashMode mode);
  bool isLockedForConfiguration() const;
};

// The default video camera; absent on a machine without one (never on the simulator).
CaptureDevice* defaultVideoDevice();

// One frame of the camera: the picture as it shows upright on the screen.
struct Frame {
  uint64_t number = 0;  // counts frames since the process started
  os::ui::ImageRef picture;
  // A still picture (a file, a dropped picture) held in front of the lens, as a person holds a label
  // to the phone, rather than the lens's whole view (a webcam's frame). A viewfinder shows a held
  // picture that is not shaped like the screen whole inside its scan window (ReaderView).
  bool held = false;
};

// Observes the frames of the camera while the returned handle lives (drop it to stop). Observers are
// called on the main thread, in the order they were added, for every frame after they were added.
class FrameObservation {
 public:
  virtual ~FrameObservation() = default;
};
std::unique_ptr<FrameObservation> observeFrames(std::function<void(const Frame&)> observer);

// The last frame the camera saw (absent before the first).
std::optional<Frame> currentFrame();

// Frames of a V4L2 webcam (for example "/dev/video0"): captured on a thread of their own and handed
// to the main thread; each replaces the scene. Returns false with `error` set when the device cannot
// be opened or gives no picture format this reader knows (YUYV or grey). Optional: nothing needs one.
bool startWebcam(const std::string& device, std::string* error);
void stopWebcam();

namespace sim {

void setAuthorizationStatus(AuthorizationStatus status);
// The default camera's equipment (both on by default, as a phone's back camera).
void setCameraEquipment(bool hasTorch, bool hasFlash);
// Puts the picture in a PNG or JPEG file in front of the camera and delivers it as a frame.
// False with `error` set when the file cannot be read as a picture (pictureProblem's words).
bool showImage(const std::filesystem::path& file, std::string* error = nullptr);
// Why a file given as a picture cannot be read as one: "no such file: FILE" when nothing is there,
// "FILE is a folder, not a picture", else "not a PNG or JPEG picture: FILE".
std::string pictureProblem(const std::filesystem::path& file);
// Puts a picture in front of the camera and delivers it as a frame.
void showPicture(os::ui::ImageRef picture);
// Delivers a picture as the lens's whole view, as a webcam's frame is (not held).
void showLensView(os::ui::ImageRef picture);
// The camera sees the same scene once more: another frame of it (nothing without a scene).
void deliverFrame();
// Back to the start: no scene, authorised, torch and flash present and off, no webcam.
void reset();

}  // namespace sim

}  // namespace os::camera
