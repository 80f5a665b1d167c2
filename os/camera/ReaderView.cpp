#include "os/camera/ReaderView.h"

#include <zbar.h>  // C functions, in namespace zbar when compiled as C++

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "os/foundation/RunLoop.h"
#include "os/foundation/SharedLibrary.h"
#include "os/ui/Color.h"
#include "os/ui/Layer.h"

namespace os::camera {

using os::ui::Rect;

namespace {

SymbolType typeOf(zbar::zbar_symbol_type_t type) {
  switch (type) {
    case zbar::ZBAR_NONE: return SymbolType::none;
    case zbar::ZBAR_PARTIAL: return SymbolType::partial;
    case zbar::ZBAR_EAN2: return SymbolType::ean2;
    case zbar::ZBAR_EAN5: return SymbolType::ean5;
    case zbar::ZBAR_EAN8: return SymbolType::ean8;
    case zbar::ZBAR_UPCE: return SymbolType::upce;
    case zbar::ZBAR_ISBN10: return SymbolType::isbn10;
    case zbar::ZBAR_UPCA: return SymbolType::upca;
    case zbar::ZBAR_EAN13: return SymbolType::ean13;
    case zbar::ZBAR_ISBN13: return SymbolType::isbn13;
    case zbar::ZBAR_COMPOSITE: return SymbolType::composite;
    case zbar::ZBAR_I25: return SymbolType::i25;
    case zbar::ZBAR_DATABAR: return SymbolType::databar;
    case zbar::ZBAR_DATABAR_EXP: return SymbolType::databarExpanded;
    case zbar::ZBAR_CODABAR: return SymbolType::codabar;
    case zbar::ZBAR_CODE39: return SymbolType::code39;
    case zbar::ZBAR_PDF417: return SymbolType::pdf417;
    case zbar::ZBAR_QRCODE: return SymbolType::qrcode;
    case zbar::ZBAR_SQCODE: return SymbolType::sqcode;
    case zbar::ZBAR_CODE93: return SymbolType::code93;
    case zbar::ZBAR_CODE128: return SymbolType::code128;
    default: return SymbolType::other;
  }
}

// Premultiplied RGBA to 8-bit luminance, as if the picture lay on white paper.
std::vector<uint8_t> greyOf(const os::ui::Image& picture) {
  const auto& rgba = picture.pixels();
  size_t count = static_cast<size_t>(picture.pixelWidth()) * picture.pixelHeight();
  std::vector<uint8_t> grey(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &rgba[i * 4];
    unsigned luma = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
    grey[i] = static_cast<uint8_t>(std::min(255u, luma + (255u - p[3])));
  }
  return grey;
}

// The barcode reader's functions, loaded with the library when the first reader decodes: a run that
// scans nothing never maps it or what it brings (video capture, D-Bus, systemd's and gcrypt's libraries).
struct ZbarLibrary {
  decltype(&zbar::zbar_image_scanner_create) zbar_image_scanner_create = nullptr;
  decltype(&zbar::zbar_image_scanner_set_config) zbar_image_scanner_set_config = nullptr;
  decltype(&zbar::zbar_image_scanner_destroy) zbar_image_scanner_destroy = nullptr;
  decltype(&zbar::zbar_image_create) zbar_image_create = nullptr;
  decltype(&zbar::zbar_image_set_format) zbar_image_set_format = nullptr;
  decltype(&zbar::zbar_image_set_size) zbar_image_set_size = nullptr;
  decltype(&zbar::zbar_image_set_data) zbar_image_set_data = nullptr;
  decltype(&zbar::zbar_image_set_crop) zbar_image_set_crop = nullptr;
  decltype(&zbar::zbar_scan_image) zbar_scan_image = nullptr;
  decltype(&zbar::zbar_image_first_symbol) zbar_image_first_symbol = nullptr;
  decltype(&zbar::zbar_symbol_next) zbar_symbol_next = nullptr;
  decltype(&zbar::zbar_symbol_get_type) zbar_symbol_get_type = nullptr;
  decltype(&zbar::zbar_get_symbol_name) zbar_get_symbol_name = nullptr;
  decltype(&zbar::zbar_symbol_get_data) zbar_symbol_get_data = nullptr;
  decltype(&zbar::zbar_symbol_get_data_length) zbar_symbol_get_data_length = nullptr;
  decltype(&zbar::zbar_symbol_get_quality) zbar_symbol_get_quality = nullptr;
  decltype(&zbar::zbar_symbol_get_loc_size) zbar_symbol_get_loc_size = nullptr;
  decltype(&zbar::zbar_symbol_get_loc_x) zbar_symbol_get_loc_x = nullptr;
  decltype(&zbar::zbar_symbol_get_loc_y) zbar_symbol_get_loc_y = nullptr;
  decltype(&zbar::zbar_image_destroy) zbar_image_destroy = nullptr;
  decltype(&zbar::zbar_image_scanner_enable_cache) zbar_image_scanner_enable_cache = nullptr;
  std::string error;  // empty when every function above was found
};

// Loaded once, on the decoding queue.
const ZbarLibrary& zbarLibrary() {
  static const ZbarLibrary* api = [] {
    auto* a = new ZbarLibrary();  // lives as long as the process, as the library does
    os::SharedLibrary library("libzbar.so.0");
    library.bind(a->zbar_image_scanner_create, "zbar_image_scanner_create");
    library.bind(a->zbar_image_scanner_set_config, "zbar_image_scanner_set_config");
    library.bind(a->zbar_image_scanner_destroy, "zbar_image_scanner_destroy");
    library.bind(a->zbar_image_create, "zbar_image_create");
    library.bind(a->zbar_image_set_format, "zbar_image_set_format");
    library.bind(a->zbar_image_set_size, "zbar_image_set_size");
    library.bind(a->zbar_image_set_data, "zbar_image_set_data");
    library.bind(a->zbar_image_set_crop, "zbar_image_set_crop");
    library.bind(a->zbar_scan_image, "zbar_scan_image");
    library.bind(a->zbar_image_first_symbol, "zbar_image_first_symbol");
    library.bind(a->zbar_symbol_next, "zbar_symbol_next");
    library.bind(a->zbar_symbol_get_type, "zbar_symbol_get_type");
    library.bind(a->zbar_get_symbol_name, "zbar_get_symbol_name");
    library.bind(a->zbar_symbol_get_data, "zbar_symbol_get_data");
    library.bind(a->zbar_symbol_get_data_length, "zbar_symbol_get_data_length");
    library.bind(a->zbar_symbol_get_quality, "zbar_symbol_get_quality");
    library.bind(a->zbar_symbol_get_loc_size, "zbar_symbol_get_loc_size");
    library.bind(a->zbar_symbol_get_loc_x, "zbar_symbol_get_loc_x");
    library.bind(a->zbar_symbol_get_loc_y, "zbar_symbol_get_loc_y");
    library.bind(a->zbar_image_destroy, "zbar_image_destroy");
    library.bind(a->zbar_image_scanner_enable_cache, "zbar_image_scanner_enable_cache");
    a->error = library.error();
    if (!a->error.empty()) std::fprintf(stderr, "No barcode reader (%s): pictures are read as holding no code\n", a->error.c_str());
    return a;
  }();
  return *api;
}

}  // namespace

// The zbar image scanner of one reader; used only on the decoding queue.
struct ReaderView::Decoder {
  Decoder() : zbar(zbarLibrary()), scanner(zbar.error.empty() ? zbar.zbar_image_scanner_create() : nullptr) {
    if (!scanner) return;
    // QR and SQ codes hand over their bytes as stored: without this zbar guesses their character set
    // (Shift-JIS first) and turns UTF-8 text into other characters.
    for (auto type : {zbar::ZBAR_QRCODE, zbar::ZBAR_SQCODE}) {
      zbar.zbar_image_scanner_set_config(scanner, type, zbar::ZBAR_CFG_BINARY, 1);
    }
  }
  ~Decoder() {
    if (scanner) zbar.zbar_image_scanner_destroy(scanner);
  }

  SymbolSet decode(const os::ui::Image& picture, const Rect& crop) {
    int w = picture.pixelWidth(), h = picture.pixelHeight();
    SymbolSet symbols;
    if (w <= 0 || h <= 0 || !scanner) return symbols;
    std::vector<uint8_t> grey = greyOf(picture);
    Rect area = ReaderView::uprightCropRect(crop, w, h);
    if (area.width() < 1 || area.height() < 1) return symbols;
    zbar::zbar_image_t* image = zbar.zbar_image_create();
    zbar.zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar.zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
    zbar.zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
    zbar.zbar_image_set_crop(image, static_cast<unsigned>(area.x()), static_cast<unsigned>(area.y()),
                        static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()));
    if (zbar.zbar_scan_image(scanner, image) > 0) {
      for (const zbar::zbar_symbol_t* s = zbar.zbar_image_first_symbol(image); s; s = zbar.zbar_symbol_next(s)) {
        Symbol symbol;
        symbol.type = typeOf(zbar.zbar_symbol_get_type(s));
        symbol.typeName = zbar.zbar_get_symbol_name(zbar.zbar_symbol_get_type(s));
        symbol.data.assign(zbar.zbar_symbol_get_data(s), zbar.zbar_symbol_get_data_length(s));
        symbol.quality = zbar.zbar_symbol_get_quality(s);
        for (unsigned i = 0; i < zbar.zbar_symbol_get_loc_size(s); ++i) {
          symbol.location.push_back({static_cast<double>(zbar.zbar_symbol_get_loc_x(s, i)),
                                     static_cast<double>(zbar.zbar_symbol_get_loc_y(s, i))});
        }
        symbols.push_back(std::move(symbol));
      }
    }
    zbar.zbar_image_destroy(image);
    return symbols;
  }

  void flush() {
    if (scanner) zbar.zbar_image_scanner_enable_cache(scanner, 0);
  }

  const ZbarLibrary& zbar;
  zbar::zbar_image_scanner_t* scanner;
};

namespace {

os::Queue& decodingQueue() {
  static os::Queue queue("os.camera.decode");
  return queue;
}

}  // namespace

void sim::waitForDecoding() { decodingQueue().barrier(); }

ReaderView::ReaderView() { setUp(); }

ReaderView::ReaderView(const Rect& frame) : View(frame) { setUp(); }

ReaderView::~ReaderView() { *alive_ = false; }

void ReaderView::setUp() {
  decoder_ = std::make_shared<Decoder>();
  setBackgroundColor(os::ui::Color::black());
  setClipsToBounds(true);
}

// Made on first use: a view cannot take subviews before something owns it.
void ReaderView::ensurePictureView() {
  if (pictureView_) return;
  pictureView_ = std::make_shared<os::ui::ImageView>(bounds());
  pictureView_->setContentMode(os::ui::ContentMode::scaleAspectFill);
  pictureView_->setUserInteractionEnabled(false);
  insertSubview(pictureView_, 0);
}

Rect ReaderView::uprightCropRect(const Rect& crop, int pixelWidth, int pixelHeight) {
  auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
  // Camera x runs down the picture; camera y from its right edge to its left.
  double top = clamp(crop.x()), bottom = clamp(crop.x() + crop.width());
  double fromRight = clamp(crop.y()), toRight = clamp(crop.y() + crop.height());
  double x0 = std::floor((1 - toRight) * pixelWidth), x1 = std::ceil((1 - fromRight) * pixelWidth);
  double y0 = std::floor(top * pixelHeight), y1 = std::ceil(bottom * pixelHeight);
  return Rect(x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0));
}

namespace {

// A picture shaped like a phone's screen, taken upright at its own resolution: taller than wide, from
// 3:4 to 9:22, and at least as wide as the view has points (a screenshot, a phone camera's picture),
// not a small label turned upright.
bool phoneShaped(int pw, int ph, os::ui::Size viewSize) {
  double aspect = static_cast<double>(pw) / ph;
  return ph > pw && aspect >= 9.0 / 22.0 && aspect <= 3.0 / 4.0 && pw >= viewSize.width;
}

}  // namespace

ReaderView::Placement ReaderView::place(const os::ui::ImageRef& picture, os::ui::Size viewSize, const Rect& crop) {
  Placement out;
  out.frame = picture;
  if (!picture || viewSize.width <= 0 || viewSize.height <= 0) return out;
  int pw = picture->pixelWidth(), ph = picture->pixelHeight();
  if (pw <= 0 || ph <= 0) return out;
  double viewAspect = viewSize.width / viewSize.height, aspect = static_cast<double>(pw) / ph;
  if (std::fabs(aspect / viewAspect - 1) <= 0.1) return out;  // shaped like the screen: the whole view
  const auto& src = picture->pixels();
  if (phoneShaped(pw, ph, viewSize)) {
    // Another phone's screen (a 1080 x 2400 screenshot): the whole view, fitted by its own proportions
    // on white and every pixel kept, so what lies in its middle lies in the scan window as it was.
    int fw = pw, fh = ph;
    if (aspect < viewAspect) {
      fw = static_cast<int>(std::lround(ph * viewAspect));
    } else {
      fh = static_cast<int>(std::lround(pw / viewAspect));
    }
    int x0 = (fw - pw) / 2, y0 = (fh - ph) / 2;
    std::vector<uint8_t> rgba(static_cast<size_t>(fw) * fh * 4, 255);
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const uint8_t* from = &src[(static_cast<size_t>(y) * pw + x) * 4];
        uint8_t* to = &rgba[(static_cast<size_t>(y + y0) * fw + x + x0) * 4];
        for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>(from[c] + (255 - from[3]));
      }
    }
    auto fitted = os::ui::Image::withPixels(fw, fh, std::move(rgba), fw / viewSize.width);
    if (!fitted) return out;
    out.frame = fitted;
    out.dx = x0;
    out.dy = y0;
    return out;
  }
  // The scan window in view points; the whole view when the crop leaves nothing.
  Rect window = uprightCropRect(crop, 1000000, 1000000);
  window = Rect(window.x() / 1e6 * viewSize.width, window.y() / 1e6 * viewSize.height, window.width() / 1e6 * viewSize.width,
                window.height() / 1e6 * viewSize.height);
  if (window.isEmpty()) window = Rect(0, 0, viewSize.width, viewSize.height);
  // Points of the window per pixel of the picture, with a margin as a hand leaves one.
  double fit = std::min(window.width() * 0.92 / pw, window.height() * 0.92 / ph);
  // Frame pixels per point: at least two (a phone's camera sees finer than its screen), more when the
  // picture would otherwise lose pixels, up to four.
  double perPoint = std::clamp(std::ceil(1 / fit), 2.0, 4.0);
  double pixelsPerPixel = fit * perPoint;  // frame pixels per picture pixel
  int up = pixelsPerPixel >= 1 ? static_cast<int>(std::floor(pixelsPerPixel)) : 1;
  int down = pixelsPerPixel >= 1 ? 1 : static_cast<int>(std::ceil(1 / pixelsPerPixel));
  int fw = static_cast<int>(std::lround(viewSize.width * perPoint)), fh = static_cast<int>(std::lround(viewSize.height * perPoint));
  int dw = (pw + down - 1) / down * up, dh = (ph + down - 1) / down * up;
  int x0 = static_cast<int>(std::lround((window.midX()) * perPoint)) - dw / 2;
  int y0 = static_cast<int>(std::lround((window.midY()) * perPoint)) - dh / 2;
  std::vector<uint8_t> rgba(static_cast<size_t>(fw) * fh * 4, 255);  // white paper around the label
  for (int y = 0; y < dh; ++y) {
    int fy = y0 + y;
    if (fy < 0 || fy >= fh) continue;
    int sy = std::min(ph - 1, y / up * down);
    for (int x = 0; x < dw; ++x) {
      int fx = x0 + x;
      if (fx < 0 || fx >= fw) continue;
      int sx = std::min(pw - 1, x / up * down);
      const uint8_t* from = &src[(static_cast<size_t>(sy) * pw + sx) * 4];
      uint8_t* to = &rgba[(static_cast<size_t>(fy) * fw + fx) * 4];
      // Premultiplied over white: a transparent pixel shows the paper.
      for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>(from[c] + (255 - from[3]));
      to[3] = 255;
    }
  }
  auto held = os::ui::Image::withPixels(fw, fh, std::move(rgba), perPoint);
  if (!held) return out;
  out.frame = held;
  out.scale = static_cast<double>(up) / down;
  out.dx = x0;
  out.dy = y0;
  return out;
}

os::ui::ImageRef ReaderView::heldPicture(const os::ui::ImageRef& picture, os::ui::Size viewSize, const Rect& crop) {
  return place(picture, viewSize, crop).frame;
}

void ReaderView::setScanCrop(const Rect& crop) {
  scanCrop_ = crop;
  heldSource_ = nullptr;  // a held picture is aimed at the new window
  heldPlacement_ = Placement();
}

void ReaderView::setTracksSymbols(bool tracks) {
  tracksSymbols_ = tracks;
  if (!tracks) {
    for (auto& v : trackingViews_) v->removeFromSuperview();
    trackingViews_.clear();
  }
}

void ReaderView::setTorchMode(int mode) {
  auto* device = defaultVideoDevice();
  if (!device || !device->hasTorch()) {
    torchMode_ = 0;
    return;
  }
  torchMode_ = mode;
  if (device->lockForConfiguration()) {
    device->setTorchMode(static_cast<TorchMode>(std::clamp(mode, 0, 2)));
    device->unlockForConfiguration();
  }
}

os::ui::ImageRef ReaderView::picture() const { return picture_; }

void ReaderView::start() {
  if (running_) return;
  running_ = true;
  std::weak_ptr<bool> alive = alive_;
  observation_ = observeFrames([this, alive](const Frame& frame) {
    if (alive.lock()) onFrame(frame);
  });
  if (auto current = currentFrame()) onFrame(*current);
}

void ReaderView::stop() {
  if (!running_) return;
  running_ = false;
  observation_.reset();
  waiting_.reset();
  ++generation_;
}

void ReaderView::flushCache() {
  waiting_.reset();
  ++generation_;
  auto decoder = decoder_;
  decodingQueue().async([decoder] { decoder->flush(); });
}

void ReaderView::layoutSubviews() {
  View::layoutSubviews();
  ensurePictureView();
  pictureView_->setFrame(bounds());
}

void ReaderView::onFrame(const Frame& received) {
  if (!running_) return;
  Frame frame = received;
  std::optional<Placement> held;
  if (frame.held) {
    // The same still scene seen again is the same view of it: made once.
    if (frame.picture != heldSource_) {
      heldSource_ = frame.picture;
      heldPlacement_ = place(frame.picture, bounds().size, scanCrop_);
    }
    frame.picture = heldPlacement_.frame;
    // A held picture is read whole when its window finds nothing (below), one shaped like the view
    // too: a screenshot's code need not lie where the window falls on it.
    held = heldPlacement_;
    held->source = heldSource_;
  }
  picture_ = frame.picture;
  ensurePictureView();
  pictureView_->setImage(frame.picture);
  if (busy_) {
    waiting_ = frame;
    waitingHeld_ = held;
    return;
  }
  decode(frame, held);
}

void ReaderView::decode(const Frame& frame, const std::optional<Placement>& held) {
  busy_ = true;
  auto decoder = decoder_;
  auto picture = frame.picture;
  Rect crop = scanCrop_;
  uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  decodingQueue().async([this, alive, decoder, picture, crop, generation, held] {
    SymbolSet symbols = decoder->decode(*picture, crop);
    if (symbols.empty() && held && held->source) {
      // Nothing in the window: the picture itself is tried whole, at its own pixels, as zbarimg reads
      // the file; what it finds is placed where the picture lies in the frame.
      symbols = decoder->decode(*held->source, Rect(0, 0, 1, 1));
      for (auto& symbol : symbols) {
        for (auto& p : symbol.location) p = {p.x * held->scale + held->dx, p.y * held->scale + held->dy};
      }
    }
    os::RunLoop::main().async([this, alive, picture, generation, symbols = std::move(symbols)]() mutable {
      if (alive.lock()) finished(generation, picture, std::move(symbols));
    });
  });
}

void ReaderView::finished(uint64_t generation, const os::ui::ImageRef& picture, SymbolSet symbols) {
  busy_ = false;
  ++decodedFrames_;
  bool current = running_ && generation == generation_;
  if (current && !symbols.empty()) {
    if (tracksSymbols_) showTracking(picture, symbols);
    // The delegate may stop the reader or drop it: keep this view alive through the call.
    auto self = shared_from_this_as<ReaderView>();
    if (auto delegate = delegate_.lock()) delegate->readerViewDidReadSymbols(*this, symbols, picture);
  }
  if (running_ && waiting_) {
    Frame next = *waiting_;
    auto held = waitingHeld_;
    waiting_.reset();
    waitingHeld_.reset();
    decode(next, held);
  }
}

void ReaderView::showTracking(const os::ui::ImageRef& picture, const SymbolSet& symbols) {
  for (auto& v : trackingViews_) v->removeFromSuperview();
  trackingViews_.clear();
  // The picture fills the view keeping its proportions (the overflow is cut off).
  Rect b = bounds();
  double pw = picture->pixelWidth(), ph = picture->pixelHeight();
  double scale = std::max(b.width() / pw, b.height() / ph);
  double ox = (b.width() - pw * scale) / 2, oy = (b.height() - ph * scale) / 2;
  for (const auto& symbol : symbols) {
    if (symbol.location.empty()) continue;
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (const auto& p : symbol.location) {
      minX = std::min(minX, p.x); maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y); maxY = std::max(maxY, p.y);
    }
    auto outline = std::make_shared<os::ui::View>(
        Rect(ox + minX * scale - 4, oy + minY * scale - 4, (maxX - minX) * scale + 8, (maxY - minY) * scale + 8));
    outline->setBackgroundColor(os::ui::Color::clear());
    outline->layer().setBorderColor(os::ui::Color::rgb(0x00E000));
    outline->layer().setBorderWidth(2);
    outline->setUserInteractionEnabled(false);
    addSubview(outline);
    trackingViews_.push_back(outline);
  }
}

}  // namespace os::camera
