// A tiny app for the simulator's tests: a text field (tag 1) at (20, 100, 335, 40), a button "按钮" at
// (20, 200, 335, 44) that shows "已点击" in a label, and a label that repeats the field's text as
// "输入：<text>" whenever it changes (the field refuses the key "#"), and a label "相机：<width>x<height>" with the size of each picture
// the camera sees, and a grey area at (20, 340, 335, 40) that shows "五连击" in a label below it once five
// taps in a row reach it (a tap gesture of five taps). A label "被拦下" is drawn over a grey card at
// (20, 450, 335, 44) that takes no tap. A label "藏在下面" at (20, 500, 335, 30) lies under a white card at
// (20, 495, 335, 40), so nobody sees it; a label "守纪标兵" at (20, 550, 150, 24) lies under a transparent
// control of its size, whose tap shows "扣分记录" in a label at (20, 590, 335, 30). It prints "probe: will terminate" when the application hears
// that it terminates.
// The button's tap also shows "两秒后" two seconds of the clock later. Two buttons at (20, 625, 160, 30)
// "忙一阵" and (195, 625, 160, 30) "白忙" keep a work queue busy for two and a half seconds of wall time (as an
// app's work on a busy machine is slow), then the first one's title says "忙完了",
// the second one's says nothing new.
//   simulator_probe [--headless] [--script FILE] [--run-dir DIR] [--printer DIR]
//                   [--control FD [--manual-clock [--clock-at SECONDS]]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/camera/Camera.h"
#include "os/foundation/RunLoop.h"
#include "os/simulator/Simulator.h"
#include "os/ui/Button.h"
#include "os/ui/Color.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"
#include "os/ui/Window.h"

namespace {

class ProbeScreen : public os::ui::ViewController, public os::ui::TextFieldDelegate {
 public:
  bool textFieldShouldChangeCharactersInRange(os::ui::TextField&, os::ui::TextRange, const std::string& replacement) override {
    return replacement != "#";
  }
  void viewDidLoad() override {
    view()->setBackgroundColor(os::ui::Color::white());
    field_ = std::make_shared<os::ui::TextField>(os::ui::Rect{20, 100, 335, 40});
    field_->setTag(1);
    field_->setDelegate(std::static_pointer_cast<os::ui::TextFieldDelegate>(shared_from_this_as<ProbeScreen>()));
    field_->setBackgroundColor(os::ui::Color::rgb(0xEEEEEE));
    view()->addSubview(field_);
    echo_ = std::make_shared<os::ui::Label>(os::ui::Rect{20, 150, 335, 30});
    echo_->setText("输入：");
    view()->addSubview(echo_);
    field_->addTarget(this, [this](os::ui::Control&) { echo_->setText("输入：" + field_->text()); },
                      os::ui::ControlEvent::editingChanged);
    auto button = std::make_shared<os::ui::Button>(os::ui::Rect{20, 200, 335, 44});
    button->setTitle(std::string("按钮"), os::ui::ControlState::normal);
    button->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
    button->setBackgroundColor(os::ui::Color::rgb(0x38ADFF));
    auto tapped = std::make_shared<os::ui::Label>(os::ui::Rect{20, 260, 335, 30});
    view()->addSubview(tapped);
    button->addTarget(this,
                      [tapped](os::ui::Control&) {
                        tapped->setText("已点击");
                        // Two seconds of the clock later, the label says so (a driver's manual clock moves it).
                        os::RunLoop::main().after(2, [tapped] { tapped->setText("两秒后"); });
                      },
                      os::ui::ControlEvent::touchUpInside);
    view()->addSubview(button);
    auto camera = std::make_shared<os::ui::Label>(os::ui::Rect{20, 300, 335, 30});
    view()->addSubview(camera);
    auto fiveTaps = std::make_shared<os::ui::View>(os::ui::Rect{20, 340, 335, 40});
    fiveTaps->setBackgroundColor(os::ui::Color::rgb(0xDDDDDD));
    fiveTaps->setUserInteractionEnabled(true);
    auto recognized = std::make_shared<os::ui::Label>(os::ui::Rect{20, 390, 335, 30});
    view()->addSubview(recognized);
    auto taps = std::make_shared<os::ui::TapGestureRecognizer>();
    taps->numberOfTapsRequired = 5;
    taps->addTarget([recognized](os::ui::GestureRecognizer& g) {
      if (g.state() == os::ui::GestureRecognizer::recognized) recognized->setText("五连击");
    });
    fiveTaps->addGestureRecognizer(taps);
    view()->addSubview(fiveTaps);
    // A text drawn over a grey card that takes no tap (nothing behind it reacts to a finger).
    auto card = std::make_shared<os::ui::View>(os::ui::Rect{20, 450, 335, 44});
    card->setBackgroundColor(os::ui::Color::rgb(0xCCCCCC));
    view()->addSubview(card);
    auto drawn = std::make_shared<os::ui::Label>(os::ui::Rect{20, 450, 335, 44});
    drawn->setText("被拦下");
    drawn->setUserInteractionEnabled(false);
    view()->addSubview(drawn);
    // A text nobody sees: a card lies over it.
    auto hidden = std::make_shared<os::ui::Label>(os::ui::Rect{20, 500, 335, 30});
    hidden->setText("藏在下面");
    view()->addSubview(hidden);
    auto cover = std::make_shared<os::ui::View>(os::ui::Rect{20, 495, 335, 40});
    cover->setBackgroundColor(os::ui::Color::white());
    view()->addSubview(cover);
    // A label whose tap is a transparent control's, laid over it.
    auto standing = std::make_shared<os::ui::Label>(os::ui::Rect{20, 550, 150, 24});
    standing->setText("守纪标兵");
    view()->addSubview(standing);
    auto record = std::make_shared<os::ui::Label>(os::ui::Rect{20, 590, 335, 30});
    view()->addSubview(record);
    auto overStanding = std::make_shared<os::ui::Control>(os::ui::Rect{20, 550, 150, 24});
    overStanding->addTarget(this, [record](os::ui::Control&) { record->setText("扣分记录"); },
                            os::ui::ControlEvent::touchUpInside);
    view()->addSubview(overStanding);
    addBusyButton("忙一阵", {20, 625, 160, 30}, "忙完了");
    addBusyButton("白忙", {195, 625, 160, 30}, "");
    cameraObservation_ = os::camera::observeFrames([camera](const os::camera::Frame& frame) {
      camera->setText("相机：" + std::to_string(frame.picture->pixelWidth()) + "x" +
                      std::to_string(frame.picture->pixelHeight()));
    });
  }

 private:
  void addBusyButton(const std::string& title, os::ui::Rect frame, const std::string& done) {
    auto button = std::make_shared<os::ui::Button>(frame);
    button->setTitle(title, os::ui::ControlState::normal);
    button->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
    button->setBackgroundColor(os::ui::Color::rgb(0x888888));
    std::weak_ptr<os::ui::Button> weak = button;
    button->addTarget(this,
                      [weak, done](os::ui::Control&) {
                        os::Queue::global().async([weak, done] {
                          auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
                          while (std::chrono::steady_clock::now() < end) {
                          }
                          os::RunLoop::main().async([weak, done] {
                            auto b = weak.lock();
                            if (b && !done.empty()) b->setTitle(done, os::ui::ControlState::normal);
                          });
                        });
                      },
                      os::ui::ControlEvent::touchUpInside);
    view()->addSubview(button);
  }

  std::shared_ptr<os::ui::TextField> field_;
  std::shared_ptr<os::ui::Label> echo_;
  std::unique_ptr<os::camera::FrameObservation> cameraObservation_;
};

class ProbeApp : public os::ui::ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(os::ui::Application&, const os::Value&) override {
    window_ = std::make_shared<os::ui::Window>();
    window_->setRootViewController(std::make_shared<ProbeScreen>());
    window_->makeKeyAndVisible();
    return true;
  }
  // Tells the tests that the run ended through the application's own end.
  void applicationWillTerminate(os::ui::Application&) override {
    std::printf("probe: will terminate\n");
    std::fflush(stdout);
  }

 private:
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

int main(int argc, char** argv) {
  os::simulator::Options options;
  options.runDirectory = "probe-run";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--headless") options.headless = true;
    else if (a == "--script" && i + 1 < argc) options.script = argv[++i];
    else if (a == "--run-dir" && i + 1 < argc) options.runDirectory = argv[++i];
    else if (a == "--printer" && i + 1 < argc) options.printer = argv[++i];
    else if (a == "--control" && i + 1 < argc) options.control = std::atoi(argv[++i]), options.headless = true;
    else if (a == "--manual-clock") options.manualClock = true;
    else if (a == "--clock-at" && i + 1 < argc) options.clockAt = std::atof(argv[++i]);
    else {
      std::fprintf(stderr, "simulator_probe: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!options.headless && !os::simulator::hasDisplay()) options.headless = true;
  return os::simulator::run(std::make_shared<ProbeApp>(), options);
}
