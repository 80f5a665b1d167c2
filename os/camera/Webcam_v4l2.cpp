// A V4L2 webcam as the camera's scene: memory-mapped streaming of YUYV or grey frames on a thread of
// its own; each picture goes to the main thread, where it replaces the scene. A picture is handed on
// only when the main thread has taken the previous one, so a slow main thread sees fewer frames
// instead of a growing queue.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "os/camera/Camera.h"
#include "os/foundation/RunLoop.h"

namespace os::camera {

void deliverPicture(os::ui::ImageRef picture);

namespace {

// Retries while a signal interrupts the call, so callers see -1 only for a real failure, with
// errno set.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ioctl(fd, request, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

// MAP_FAILED marks a buffer without a mapping, because mmap reports failure with that value and
// not with null.
struct Buffer {
  void* start = MAP_FAILED;
  size_t length = 0;
};

class Webcam {
 public:
  ~Webcam() { stop(); }

  // Sets the device up in the order V4L2 needs: format, buffers, queueing, stream on. The thread
  // comes last, since it reads the fields set here without a lock. On failure everything acquired
  // so far is released and the object is left closed.
  bool start(const std::string& device, std::string* error) {
    auto fail = [&](const std::string& what) {
      // The system's text is added only when errno is not zero. The checks that fail without a
      // system error therefore clear errno first, or a stale reason would be shown. The message is
      // built before close() can change errno.
      if (error) *error = device + ": " + what + (errno ? std::string(" (") + std::strerror(errno) + ")" : "");
      close();
      return false;
    };
    errno = 0;
    fd_ = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return fail("cannot open");
    v4l2_capability cap{};
    if (xioctl(fd_, VIDIOC_QUERYCAP, &cap) < 0) return fail("not a V4L2 device");
    if (!(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) || !(cap.capabilities & V4L2_CAP_STREAMING)) {
      errno = 0;
      return fail("no video capture by streaming");
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = 640;
    fmt.fmt.pix.height = 480;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) return fail("cannot set the picture format");
    // VIDIOC_S_FMT may succeed with a format other than the one asked for, and writes back what
    // the driver chose. Format, size and stride are therefore read from fmt after the call and not
    // assumed to be 640x480 YUYV.
    format_ = fmt.fmt.pix.pixelformat;
    if (format_ != V4L2_PIX_FMT_YUYV && format_ != V4L2_PIX_FMT_GREY) {
      errno = 0;
      return fail("gives neither YUYV nor grey pictures");
    }
    width_ = static_cast<int>(fmt.fmt.pix.width);
    height_ = static_cast<int>(fmt.fmt.pix.height);
    stride_ = static_cast<int>(fmt.fmt.pix.bytesperline);
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant a different number of buffers than four and writes it to req.count.
    // Fewer than two is refused, as one buffer cannot be filled while another is being read.
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) return fail("cannot get capture buffers");
    for (unsigned i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) return fail("cannot query a capture buffer");
      Buffer b;
      b.length = buf.length;
      b.start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (b.start == MAP_FAILED) return fail("cannot map a capture buffer");
      // Recorded before it is queued, so that a failing VIDIOC_QBUF still leaves the mapping where
      // close() finds it.
      buffers_.push_back(b);
      if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return fail("cannot queue a capture buffer");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return fail("cannot start streaming");
    if (pipe2(wake_, O_CLOEXEC) < 0) return fail("no wake-up pipe");
    // Set before the thread starts, otherwise capture() could read false and leave at once.
    running_ = true;
    thread_ = std::thread([this] { capture(); });
    return true;
  }

  // Can be called repeatedly: the exchange lets one call do the shutdown, and close() does nothing
  // the second time. A picture task that runs after alive_ is cleared drops its picture.
  void stop() {
    *alive_ = false;
    if (running_.exchange(false)) {
      // The thread waits in poll without a timeout, so clearing running_ alone would not end it; a
      // byte in the pipe wakes it.
      char c = 0;
      (void)!::write(wake_[1], &c, 1);
      // Must come before the buffers are unmapped, since the thread may still be reading one. It
      // is also needed when capture() returned early on an error: running_ stays true then, and
      // destroying an unjoined std::thread ends the process.
      thread_.join();
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    close();
  }

 private:
  void close() {
    for (auto& b : buffers_) {
      if (b.start != MAP_FAILED) munmap(b.start, b.length);
    }
    buffers_.clear();
    // The references make the assignment of -1 reach the fields themselves; a plain list of ints
    // would hold copies. With -1 stored, a later close() cannot close a descriptor number that has
    // since been reused.
    for (int& fd : {std::ref(fd_), std::ref(wake_[0]), std::ref(wake_[1])}) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  void capture() {
    while (running_) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the camera, so that a stop request wins over a waiting frame.
      if (fds[1].revents) return;
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
        // The device is opened non-blocking, so EAGAIN means no filled buffer is ready yet; other
        // errors end the thread.
        if (errno == EAGAIN) continue;
        return;
      }
      // True from before means the main thread still owes a task for an earlier picture. The frame
      // is then skipped without being converted, and its buffer goes straight back.
      if (!pending_->exchange(true)) {
        auto picture = toPicture(static_cast<const uint8_t*>(buffers_[buf.index].start), buf.bytesused);
        // The task may run after the webcam is gone: it holds only the shared flags.
        RunLoop::main().async([pending = pending_, alive = alive_, picture] {
          *pending = false;
          if (*alive) deliverPicture(picture);
        });
      }
      // Every dequeued buffer is returned, used or not, or the driver would soon have none to
      // fill. This is possible here because toPicture has copied the pixels out.
      xioctl(fd_, VIDIOC_QBUF, &buf);
    }
  }

  // The luminance as grey RGBA: all a barcode reader needs, and what the person sees is enough to aim.
  os::ui::ImageRef toPicture(const uint8_t* data, size_t size) const {
    // Filling with 255 sets the alpha bytes; the loop overwrites only the three colour bytes.
    std::vector<uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4, 255);
    // YUYV stores two pixels in four bytes as Y0 U Y1 V, so luminance sits at every second byte:
    // pixel 3 of a row is at byte 6. Grey has one byte per pixel.
    int step = format_ == V4L2_PIX_FMT_YUYV ? 2 : 1;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        // Rows are stride_ bytes apart, which can be more than the pixels need when the driver
        // pads them.
        size_t at = static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * step;
        // A frame with fewer bytes than the format promises gives black pixels instead of a read
        // past its data.
        uint8_t luma = at < size ? data[at] : 0;
        uint8_t* px = &rgba[(static_cast<size_t>(y) * width_ + x) * 4];
        px[0] = px[1] = px[2] = luma;
      }
    }
    return os::ui::Image::withPixels(width_, height_, std::move(rgba));
  }

  int fd_ = -1;
  int wake_[2] = {-1, -1};
  unsigned format_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
  std::vector<Buffer> buffers_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

std::unique_ptr<Webcam>& webcam() {
  static std::unique_ptr<Webcam> w;
  return w;
}

}  // namespace

bool startWebcam(const std::string& device, std::string* error) {
  // The old webcam goes first, so the device is free to be opened again. If the new one then fails
  // to start, no webcam is left running.
  stopWebcam();
  auto cam = std::make_unique<Webcam>();
  if (!cam->start(device, error)) return false;
  webcam() = std::move(cam);
  return true;
}

void stopWebcam() { webcam().reset(); }

}  // namespace os::camera
