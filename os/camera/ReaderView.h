#pragma once
// ReaderView: the camera's picture in a view, each frame decoded with the zbar image scanner while
// the reader runs. zbar decodes with its default symbologies; this view only feeds it the frames
// (as grey pictures), restricts it to the scan crop and has it hand over QR and SQ codes' bytes
// unconverted (zbar's binary mode), so UTF-8 text reaches the app as UTF-8.
//
// Main thread only. Frames are decoded on a serial queue of their own; each decoded set of symbols
// reaches the delegate on the main thread. A frame that arrives while one is being decoded waits, and
// only the newest waiting frame is decoded next. Nothing decoded before stop() or flushCache()
// reaches the delegate afterwards.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/camera/Camera.h"
#include "os/ui/ImageView.h"
#include "os/ui/View.h"

namespace os::camera {

enum class SymbolType {
  none, partial, ean2, ean5, ean8, upce, isbn10, upca, ean13, isbn13, composite, i25, databar,
  databarExpanded, codabar, code39, pdf417, qrcode, sqcode, code93, code128, other
};

struct Symbol {
  SymbolType type = SymbolType::none;
  std::string typeName;  // zbar's name of the symbology, as "CODE-128" or "QR-Code"
  std::string data;      // the decoded bytes; a QR or SQ code's bytes as stored (UTF-8 text stays UTF-8)
  int quality = 0;
  std::vector<os::ui::Point> location;  // corners, in pixels of the frame's picture
};

// In zbar's order.
using SymbolSet = std::vector<Symbol>;

class ReaderView;

class ReaderViewDelegate {
 public:
  virtual ~ReaderViewDelegate() = default;
  // One decoded frame with at least one symbol; `image` is the frame's picture.
  virtual void readerViewDidReadSymbols(ReaderView& reader, const SymbolSet& symbols, const os::ui::ImageRef& image) = 0;
};

class ReaderView : public os::ui::View {
 public:
  ReaderView();
  explicit ReaderView(const os::ui::Rect& frame);
  ~ReaderView() override;

  // Starts showing and decoding the camera's frames (the current scene at once, when there is one).
  void start();
  // Stops decoding; the picture stays as it was.
  void stop();
  bool isRunning() const { return running_; }
  // Drops the frame waiting to be decoded, forgets the results in flight and zbar's cache of
  // recently seen symbols.
  void flushCache();

  // The part of the frame that is decoded, normalised to 0..1 in the camera's own axes, which are
  // turned against the screen's: the camera's x runs down the upright picture, its y from the
  // picture's right edge to its left. (0, 0, 1, 1), the whole frame, by default.
  os::ui::Rect scanCrop() const { return scanCrop_; }
  void setScanCrop(const os::ui::Rect& crop);
  // The same crop in pixels of an upright picture of `pixelWidth` by `pixelHeight`.
  static os::ui::Rect uprightCropRect(const os::ui::Rect& crop, int pixelWidth, int pixelHeight);

  // What the camera sees of a picture held in front of it (Frame::held) in a view of `viewSize` points
  // whose scan crop is `crop`: a picture shaped like the view (a phone's screen or camera picture,
  // within a tenth of its proportions, upright) is the camera's whole view, as it is; a picture of
  // another phone's screen (upright, from 3:4 to 9:22, at least as many pixels wide as the view has
  // points: a 1080 x 2400 screenshot) is the whole view too, fitted by its own proportions, centred on
  // white, every pixel kept; any other picture (a label, a barcode as zint writes it) is held the way a
  // person aims a label: whole, as large as fits and centred inside the scan window, on white, in a
  // frame of the view's proportions. The label keeps every pixel (it is enlarged by whole factors, or
  // reduced only when it cannot fit).
  //
  // A held picture whose window finds nothing (one shaped like the view included) is read whole at
  // its own pixels, as zbarimg reads the file: what zbarimg reads of it, the reader reads. A frame of
  // the lens's own view (a webcam's) is read only inside the window.
  static os::ui::ImageRef heldPicture(const os::ui::ImageRef& picture, os::ui::Size viewSize, const os::ui::Rect& crop);

  // When on, the symbols of the last decoded frame are outlined over the picture.
  bool tracksSymbols() const { return tracksSymbols_; }
  void setTracksSymbols(bool tracks);

  // The default camera's torch (0 off, 1 on, 2 automatic); a camera without one keeps it off.
  int torchMode() const { return torchMode_; }
  void setTorchMode(int mode);

  std::shared_ptr<ReaderViewDelegate> readerDelegate() const { return delegate_.lock(); }
  void setReaderDelegate(const std::weak_ptr<ReaderViewDelegate>& delegate) { delegate_ = delegate; }

  // The picture being shown (the last frame seen while running).
  os::ui::ImageRef picture() const;
  // Frames decoded so far (those handed to zbar, with or without a symbol).
  uint64_t decodedFrames() const { return decodedFrames_; }

  void layoutSubviews() override;

  struct Decoder;

 private:
  void setUp();
  void ensurePictureView();
  // Where a held picture lies in the frame made of it: frame pixel = picture pixel * scale + (dx, dy).
  struct Placement {
    os::ui::ImageRef frame;
    os::ui::ImageRef source;  // the picture itself, when it is to be read whole after its window
    double scale = 1, dx = 0, dy = 0;
  };
  static Placement place(const os::ui::ImageRef& picture, os::ui::Size viewSize, const os::ui::Rect& crop);
  void onFrame(const Frame& frame);
  void decode(const Frame& frame, const std::optional<Placement>& held);
  void finished(uint64_t generation, const os::ui::ImageRef& picture, SymbolSet symbols);
  void showTracking(const os::ui::ImageRef& picture, const SymbolSet& symbols);

  std::shared_ptr<Decoder> decoder_;
  std::unique_ptr<FrameObservation> observation_;
  std::shared_ptr<os::ui::ImageView> pictureView_;
  os::ui::ImageRef picture_;
  os::ui::ImageRef heldSource_;  // the last held picture
  Placement heldPlacement_;      // what the camera made of it
  std::vector<std::shared_ptr<os::ui::View>> trackingViews_;
  std::weak_ptr<ReaderViewDelegate> delegate_;
  os::ui::Rect scanCrop_{0, 0, 1, 1};
  bool running_ = false;
  bool tracksSymbols_ = true;
  int torchMode_ = 0;
  bool busy_ = false;
  std::optional<Frame> waiting_;
  std::optional<Placement> waitingHeld_;
  uint64_t generation_ = 0;
  uint64_t decodedFrames_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace sim {
// Waits until every frame handed to zbar so far is decoded (its result is then on the main queue).
void waitForDecoding();
}  // namespace sim

}  // namespace os::camera
