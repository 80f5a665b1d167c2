// The reader view feeds camera frames to zbar: codes made by zint and qrencode (not by us), placed on
// a phone-sized picture plain, turned, scaled down or across the edge of the scan crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "os/camera/Camera.h"
#include "os/camera/ReaderView.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"
#include "tests/support/ThreadWait.h"

namespace fs = std::filesystem;
using os::camera::ReaderView;
using os::camera::SymbolSet;
using os::ui::Rect;

namespace {

constexpr int kScreenW = 375, kScreenH = 667;
// The scan window of a 375 by 667 screen: centred, twice as wide as high, 10 points from each side.
const Rect kWindow(10, kScreenH / 2.0 - (kScreenW - 20) / 4.0, kScreenW - 20, (kScreenW - 20) / 2.0);
// That window as a crop in the camera's axes.
const Rect kCrop(kWindow.y() / kScreenH, kWindow.x() / kScreenW, kWindow.height() / kScreenH, kWindow.width() / kScreenW);

// A code made by an outside tool, as a picture.
os::ui::ImageRef makeCode(const std::string& kind, const std::string& text) {
  fs::path file = testsupport::freshDir("code") / "code.png";
  std::string command = kind == "qr" ? "qrencode -s 4 -o " + file.string() + " '" + text + "'"
                                     : "zint -b " + kind + " -o " + file.string() + " -d '" + text + "'";
  int status = -1;
  std::string out = testsupport::run(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  auto image = os::ui::Image::withContentsOfFile(file);
  EXPECT_TRUE(image) << file;
  return image;
}

struct Placement {
  double centreX = kScreenW / 2.0, centreY = kScreenH / 2.0;
  double scale = 1;
  bool turned = false;  // a quarter turn
};

// Draws codes on a white phone-screen picture (nearest pixel; scale and quarter turns only).
os::ui::ImageRef scene(const std::vector<std::pair<os::ui::ImageRef, Placement>>& codes) {
  std::vector<uint8_t> rgba(static_cast<size_t>(kScreenW) * kScreenH * 4, 255);
  for (const auto& [code, at] : codes) {
    int cw = code->pixelWidth(), ch = code->pixelHeight();
    double w = (at.turned ? ch : cw) * at.scale, h = (at.turned ? cw : ch) * at.scale;
    int x0 = static_cast<int>(std::lround(at.centreX - w / 2)), y0 = static_cast<int>(std::lround(at.centreY - h / 2));
    for (int y = 0; y < static_cast<int>(h); ++y) {
      for (int x = 0; x < static_cast<int>(w); ++x) {
        int px = x0 + x, py = y0 + y;
        if (px < 0 || py < 0 || px >= kScreenW || py >= kScreenH) continue;
        // 4 by 4 samples a pixel: a scaled-down code gets grey edges, as a camera sees it.
        int sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < 16; ++i) {
          int sx = static_cast<int>((x + (i % 4 + 0.5) / 4) / at.scale), sy = static_cast<int>((y + (i / 4 + 0.5) / 4) / at.scale);
          if (at.turned) std::swap(sx, sy), sx = cw - 1 - sx;
          auto p = code->pixelAt(sx, sy);  // zeros outside the code
          for (int k = 0; k < 4; ++k) sum[k] += (sx < 0 || sy < 0 || sx >= cw || sy >= ch) ? 255 : p[k];
        }
        for (int k = 0; k < 4; ++k) rgba[(static_cast<size_t>(py) * kScreenW + px) * 4 + k] = static_cast<uint8_t>(sum[k] / 16);
      }
    }
  }
  return os::ui::Image::withPixels(kScreenW, kScreenH, std::move(rgba));
}

class Recorder : public os::camera::ReaderViewDelegate {
 public:
  void readerViewDidReadSymbols(ReaderView&, const SymbolSet& symbols, const os::ui::ImageRef&) override {
    reads.push_back(symbols);
  }
  std::vector<SymbolSet> reads;
};

class ReaderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock(os::Date(1.8e9));
    os::camera::sim::reset();
    reader_ = std::make_shared<ReaderView>(Rect(0, 0, kScreenW, kScreenH));
    reader_->setTracksSymbols(false);
    reader_->setScanCrop(kCrop);
    recorder_ = std::make_shared<Recorder>();
    reader_->setReaderDelegate(recorder_);
  }
  void TearDown() override {
    reader_.reset();
    os::camera::sim::reset();
    os::RunLoop::main().reset();
  }
  // Shows the scene and waits until the reader has decoded `frames` frames in all.
  void see(const os::ui::ImageRef& picture, uint64_t frames) {
    os::camera::sim::showPicture(picture);
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() >= frames; }, testsupport::kThreadWaitSeconds)) << frames;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& set : recorder_->reads) {
      for (const auto& s : set) out.push_back(s.data);
    }
    return out;
  }

  std::shared_ptr<ReaderView> reader_;
  std::shared_ptr<Recorder> recorder_;
};

TEST(ReaderViewCrop, TheCameraAxesAreTurnedAgainstThePicture) {
  struct Case {
    Rect crop;
    int w, h;
    Rect upright;
  } cases[] = {
      {{0, 0, 1, 1}, 375, 667, {0, 0, 375, 667}},
      // The scanner's window of a 320 by 568 screen, (10, 209, 300, 150).
      {{209.0 / 568, 10.0 / 320, 150.0 / 568, 300.0 / 320}, 320, 568, {10, 209, 300, 150}},
      // The camera's y runs from the right edge: a crop at its start is the picture's right side.
      {{0, 0, 0.5, 0.25}, 400, 800, {300, 0, 100, 400}},
      // Out of range values are held to the frame.
      {{-1, 0.5, 3, 2}, 100, 100, {0, 0, 50, 100}},
  };
  for (const auto& c : cases) {
    Rect r = ReaderView::uprightCropRect(c.crop, c.w, c.h);
    EXPECT_EQ(r, c.upright) << c.crop.x() << "," << c.crop.y();
  }
}

TEST_F(ReaderViewTest, CodesOfTheOutsideToolsAreReadPlainTurnedAndScaledDown) {
  struct Case {
    const char* kind;
    const char* text;
    const char* typeName;
    std::string expected;
  } cases[] = {
      {"20", "YT1234567890123", "CODE-128", "YT1234567890123"},
      {"8", "W1234567", "CODE-39", "W1234567"},
      {"13", "690123456789", "EAN-13", "6901234567892"},  // zint adds the check digit
      {"qr", "http://example.com/waybill?no=1", "QR-Code", "http://example.com/waybill?no=1"},
      // Its bytes as stored: UTF-8 Chinese is not taken for Shift-JIS.
      {"qr", "运单YT12345678", "QR-Code", "运单YT12345678"},
  };
  reader_->start();
  uint64_t frames = 0;
  for (const auto& c : cases) {
    auto code = makeCode(c.kind, c.text);
    ASSERT_TRUE(code);
    // A linear code turned a quarter is as long as the window is high: it is read scaled down.
    for (Placement at : {Placement{}, Placement{.scale = 0.5, .turned = true}, Placement{.scale = 0.75}}) {
      recorder_->reads.clear();
      see(scene({{code, at}}), ++frames);
      ASSERT_EQ(recorder_->reads.size(), 1u) << c.kind << " scale " << at.scale << " turned " << at.turned;
      ASSERT_EQ(recorder_->reads[0].size(), 1u);
      EXPECT_EQ(recorder_->reads[0][0].data, c.expected);
      EXPECT_EQ(recorder_->reads[0][0].typeName, c.typeName);
    }
  }
}

// The lens's own view (a webcam's frames; a held picture is read whole besides, below).
TEST_F(ReaderViewTest, OnlyWhatLiesWhollyInTheCropIsRead) {
  auto code = makeCode("20", "YT0000000001");
  auto qr = makeCode("qr", "SF1234567890");
  reader_->start();
  auto see = [&](const os::ui::ImageRef& picture, uint64_t frames) {
    os::camera::sim::showLensView(picture);
    ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() >= frames; }, testsupport::kThreadWaitSeconds)) << frames;
  };
  // Outside the window, above it.
  see(scene({{code, {.centreY = 120}}, {qr, {.centreY = 560}}}), 1);
  EXPECT_TRUE(recorder_->reads.empty());
  // Across its lower edge: half of each code lies outside.
  see(scene({{qr, {.centreY = kWindow.y() + kWindow.height()}}}), 2);
  see(scene({{code, {.centreX = kWindow.x() + kWindow.width()}}}), 3);
  EXPECT_TRUE(recorder_->reads.empty()) << texts()[0];
  // The whole frame when the crop is the whole frame.
  reader_->setScanCrop(Rect(0, 0, 1, 1));
  see(scene({{code, {.centreY = 120}}}), 4);
  EXPECT_EQ(texts(), std::vector<std::string>{"YT0000000001"});
}

TEST_F(ReaderViewTest, TwoCodesInOneFrameComeAsOneSetInZbarsOrder) {
  auto a = makeCode("20", "AAA111");
  auto b = makeCode("20", "BBB222");
  reader_->start();
  see(scene({{a, {.centreX = 100, .scale = 0.5}}, {b, {.centreX = 275, .scale = 0.5}}}), 1);
  ASSERT_EQ(recorder_->reads.size(), 1u);
  std::vector<std::string> got = texts();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"AAA111", "BBB222"}));
}

TEST_F(ReaderViewTest, NothingReachesTheDelegateAfterStopOrFlushAndEachFrameIsReadAgain) {
  auto code = makeCode("20", "SAME0001");
  auto picture = scene({{code, {}}});
  // Before start nothing is decoded; start reads the scene the camera already sees.
  os::camera::sim::showPicture(picture);
  os::RunLoop::main().drain();
  EXPECT_EQ(reader_->decodedFrames(), 0u);
  reader_->start();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() == 1; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(texts().size(), 1u);
  // Every frame of the same scene is read again (no symbol tracking between frames).
  os::camera::sim::deliverFrame();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() == 2; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(texts().size(), 2u);
  // A frame in flight when the reader stops never arrives.
  os::camera::sim::deliverFrame();
  reader_->stop();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() == 3; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(texts().size(), 2u);
  // Nor one in flight at flushCache.
  reader_->start();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() == 4; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(texts().size(), 3u);
  os::camera::sim::deliverFrame();
  reader_->flushCache();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() == 5; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(texts().size(), 3u);
  // A reader dropped with a frame in flight is not called.
  os::camera::sim::deliverFrame();
  reader_.reset();
  os::camera::sim::waitForDecoding();
  os::RunLoop::main().drain();
  EXPECT_EQ(texts().size(), 3u);
}

TEST_F(ReaderViewTest, TheTorchFollowsTheCamerasEquipment) {
  auto* camera = os::camera::defaultVideoDevice();
  ASSERT_TRUE(camera);
  reader_->setTorchMode(1);
  EXPECT_EQ(reader_->torchMode(), 1);
  EXPECT_EQ(camera->torchMode(), os::camera::TorchMode::on);
  EXPECT_FALSE(camera->isLockedForConfiguration());
  // Modes change only under the configuration lock.
  EXPECT_FALSE(camera->setFlashMode(os::camera::FlashMode::on));
  ASSERT_TRUE(camera->lockForConfiguration());
  EXPECT_FALSE(camera->lockForConfiguration());
  EXPECT_TRUE(camera->setFlashMode(os::camera::FlashMode::on));
  camera->unlockForConfiguration();
  reader_->setTorchMode(0);
  EXPECT_EQ(camera->torchMode(), os::camera::TorchMode::off);
  os::camera::sim::setCameraEquipment(false, false);
  reader_->setTorchMode(1);
  EXPECT_EQ(reader_->torchMode(), 0);
  EXPECT_EQ(camera->torchMode(), os::camera::TorchMode::off);
  EXPECT_EQ(os::camera::authorizationStatus(), os::camera::AuthorizationStatus::authorized);
  os::camera::sim::setAuthorizationStatus(os::camera::AuthorizationStatus::denied);
  EXPECT_EQ(os::camera::authorizationStatus(), os::camera::AuthorizationStatus::denied);
}

TEST_F(ReaderViewTest, TheViewShowsTheFrameAndOutlinesWhatItReads) {
  auto code = makeCode("20", "YT7777777777");
  reader_->setTracksSymbols(true);
  reader_->start();
  see(scene({{code, {}}}), 1);
  ASSERT_EQ(texts().size(), 1u);
  ASSERT_TRUE(reader_->picture());
  EXPECT_EQ(reader_->picture()->pixelWidth(), kScreenW);
  reader_->layoutIfNeeded();
  auto path = testsupport::saveScreen(*reader_, "camera_reader_view", 1);
  EXPECT_TRUE(fs::exists(path));
  // The outline sits around the code in the middle of the screen.
  ASSERT_EQ(reader_->subviews().size(), 2u);
  Rect outline = reader_->subviews()[1]->frame();
  EXPECT_NEAR(outline.x() + outline.width() / 2, kScreenW / 2.0, 3);
  EXPECT_NEAR(outline.y() + outline.height() / 2, kScreenH / 2.0, 20);
}

// A picture as zint writes it (a plain label, far wider than a phone is) held to the camera: it shows
// whole inside the scan window, as a person aims a label, and is read; turned upright, too large for
// the window, or shaped like the screen, likewise. The frame keeps the view's proportions.
TEST_F(ReaderViewTest, APlainLabelPictureIsHeldWholeInsideTheScanWindow) {
  auto code = makeCode("20", "YT6000000001");
  ASSERT_TRUE(code);
  ASSERT_GT(code->pixelWidth(), 2 * code->pixelHeight());  // a wide label, nothing like a screen
  // The same code a quarter turn (upright label) and twice as large (more than the window holds).
  auto turned = [&](const os::ui::ImageRef& c) {
    int w = c->pixelWidth(), h = c->pixelHeight();
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < h; ++x) {
        auto p = c->pixelAt(y, h - 1 - x);
        std::copy(p.begin(), p.end(), rgba.begin() + (static_cast<size_t>(y) * h + x) * 4);
      }
    return os::ui::Image::withPixels(h, w, std::move(rgba));
  };
  auto doubled = [&](const os::ui::ImageRef& c) {
    int w = c->pixelWidth(), h = c->pixelHeight();
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 16);
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 2 * w; ++x) {
        auto p = c->pixelAt(x / 2, y / 2);
        std::copy(p.begin(), p.end(), rgba.begin() + (static_cast<size_t>(y) * 2 * w + x) * 4);
      }
    return os::ui::Image::withPixels(2 * w, 2 * h, std::move(rgba));
  };
  reader_->start();
  uint64_t frames = 0;
  for (const auto& [what, picture] : std::vector<std::pair<const char*, os::ui::ImageRef>>{
           {"as zint writes it", code}, {"upright", turned(code)}, {"twice as large", doubled(code)}}) {
    SCOPED_TRACE(what);
    recorder_->reads.clear();
    see(picture, ++frames);
    EXPECT_EQ(texts(), std::vector<std::string>{"YT6000000001"});
    // What the viewfinder shows: a frame of the screen's proportions, the label within the window.
    auto shown = reader_->picture();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(static_cast<double>(shown->pixelWidth()) / shown->pixelHeight(), double(kScreenW) / kScreenH, 0.01);
    double perPoint = static_cast<double>(shown->pixelWidth()) / kScreenW;
    int dark = 0, outside = 0;
    for (int y = 0; y < shown->pixelHeight(); y += 2)
      for (int x = 0; x < shown->pixelWidth(); x += 2) {
        if (shown->pixelAt(x, y)[0] > 128) continue;
        ++dark;
        outside += !kWindow.contains({x / perPoint, y / perPoint});
      }
    EXPECT_GT(dark, 100);
    EXPECT_EQ(outside, 0);
  }
  // The same picture seen again is the same frame, made once.
  auto before = reader_->picture();
  os::camera::sim::deliverFrame();
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return reader_->decodedFrames() >= frames + 1; }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(reader_->picture(), before);
  reader_->layoutIfNeeded();
  testsupport::saveScreen(*reader_, "camera_reader_view_held_label", 1);
}

// Pictures of every shape a phone's screenshot or a label comes in, a Code 128 drawn in at its own
// pixels: wherever zbarimg reads the file, the reader given the picture reads it too (a screenshot of
// today's tall phones is fitted by its own proportions; what the window misses is read whole).
TEST_F(ReaderViewTest, APictureIsReadWhereverZbarimgReadsIt) {
  auto code = makeCode("20", "YT8000000001");
  ASSERT_TRUE(code);
  const int cw = code->pixelWidth(), ch = code->pixelHeight();
  struct Shape {
    const char* name;
    int w, h;
    double centreX, centreY;  // where the code's middle lies, as parts of the picture
    bool outsideWindow = false;  // shaped like the view, the code wholly outside the scan window
  };
  const Shape shapes[] = {
      {"1080 x 2400, the code in the middle", 1080, 2400, 0.5, 0.5},
      {"1080 x 2340", 1080, 2340, 0.5, 0.5},
      {"1170 x 2532", 1170, 2532, 0.5, 0.5},
      {"1440 x 3200", 1440, 3200, 0.5, 0.5},
      {"1080 x 1920, shaped like the view", 1080, 1920, 0.5, 0.5},
      {"750 x 1334, shaped like the view", 750, 1334, 0.5, 0.5},
      // Shaped like the view (within a tenth of 375:667), the code outside the scan window.
      {"1080 x 1920, the code near the top", 1080, 1920, 0.5, 0.15, true},
      {"1080 x 1920, the code near the bottom", 1080, 1920, 0.5, 0.85, true},
      {"750 x 1334, the code near the top", 750, 1334, 0.5, 0.15, true},
      {"750 x 1334, the code near the bottom", 750, 1334, 0.5, 0.85, true},
      {"720 x 1280, the code near the top", 720, 1280, 0.5, 0.15, true},
      {"720 x 1280, the code near the bottom", 720, 1280, 0.5, 0.85, true},
      {"1242 x 2208, the code near the top", 1242, 2208, 0.5, 0.15, true},
      {"1242 x 2208, the code near the bottom", 1242, 2208, 0.5, 0.85, true},
      {"1536 x 2048, a tablet", 1536, 2048, 0.5, 0.5},
      {"1080 x 2400, the code near the top", 1080, 2400, 0.5, 0.15},
      {"2400 x 1080, a screenshot held sideways", 2400, 1080, 0.5, 0.5},
      {"1000 x 1000", 1000, 1000, 0.5, 0.5},
      {"3000 x 300, a long strip", 3000, 300, 0.5, 0.5},
  };
  reader_->start();
  uint64_t frames = 0;
  const fs::path dir = testsupport::freshDir("shapes");
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<uint8_t> rgba(static_cast<size_t>(shape.w) * shape.h * 4, 255);
    const int x0 = static_cast<int>(shape.w * shape.centreX) - cw / 2, y0 = static_cast<int>(shape.h * shape.centreY) - ch / 2;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        auto p = code->pixelAt(x, y);
        int px = x0 + x, py = y0 + y;
        if (px < 0 || py < 0 || px >= shape.w || py >= shape.h) continue;
        for (int k = 0; k < 4; ++k) rgba[(static_cast<size_t>(py) * shape.w + px) * 4 + k] = p[k];
      }
    auto picture = os::ui::Image::withPixels(shape.w, shape.h, std::move(rgba));
    ASSERT_TRUE(picture);
    if (shape.outsideWindow) {
      EXPECT_EQ(ReaderView::heldPicture(picture, {kScreenW, kScreenH}, kCrop), picture);  // the whole view, as it is
      EXPECT_FALSE(ReaderView::uprightCropRect(kCrop, shape.w, shape.h).intersects(Rect(x0, y0, cw, ch)));
    }
    // The oracle: zbarimg reads the file.
    fs::path file = dir / (std::to_string(shape.w) + "x" + std::to_string(shape.h) + "-" + std::to_string(frames) + ".png");
    testsupport::writeFile(file, picture->pngData());
    int status = -1;
    std::string oracle = testsupport::run("zbarimg --quiet --raw " + file.string() + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << oracle;
    ASSERT_EQ(oracle, "YT8000000001\n");
    recorder_->reads.clear();
    see(picture, ++frames);
    EXPECT_EQ(texts(), std::vector<std::string>{"YT8000000001"});
    // Where the reader says the code lies is inside the frame it shows.
    ASSERT_FALSE(recorder_->reads.empty());
    auto shown = reader_->picture();
    for (const auto& p : recorder_->reads[0][0].location) {
      EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < shown->pixelWidth() && p.y < shown->pixelHeight()) << p.x << "," << p.y;
    }
  }
  // The tall screenshot is the camera's whole view, fitted: the frame keeps the screen's proportions
  // and every pixel of the picture.
  auto tall = os::ui::Image::withColor(os::ui::Color::white(), {1080, 2400});
  auto fitted = ReaderView::heldPicture(tall, {kScreenW, kScreenH}, kCrop);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->pixelHeight(), 2400);
  EXPECT_NEAR(static_cast<double>(fitted->pixelWidth()) / fitted->pixelHeight(), double(kScreenW) / kScreenH, 0.01);
}

// A picture shaped like the screen is the camera's whole view, as it is (a screenshot of a phone's
// camera, the example pictures): nothing is moved.
TEST(CameraScene, AScreenShapedPictureIsTheWholeView) {
  auto phone = os::ui::Image::withColor(os::ui::Color::white(), {kScreenW, kScreenH});
  EXPECT_EQ(ReaderView::heldPicture(phone, {kScreenW, kScreenH}, kCrop), phone);
  auto bigger = os::ui::Image::withColor(os::ui::Color::white(), {750, 1334});
  EXPECT_EQ(ReaderView::heldPicture(bigger, {kScreenW, kScreenH}, kCrop), bigger);
  auto label = os::ui::Image::withColor(os::ui::Color::black(), {492, 232});
  auto held = ReaderView::heldPicture(label, {kScreenW, kScreenH}, kCrop);
  ASSERT_NE(held, label);
  EXPECT_NEAR(static_cast<double>(held->pixelWidth()) / held->pixelHeight(), double(kScreenW) / kScreenH, 0.01);
}

TEST(CameraScene, AFileThatIsNoPictureIsRefused) {
  os::camera::sim::reset();
  fs::path file = testsupport::freshDir("scene") / "note.png";
  testsupport::writeFile(file, "not a picture");
  std::string error;
  EXPECT_FALSE(os::camera::sim::showImage(file, &error));
  EXPECT_NE(error.find("note.png"), std::string::npos);
  EXPECT_FALSE(os::camera::currentFrame());
  std::string webcamError;
  EXPECT_FALSE(os::camera::startWebcam((testsupport::freshDir("cam") / "video9").string(), &webcamError));
  EXPECT_NE(webcamError.find("cannot open"), std::string::npos) << webcamError;
}

}  // namespace
