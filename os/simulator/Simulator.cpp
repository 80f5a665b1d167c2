#include "os/simulator/Simulator.h"

#include "os/camera/Camera.h"
#include "os/camera/ImagePicker.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <variant>

#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/location/Location.h"
#include "os/media/Media.h"
#include "os/net/HttpClient.h"
#include "os/push/PushClient.h"
#include "os/net/Reachability.h"
#include "os/pay/PaymentService.h"
#include "os/bluetooth/Simulation.h"
#include "os/simulator/FrameLoop.h"
#include "os/simulator/HeadlessScreens.h"
#include "os/simulator/SmsInbox.h"
#include "os/simulator/printer/Control.h"
#include "os/simulator/printer/Printer.h"
#include "os/simulator/ControlLines.h"
#include "os/simulator/StepScript.h"
#include "os/simulator/TextTarget.h"
#include "os/simulator/WindowDisplay.h"
#include "os/ui/AlertController.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"

namespace os::simulator {

namespace {

namespace fs = std::filesystem;

int gSignalPipe[2] = {-1, -1};

extern "C" void onSignal(int) {
  char c = 1;
  ssize_t ignored = ::write(gSignalPipe[1], &c, 1);
  (void)ignored;
}

constexpr double kFrameInterval = 1.0 / 60;
constexpr double kHeadlessFrameInterval = 0.1;
constexpr double kSmsBannerSeconds = 4;

// The run: what is shown, the script being played and how it ends.
class Session {
 public:
  explicit Session(const Options& options) : options_(options) {}

  int exitCode() const { return exitCode_; }
  bool ended() const { return ended_; }

  void end(int code) {
    if (ended_) return;
    exitCode_ = code;
    ended_ = true;
  }

  // ---- Screen ----
  std::shared_ptr<ui::Window> window() const { return ui::Application::sharedApplication().keyWindow(); }

  bool openWindow(std::string* error) {
    auto screen = ui::Screen::main();
    width_ = static_cast<int>(std::lround(screen.bounds.size.width * options_.scale));
    height_ = static_cast<int>(std::lround(screen.bounds.size.height * options_.scale));
    WindowEvents events;
    events.touch = [this](int phase, double x, double y) { touch(phase, x, y); };
    events.text = [this](const std::string& text) { typeIntoField(text); };
    events.key = [this](const std::string& key) { pressKey(key); };
    events.wheel = [this](double x, double y, double dy) { scroll(x, y, dy); };
    events.drop = [this](const std::string& file) { showToCamera(file); };
    events.close = [this] { end(0); };
    events.lost = [this] { end(1); };  // the window system went away: the run ends as failed
    display_ = std::make_unique<WindowDisplay>();
    auto name = Bundle::mainBundle().infoValue("CFBundleDisplayName");
    std::string title = name.is_string() ? name.get<std::string>() : std::string("courier");
    return display_->open(title, width_, height_, options_.scale, std::move(events), error);
  }

  void closeWindow() {
    if (display_) display_->close();
  }

  // When the screen next changes though no work runs: what moves with the clock in the window (an
  // animation, a marquee setting off or scrolling), a headless change waiting for its turn to be
  // written. Date::distantFuture() when nothing will.
  Date nextScreenMove() const {
    auto w = window();
    if (!w) return Date::distantFuture();
    if (options_.headless) return screens_.nextLookDate(*w);
    if (!display_) return Date::distantFuture();
    Date next = frames_.nextFrameDate();
    if (ui::Keyboard::shared().window()) {
      Date keys = keyboardFrames_.nextFrameDate();
      if (keys.timeIntervalSince1970() < next.timeIntervalSince1970()) next = keys;
    }
    return next;
  }

  // Runs when something may have changed (work ran, or something moved with the clock), at most once a
  // frame: the screen is drawn or written when it changed, and a script's wait looks again.
  void screenMayHaveChanged() {
    if (!options_.headless) drawFrame();
    else writeScreenIfChanged();
    checkWaitCondition();
  }

  // Draws only when something shown may have changed (see ui::FrameRenderer): an idle screen costs
  // no drawing at all, frames reuse their memory, and when only a scrolling marquee moves, only its
  // strip is drawn and sent to the window. The window takes the drawing's own pixel format.
  // The keyboard (keys, or an input view such as a picker with its toolbar) lives in a window of its
  // own above the app's: it is drawn over the app's frame where it stands.
  void drawFrame() {
    auto w = window();
    if (!w || !display_) return;
    auto keyboard = ui::Keyboard::shared().window();
    bool appChanged = frames_.drawIfNeeded(*w, options_.scale);
    bool keysChanged = keyboard && keyboardFrames_.drawIfNeeded(*keyboard, options_.scale);
    bool shownChanged = (keyboard != nullptr) != keyboardDrawn_;
    keyboardDrawn_ = keyboard != nullptr;
    if (!appChanged && !keysChanged && !shownChanged) return;
    int width = frames_.pixelWidth(), height = frames_.pixelHeight();
    ui::PixelRect whole{0, 0, width, height};
    if (!keyboard || keyboardFrames_.pixelWidth() != width || keyboardFrames_.pixelHeight() != height) {
      display_->present(frames_.argbPixels(), frames_.argbStride(), width, height,
                        shownChanged || !appChanged ? whole : frames_.damage());
      return;
    }
    // Premultiplied ARGB words: the keys' window over the app's, source over destination.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    composed_.resize(rowBytes * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      std::memcpy(composed_.data() + rowBytes * y, frames_.argbPixels() + static_cast<size_t>(frames_.argbStride()) * y, rowBytes);
    }
    ui::Rect area = ui::Keyboard::shared().frame();
    int top = std::clamp(static_cast<int>(std::floor(area.origin.y * options_.scale)), 0, height);
    int bottom = std::clamp(static_cast<int>(std::ceil((area.origin.y + area.size.height) * options_.scale)), 0, height);
    for (int y = top; y < bottom; ++y) {
      const uint8_t* keys = keyboardFrames_.argbPixels() + static_cast<size_t>(keyboardFrames_.argbStride()) * y;
      uint8_t* out = composed_.data() + rowBytes * y;
      for (int x = 0; x < width; ++x) {
        uint32_t k = 0, d = 0;
        std::memcpy(&k, keys + x * 4, 4);
        std::memcpy(&d, out + x * 4, 4);
        unsigned alpha = k >> 24;
        uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          unsigned c = ((k >> shift) & 0xFF) + ((d >> shift) & 0xFF) * (255 - alpha) / 255;
          v |= static_cast<uint32_t>(c & 0xFF) << shift;
        }
        std::memcpy(out + x * 4, &v, 4);
      }
    }
    display_->present(composed_.data(), static_cast<int>(rowBytes), width, height, whole);
  }

  // Headless: the screen written when it changed, at most a few times a second while it keeps
  // changing (see HeadlessScreens).
  void writeScreenIfChanged() {
    if (auto w = window()) screens_.screenMayHaveChanged(*w);
  }
  // Headless: a change still waiting for its turn is written now (the run ends).
  void flushScreen() {
    if (!options_.headless) return;
    if (auto w = window()) screens_.flush(*w);
  }

  static void writePNG(const ui::View& view, const fs::path& path, const char* label) {
    HeadlessScreens::writePNG(view, path, label);
  }

  // ---- Input ----
  void touch(int phase, double x, double y) {
    auto w = window();
    if (!w) return;
    if (phase == 0) {
      // A finger on the keyboard (or its input view) touches the keyboard's window.
      auto keyboard = ui::Keyboard::shared().window();
      std::shared_ptr<ui::Window> target = w;
      if (keyboard && keyboard->pointInside({x, y})) target = keyboard;
      // Taps in quick succession at one place count up, as the phone counts them (a double tap is
      // the second of two).
      double now = Date::now().timeIntervalSince1970();
      bool again = now - lastTapEnd_ <= kMultiTapInterval && std::abs(x - lastTap_.x) <= kMultiTapDistance &&
                   std::abs(y - lastTap_.y) <= kMultiTapDistance;
      tapCount_ = again ? tapCount_ + 1 : 1;
      touch_ = std::make_unique<ui::TouchSession>(target, ui::Point{x, y}, tapCount_);
    } else if (touch_ && phase == 1) {
      touch_->moveTo({x, y});
    } else if (touch_ && phase == 2) {
      touch_->moveTo({x, y});
      touch_->end();
      touch_.reset();
      lastTapEnd_ = Date::now().timeIntervalSince1970();
      lastTap_ = {x, y};
    }
  }

  static std::shared_ptr<ui::TextField> editingField() {
    return std::dynamic_pointer_cast<ui::TextField>(ui::Responder::currentFirstResponder());
  }

  bool typeIntoField(const std::string& text) {
    auto field = editingField();
    if (!field) return false;
    return ui::driver::typeText(field, text);
  }

  // A script's typing: one character (one UTF-8 sequence) at a time, as keys; it stops at the first
  // keystroke the field refuses. Absent when every character went in, else why not, naming the
  // character and what the field holds.
  std::optional<std::string> typeStep(const std::string& text) {
    auto field = editingField();
    if (!field) return "no text field is being edited";
    std::size_t at = 0, index = 0;
    while (at < text.size()) {
      auto lead = static_cast<unsigned char>(text[at]);
      std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
      std::string c = text.substr(at, n);
      ++index;
      if (!ui::driver::typeText(field, c)) {
        return "the text field refused \"" + c + "\", character " + std::to_string(index) + " of \"" + text +
               "\" (it holds \"" + field->text() + "\")";
      }
      at += n;
    }
    return std::nullopt;
  }

  bool pressKey(const std::string& key) {
    if (key == "back") return ui::driver::backGesture(window());
    auto field = editingField();
    if (!field) return false;
    if (key == "backspace") return ui::driver::deleteBackward(field) == 1;
    return ui::driver::pressReturn(field);
  }

  void scroll(double x, double y, double dy) {
    auto w = window();
    if (!w) return;
    for (auto v = w->hitTest({x, y}); v; v = v->superview()) {
      auto scrollView = std::dynamic_pointer_cast<ui::ScrollView>(v);
      if (!scrollView) continue;
      ui::Point offset = scrollView->contentOffset();
      double minY = scrollView->minimumContentOffset().y;
      double maxY = std::max(minY, scrollView->contentSize().height + scrollView->contentInset().bottom -
                                       scrollView->bounds().size.height);
      offset.y = std::clamp(offset.y - dy * 40, minY, maxY);
      scrollView->setContentOffset(offset);
      return;
    }
  }

  // ---- Script ----
  void play(std::vector<Step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    RunLoop::main().async([this] { runNextStep(); });
  }

  void runNextStep() {
    if (ended_ || waiting_) return;
    if (next_ >= steps_.size()) {
      if (options_.headless) finish(0);
      return;
    }
    perform(steps_[next_++]);
  }

  // Ends a step: the script goes on with its next step, or (a failure) ends; a step taken from the
  // control channel is answered instead.
  void stepDone(const Step& step, const std::optional<std::string>& failure) {
    if (controlled_) return answerStep(failure);
    if (failure) return fail(step, *failure);
    RunLoop::main().async([this] { runNextStep(); });
  }

  void perform(const Step& step) {
    auto w = window();
    auto proceed = [this, &step] { stepDone(step, std::nullopt); };
    auto fail = [this](const Step& s, const std::string& why) { stepDone(s, why); };
    // A step of the control channel waits for nothing: the driver moves the clock and asks again.
    if (controlled_ && (step.kind == Step::Kind::tapText || step.kind == Step::Kind::waitFor ||
                        step.kind == Step::Kind::waitForMatch || step.kind == Step::Kind::waitSms ||
                        step.kind == Step::Kind::wait)) {
      return stepDone(step, checkNow(step));
    }
    switch (step.kind) {
      case Step::Kind::tap: {
        // N taps in a row: each touch carries its place in the series, as a finger's quick taps do.
        int taps = step.numbers.size() > 2 ? static_cast<int>(step.numbers[2]) : 1;
        for (int i = 1; i <= taps; ++i) {
          if (!w || !ui::TouchSession::tap(w, {step.numbers[0], step.numbers[1]}, i)) {
            return fail(step, "nothing to tap there");
          }
        }
        return proceed();
      }
      case Step::Kind::tapText: {
        // The screen may still be settling (a page sliding in or out, an answer on its way): the step
        // waits, looking once a frame, until exactly one visible view shows the text.
        std::string missed;
        if (tapText(step.text, &missed)) return missed.empty() ? proceed() : fail(step, missed);
        waiting_ = true;
        std::string text = step.text;
        int line = step.line;
        waitCondition_ = [this, text, line] {
          std::string miss;
          if (!tapText(text, &miss)) return false;
          if (!miss.empty()) {
            // The tap went elsewhere: the run ends here rather than going on as if it had done its work.
            std::fprintf(stderr, "courier: script line %d: %s\n", line, miss.c_str());
            finish(1);
          }
          return true;
        };
        waitFailsAfter(step.numbers[0], [this, text, line] {
          std::fprintf(stderr, "courier: script line %d: %s\n", line, findTextTarget(window(), text).error.c_str());
        });
        return;
      }
      case Step::Kind::drag: {
        if (!w) return fail(step, "no screen");
        int moves = step.numbers.size() > 4 ? std::max(1, static_cast<int>(step.numbers[4])) : 10;
        ui::TouchSession finger(w, {step.numbers[0], step.numbers[1]});
        for (int i = 1; i <= moves; ++i) {
          double t = static_cast<double>(i) / moves;
          finger.moveTo({step.numbers[0] + (step.numbers[2] - step.numbers[0]) * t,
                         step.numbers[1] + (step.numbers[3] - step.numbers[1]) * t});
        }
        finger.end();
        return proceed();
      }
      case Step::Kind::type:
        if (auto refused = typeStep(step.text)) return fail(step, *refused);
        return proceed();
      case Step::Kind::key:
        if (!pressKey(step.text)) return fail(step, "the key did nothing");
        return proceed();
      case Step::Kind::wait:
        waiting_ = true;
        RunLoop::main().after(step.numbers[0], [this] {
          waiting_ = false;
          runNextStep();
        });
        return;
      case Step::Kind::waitFor: {
        // Waits for what a person sees: the text shown where a finger on it reaches it (tap-text's
        // rules), not a text left under a page, an alert or an overlay.
        waiting_ = true;
        std::string text = step.text;
        waitCondition_ = [this, text] { return showsText(text); };
        int line = step.line;
        waitFailsAfter(step.numbers[0], [this, text, line] {
          std::string why;
          showsText(text, &why);
          std::fprintf(stderr, "courier: script line %d: \"%s\" did not appear in time%s\n", line, text.c_str(),
                       why.empty() ? "" : (" (" + why + ")").c_str());
        });
        return;
      }
      case Step::Kind::waitForMatch: {
        waiting_ = true;
        std::string pattern = step.text;
        waitCondition_ = [this, pattern] { return showsMatch(pattern); };
        int line = step.line;
        waitFailsAfter(step.numbers[0], [this, pattern, line] {
          std::string why;
          showsMatch(pattern, &why);
          std::fprintf(stderr, "courier: script line %d: no text matching \"%s\" appeared in time%s\n", line,
                       pattern.c_str(), why.empty() ? "" : (" (" + why + ")").c_str());
        });
        return;
      }
      case Step::Kind::shot:
        if (!w) return fail(step, "no screen");
        writePNG(*w, options_.runDirectory / (step.text + ".png"), "shot");
        return proceed();
      case Step::Kind::pay:
        if (step.text == "manual") {
          pay::sim::setAutoAnswer(pay::sim::AutoAnswer::none);
        } else if (!(step.text == "approve" ? pay::sim::approve() : pay::sim::cancel())) {
          return fail(step, "no payment request is waiting");
        }
        return proceed();
      case Step::Kind::position:
        location::sim::setPosition(location::Coordinate{step.numbers[0], step.numbers[1]});
        return proceed();
      case Step::Kind::route: {
        std::vector<location::Coordinate> points;
        for (std::size_t i = 0; i + 1 < step.numbers.size(); i += 2) points.push_back({step.numbers[i], step.numbers[i + 1]});
        location::sim::setTrack(std::move(points));
        return proceed();
      }
      case Step::Kind::camera:
      case Step::Kind::pick: {
        std::filesystem::path file = step.text;
        if (file.is_relative() && options_.script) file = options_.script->parent_path() / file;
        std::string error;
        bool shown = step.kind == Step::Kind::camera ? camera::sim::showImage(file, &error)
                                                     : camera::sim::pickFile(file, &error);
        if (!shown) return fail(step, error);
        return proceed();
      }
      case Step::Kind::waitSms: {
        if (smsCount_ > smsWaited_) {
          smsWaited_ = smsCount_;
          return proceed();
        }
        waiting_ = true;
        waitCondition_ = [this] {
          if (smsCount_ <= smsWaited_) return false;
          smsWaited_ = smsCount_;
          return true;
        };
        int line = step.line;
        waitFailsAfter(step.numbers[0], [line] {
          std::fprintf(stderr, "courier: script line %d: no SMS reached the phone in time\n", line);
        });
        return;
      }
      case Step::Kind::typeSms:
        if (!lastSmsCode_) return fail(step, "no SMS with a code has reached the phone");
        if (auto refused = typeStep(*lastSmsCode_)) return fail(step, *refused);
        return proceed();
      case Step::Kind::printer: {
        if (!printer_) return fail(step, "no printer is in range (start with --printer DIR)");
        std::string answer = printer::runControlCommand(*printer_, step.text);
        if (answer.rfind("ok", 0) != 0) return fail(step, "printer: " + answer);
        std::printf("printer: %s\n", answer.c_str());
        std::fflush(stdout);
        return proceed();
      }
      case Step::Kind::network:
        // The phone's network: off, every request fails at once without leaving the phone.
        net::Reachability::shared().setStatus(step.text == "off" ? net::Reachability::Status::notReachable
                                                                 : net::Reachability::Status::viaWiFi);
        return proceed();
      case Step::Kind::sandbox: {
        waiting_ = true;
        Step asked = step;
        auto answered = [this, asked](const std::string& failure, const std::string& said) {
          waiting_ = false;
          if (!failure.empty()) return stepDone(asked, failure);
          std::printf("sandbox: %s\n", said.c_str());
          std::fflush(stdout);
          if (controlled_) return answerStep(std::nullopt);
          runNextStep();
        };
        if (step.numbers.empty()) {
          return releaseHeldRequests(step.text, [answered](const std::string& failure, long long released) {
            answered(failure, "released " + std::to_string(released));
          });
        }
        return moveSandboxClock(step.numbers[0], [answered](const std::string& failure, const std::string& offset) {
          answered(failure, "clock moved on, " + offset + " s ahead");
        });
      }
      case Step::Kind::clock:
        if (!manualClock_) return fail(step, "the phone's clock is the real one (start with --manual-clock)");
        advanceClock(step.numbers[0]);
        return proceed();
      case Step::Kind::quit:
        if (controlled_) answerStep(std::nullopt);
        return finish(0);
    }
  }

  // ---- The local sandbox ----
  // A control call of the sandbox the app runs against: POST `path` with the JSON `body`;
  // COURIER_SANDBOX_CONTROL_FILE (written by `courier-sandbox app-settings`) names its address and token.
  // `done` runs on the main queue with why it failed (empty on success) and the answer.
  void callSandbox(const std::string& path, const Value& body, std::function<void(const std::string&, const Value&)> done) {
    auto later = [done](std::string failure) { RunLoop::main().async([done, failure] { done(failure, Value()); }); };
    const char* file = std::getenv("COURIER_SANDBOX_CONTROL_FILE");
    if (!file || !*file) return later("no sandbox to ask: COURIER_SANDBOX_CONTROL_FILE is not set (courier-sandbox app-settings writes it)");
    auto text = AppHome::readFile(file);
    bool ok = false;
    Value control = text ? parseJSON(*text, &ok) : Value();
    auto url = ok ? optionalString(control, "url") : std::nullopt;
    auto token = ok ? optionalString(control, "token") : std::nullopt;
    if (!url || !token) return later(std::string("cannot read the sandbox's address and token in ") + file);
    net::HttpRequest request;
    request.method = "POST";
    request.url = *url + path;
    request.headers = {{"X-Sandbox-Token", *token}, {"Content-Type", "application/json"}};
    request.body = jsonText(body);
    request.timeout = 10;
    if (!sandboxControl_) {
      sandboxControl_ = net::HttpClient::create();
      sandboxControl_->setDeliversOnMainQueue(true);
    }
    sandboxControl_->send(request, [done](const net::HttpResponse& response, ErrorRef error) {
      if (error) return done("the sandbox did not answer: " + error->localizedDescription().value_or(""), Value());
      bool parsed = false;
      Value answer = parseJSON(response.body, &parsed);
      if (response.status != 200 || !parsed || !answer.is_object()) {
        return done("the sandbox refused: " + std::to_string(response.status) + " " + response.body, Value());
      }
      done("", answer);
    });
  }

  // Has the sandbox carry out now the requests it holds back (those of `api` only, when given). `done`
  // gets why it failed (empty on success) and how many were released; none released is a failure: the
  // road expected a request held.
  void releaseHeldRequests(const std::string& api, std::function<void(const std::string&, long long)> done) {
    callSandbox("/control/release", api.empty() ? Value::object() : Value{{"api", api}},
                [done, api](const std::string& failure, const Value& answer) {
                  if (!failure.empty()) return done(failure, 0);
                  long long released = longLongValue(valueForKey(answer, "released"));
                  if (released <= 0) return done(api.empty() ? "the sandbox held no request" : "the sandbox held no request of " + api, 0);
                  done("", released);
                });
  }

  // Moves the sandbox's clock on by `seconds` (its requests' stamps, sessions and orders follow it);
  // `done` gets why it failed and how far the sandbox's clock is now ahead of the machine's.
  void moveSandboxClock(double seconds, std::function<void(const std::string&, const std::string&)> done) {
    callSandbox("/control/clock", Value{{"advance", seconds}}, [done](const std::string& failure, const Value& answer) {
      if (!failure.empty()) return done(failure, "");
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", doubleValue(valueForKey(answer, "offsetSeconds")));
      done("", text);
    });
  }

  // ---- The control channel (courier --control) ----
  // A step of the channel waits for nothing: whether it can be done now.
  std::optional<std::string> checkNow(const Step& step) {
    auto w = window();
    switch (step.kind) {
      case Step::Kind::tapText: {
        std::string missed;
        if (tapText(step.text, &missed)) return missed.empty() ? std::nullopt : std::optional<std::string>(missed);
        return findTextTarget(w, step.text).error;
      }
      case Step::Kind::waitFor:
        if (showsText(step.text)) return std::nullopt;
        return "\"" + step.text + "\" is not on the screen";
      case Step::Kind::waitForMatch:
        if (showsMatch(step.text)) return std::nullopt;
        return "no text matching \"" + step.text + "\" is on the screen";
      case Step::Kind::waitSms:
        if (smsCount_ > smsWaited_) {
          smsWaited_ = smsCount_;
          return std::nullopt;
        }
        return "no SMS reached the phone since the last wait-sms";
      default:
        return "the control channel takes no \"wait\": move the clock (clock +SECONDS)";
    }
  }

  // Whether a person sees a text that `matches` takes, on the app's window or the keyboard's (a
  // picker's toolbar), by tap-text's rules (TextTarget.h); `why` says where the texts that match are
  // when none is seen (covered, off the screen).
  bool showsTextWhere(const std::function<bool(const std::string&)>& matches, std::string* why) const {
    std::string onApp, onKeyboard;
    if (textShown(window(), matches, &onApp)) return true;
    auto keyboard = ui::Keyboard::shared().window();
    if (keyboard && textShown(keyboard, matches, &onKeyboard)) return true;
    if (why) *why = onApp + (!onApp.empty() && !onKeyboard.empty() ? "; " : "") + onKeyboard;
    return false;
  }
  bool showsText(const std::string& text, std::string* why = nullptr) const {
    return showsTextWhere([&](const std::string& shown) { return shown == text; }, why);
  }
  bool showsMatch(const std::string& pattern, std::string* why = nullptr) const {
    return showsTextWhere([&](const std::string& shown) { return os::text::matchesRegex(shown, pattern); }, why);
  }

  void setControlled(int fd) {
    controlled_ = true;
    controlFd_ = fd;
  }
  bool controlled() const { return controlled_; }

  void writeAnswer(const std::string& line) {
    std::string out = line + "\n";
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
      // A driver that has gone ends the run, not the process by SIGPIPE.
      ssize_t n = ::send(controlFd_, p, left, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) n = ::write(controlFd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return end(0);  // the driver has gone
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  void answerStep(const std::optional<std::string>& failure) {
    if (!failure) return writeAnswer("ok");
    std::string why = *failure;
    for (char& c : why) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    writeAnswer("error " + why);
  }

  // One line of the control channel: a query or a step (StepScript.h), each answered with one line.
  //   screen      {"now": <clock>, "views": [{"text","kind","frame":[x,y,w,h],"enabled"[,"on"]}...]}
  //               what a person sees now (TextTarget.h, visibleViews), the keyboard's window last
  //   seen        {"seen": [{"text","kind","within","view","at"}...]}: the texts that came into sight since the last
  //               "seen", in order, as the screen was looked at (after each piece of work, and at least
  //               each tenth of a second of the clock while it moves); a text that went out of sight is
  //               {"text","gone":true,"view","at"} in its place in that order
  //   busy        {"requests": [label...], "queued", "posted", "now", "next", "pushes": [id...]}: what
  //               keeps the app from being idle now
  //   wait-idle [ask:TAG] [any] [held:API...] [push:ID...]  {"idle": true, "now", "next"[, "ask"]}: answered once every
  //               request out is one of those APIs (one each; any: whatever is out), the pushes of those data ids have come,
  //               and no work is ready (nothing posted or queued, nothing due by the clock); "next" is
  //               the clock's next due time. A new ask replaces a waiting one, answered {"idle": false,
  //               "replaced": true} at once
  //   STEP        "ok", or "error <why>"; the steps that wait (tap-text, wait-for, wait-for-match,
  //               wait-sms) look once; "clock +SECONDS" moves a manual clock on
  void controlLine(const std::optional<std::string>& line) {
    if (ended_) return;
    if (!line) return answerStep(std::string("a line longer than ") + std::to_string(ControlLineReader::kLongestLine) + " bytes");
    ControlRequest r = parseControlLine(*line);
    switch (r.kind) {
      case ControlRequest::Kind::bad:
        return answerStep(r.error);
      case ControlRequest::Kind::screen:
        return writeAnswer(jsonText(screenNow()));
      case ControlRequest::Kind::seen: {
        look();
        Value seen = Value::array();
        for (auto& event : seen_) seen.push_back(std::move(event));
        seen_.clear();
        return writeAnswer(jsonText(Value{{"seen", seen}}));
      }
      case ControlRequest::Kind::busy: {
        // What keeps the app from being idle now (a driver's report of a hang).
        Value requests = Value::array();
        for (const auto& label : net::requestsInFlightLabels()) requests.push_back(label);
        Date next = RunLoop::main().nextDueDate();
        Value answer{{"requests", requests},
                     {"queued", static_cast<long long>(Queue::tasksPending())},
                     {"push", push::clientsBusy()},
                     {"posted", static_cast<long long>(RunLoop::main().postedTaskCount())},
                     {"now", Date::now().timeIntervalSince1970()}};
        answer["next"] = next >= Date::distantFuture() ? Value() : Value(next.timeIntervalSince1970());
        Value waiting = Value::array();
        for (const auto& id : idlePushes_) {
          if (!pushesTaken_.count(id)) waiting.push_back(id);
        }
        answer["pushes"] = waiting;
        return writeAnswer(jsonText(answer));
      }
      case ControlRequest::Kind::waitIdle:
        // Idle with no request out but one of each API named (those a server holds on purpose), once the
        // pushes named have come (since launch). A new ask replaces one still waiting, answered at once.
        if (idleAsked_) writeAnswer(jsonText(Value{{"idle", false}, {"replaced", true}, {"ask", idleAskTag_}}));
        idleAsked_ = true;
        idleHeld_ = std::move(r.held);
        idlePushes_ = std::move(r.pushes);
        idleAnyRequests_ = r.anyRequests;
        idleAskTag_ = r.askTag ? Value(*r.askTag) : Value();
        return;  // answered by the loop once idle
      case ControlRequest::Kind::step:
        controlStep_ = r.step;
        return perform(controlStep_);
    }
  }

  // Whether the app has nothing left to do now: no request out, nothing posted, nothing due.
  bool idleNow() const {
    auto& loop = RunLoop::main();
    for (const auto& id : idlePushes_) {
      if (!pushesTaken_.count(id)) return false;
    }
    // Every request out is one the server holds: one of each API named.
    if (net::requestsInFlight() > 0 && !idleAnyRequests_) {
      auto held = idleHeld_;
      for (const auto& label : net::requestsInFlightLabels()) {
        auto it = held.find(label);
        if (it == held.end()) return false;
        held.erase(it);
      }
    }
    return !workQueuedOrConnecting() && loop.nextDueDate() > Date::now();
  }
  // A push the app took (os::push::setDeliveryObserver), on the main queue after what its handler posted.
  void pushTaken(const std::string& dataId) {
    if (pushesTaken_.size() < 100000) pushesTaken_.insert(dataId);
  }
  void answerIdleIfAsked() {
    if (!idleAsked_ || waiting_ || !idleNow()) return;
    idleAsked_ = false;
    look();
    Date next = RunLoop::main().nextDueDate();
    Value answer{{"idle", true}, {"now", Date::now().timeIntervalSince1970()}};
    if (!idleAskTag_.is_null()) answer["ask"] = idleAskTag_;
    answer["next"] = next >= Date::distantFuture() ? Value() : Value(next.timeIntervalSince1970());
    writeAnswer(jsonText(answer));
  }

  static Value viewsValue(const std::vector<SeenView>& views) {
    Value out = Value::array();
    for (const auto& v : views) {
      Value one{{"text", v.text},
                {"kind", v.kind},
                {"frame", Value::array({v.frame.origin.x, v.frame.origin.y, v.frame.size.width, v.frame.size.height})},
                {"enabled", v.enabled}};
      if (v.isSwitch) one["on"] = v.on;
      out.push_back(std::move(one));
    }
    return out;
  }
  Value screenNow() {
    auto views = visibleViews(window());
    if (auto keyboard = ui::Keyboard::shared().window()) {
      auto keys = visibleViews(keyboard);
      views.insert(views.end(), keys.begin(), keys.end());
    }
    return Value{{"now", Date::now().timeIntervalSince1970()}, {"views", viewsValue(views)}};
  }

  // Looks at the screen: the texts that came into sight since the last look join the "seen" record.
  void look() {
    auto w = window();
    if (!w) return;
    ui::TreeStamp stamp = ui::treeStamp(*w);
    auto keyboard = ui::Keyboard::shared().window();
    if (stamp == lookedStamp_ && keyboard == lookedKeyboard_ && !banner_) return;
    lookedStamp_ = stamp;
    lookedKeyboard_ = keyboard;
    std::set<std::string> shown;
    std::map<std::string, std::string> kinds, within;
    std::map<std::string, long long> viewIds;
    auto add = [&](const std::vector<SeenView>& views) {
      for (const auto& v : views) {
        if (v.text.empty()) continue;
        shown.insert(v.text);
        kinds.emplace(v.text, v.kind);
        within.emplace(v.text, v.within);
        viewIds.emplace(v.text, static_cast<long long>(v.view % 1000000007ULL));
      }
    };
    add(visibleViews(w));
    if (keyboard) add(visibleViews(keyboard));
    // A text that went out of sight (covered, taken away, scrolled off) is said too, when it went: how
    // long words stayed up is how long a person had to read them.
    for (const auto& text : lookedTexts_) {
      if (shown.count(text)) continue;
      seen_.push_back(Value{{"text", text}, {"gone", true}, {"view", lookedViewIds_[text]}, {"at", Date::now().timeIntervalSince1970()}});
    }
    for (const auto& text : shown) {
      if (lookedTexts_.count(text)) continue;
      seen_.push_back(Value{{"text", text}, {"kind", kinds[text]}, {"within", within[text]}, {"view", viewIds[text]},
                            {"at", Date::now().timeIntervalSince1970()}});
    }
    lookedTexts_ = std::move(shown);
    lookedViewIds_ = std::move(viewIds);
    if (seen_.size() > kMostSeen) seen_.erase(seen_.begin(), seen_.begin() + static_cast<long>(seen_.size() - kMostSeen));
  }

  // Runs what is ready by the clock now; true when anything ran.
  bool runReady() {
    bool ran = false;
    for (int i = 0; i < 1000000 && !ended_ && RunLoop::main().runNext(Date::now()); ++i) ran = true;
    return ran;
  }

  // "clock +SECONDS": the manual clock moves on, firing what comes due in time order; the screen is
  // looked at before anything due more than a tenth of a second after the last look runs, so a text
  // shown for a moment is seen.
  void advanceClock(double seconds) {
    auto manual = std::dynamic_pointer_cast<ManualClock>(manualClock_);
    if (!manual) return;
    double target = Date::now().timeIntervalSince1970() + std::max(0.0, seconds);
    double lastLook = Date::now().timeIntervalSince1970();
    bool workSinceLook = runReady();
    for (int i = 0; i < 10000000 && !ended_; ++i) {
      // The next timer, or the next request's time-out (on this clock: net::setTimeoutsOnAppClock).
      double next = std::min(RunLoop::main().nextDueDate(), net::nextRequestDeadline()).timeIntervalSince1970();
      if (workSinceLook && (next > lastLook + kLookInterval || next > target)) {
        look();
        lastLook = Date::now().timeIntervalSince1970();
        workSinceLook = false;
      }
      if (next > target) break;
      if (next > Date::now().timeIntervalSince1970()) setClock(*manual, Date(next));
      workSinceLook = runReady() || workSinceLook;
    }
    if (Date::now().timeIntervalSince1970() < target) setClock(*manual, Date(target));
    runReady();
    look();
  }
  // Moves the manual clock; the requests out that time out by then end first (their completions are
  // posted before this returns): the network worker looks at the clock at once, an in-memory turn.
  static void setClock(ManualClock& manual, Date to) {
    manual.set(to);
    if (net::nextRequestDeadline() > to) return;
    net::appClockMoved();
    if (!net::waitForTimeoutCheck(10)) std::fprintf(stderr, "courier: the network worker did not look at the clock within 10 s\n");
  }
  void useManualClock(std::shared_ptr<Clock> clock) { manualClock_ = std::move(clock); }

  // The simulated label printer in range of the app's Bluetooth, controlled over its socket.
  bool startPrinter(const std::filesystem::path& dir, std::string* error) {
    printer_ = std::make_shared<printer::Printer>(dir / "state", dir / "labels");
    bluetooth::sim::Radio::shared().addDevice(printer_);
    printerControl_ = std::make_unique<printer::ControlServer>(printer_, dir / "ctl.sock");
    return printerControl_->start(error);
  }
  void stopPrinter() {
    if (printerControl_) printerControl_->stop();
    printerControl_.reset();
  }

  // A picture dropped on the window goes to the image picker on screen; without one, it is what the
  // camera sees next.
  void showToCamera(const std::string& file) {
    std::string error;
    if (camera::visibleImagePicker()) {
      if (camera::sim::pickFile(file, &error)) {
        std::printf("picked: %s\n", file.c_str());
      } else {
        std::fprintf(stderr, "courier: %s\n", error.c_str());
      }
    } else if (camera::sim::showImage(file, &error)) {
      std::printf("camera: %s\n", file.c_str());
    } else {
      std::fprintf(stderr, "courier: %s\n", error.c_str());
    }
    std::fflush(stdout);
  }

  // ---- SMS ----
  // A text reached the phone: it is printed, shown as a system banner over the top of the screen for a
  // few seconds, and its code is kept for type-sms.
  void receiveSms(const std::string& text) {
    std::string shown = "【短信】" + text;
    std::printf("sms: %s\n", shown.c_str());
    std::fflush(stdout);
    ++smsCount_;
    if (auto code = SmsInbox::codeIn(text)) lastSmsCode_ = code;
    showBanner(shown);
  }

  void showBanner(const std::string& text) {
    auto w = window();
    if (!w) return;
    if (banner_) banner_->removeFromSuperview();
    if (bannerTimer_) bannerTimer_->invalidate();
    double width = w->bounds().size.width;
    banner_ = std::make_shared<ui::View>(ui::Rect{8, 24, width - 16, 64});
    banner_->setBackgroundColor(ui::Color::rgb(0x2B2B2B).withAlpha(0.94));
    banner_->layer().setCornerRadius(12);
    banner_->setClipsToBounds(true);
    banner_->setUserInteractionEnabled(false);  // the system's: touches go to the app below
    auto label = std::make_shared<ui::Label>(ui::Rect{14, 8, width - 44, 48});
    label->setText(text);
    label->setTextColor(ui::Color::white());
    label->setFont(ui::Font::systemFont(14));
    label->setNumberOfLines(2);
    banner_->addSubview(label);
    w->addSubview(banner_);
    std::weak_ptr<ui::View> shown = banner_;
    bannerTimer_ = RunLoop::main().scheduleTimer(kSmsBannerSeconds, false, [this, shown](Timer&) {
      auto view = shown.lock();
      if (view && view == banner_) {
        banner_->removeFromSuperview();
        banner_.reset();
      }
    });
  }

  void listenForSms() {
    sms_ = SmsInbox::fromEnvironment([this](const std::string& text) { receiveSms(text); });
  }
  void stopSms() { sms_.reset(); }

  // Taps the one visible view showing the text; false (nothing done) while there is none or several.
  // After a tap, `missed` says what the touch hit when it did not reach what the text names (empty
  // when it did).
  bool tapText(const std::string& text, std::string* missed) {
    auto tapOn = [&](const std::shared_ptr<ui::Window>& on, const TextTarget& target) {
      ui::TouchSession finger(on, target.point);
      finger.end();
      *missed = missedTouch(*on, target, text, {finger.hitView(), finger.recognizingView(), finger.viewWasCancelled()});
      return true;
    };
    auto w = window();
    auto target = findTextTarget(w, text);
    if (target.view) return tapOn(w, target);
    // The keyboard's window: a picker's toolbar ("确定") stands there.
    auto keyboard = ui::Keyboard::shared().window();
    if (!keyboard) return false;
    auto key = findTextTarget(keyboard, text);
    return key.view && tapOn(keyboard, key);
  }

  void checkWaitCondition() {
    if (!waitCondition_) return;
    if (!waitCondition_()) {
      if (waitOvertime_ && !appWorking()) endWaitAsFailed();
      return;
    }
    waitCondition_ = nullptr;
    waitOvertime_ = nullptr;
    if (waitTimer_) waitTimer_->invalidate();
    waiting_ = false;
    RunLoop::main().async([this] { runNextStep(); });
  }

  // Whether the app has work under way: a request out, a task on a work queue or posted to the main
  // thread, a push client connecting.
  static bool appWorking() { return net::requestsInFlight() > 0 || workQueuedOrConnecting(); }
  // A task on a work queue or posted to the main thread, or a push client connecting.
  static bool workQueuedOrConnecting() {
    return Queue::tasksPending() > 0 || push::clientsBusy() || RunLoop::main().postedTaskCount() > 0;
  }

  // A script's wait ends in failure once its time is up and the app has nothing left under way. On a
  // busy machine the app and the service answer later, not otherwise: a wait whose time runs out while
  // the app is still at work goes on until that work is done (the failure is said then, if the screen
  // still does not show what was waited for), and at the latest ten times its time after it began.
  void waitFailsAfter(double seconds, std::function<void()> sayFailure) {
    waitOvertime_ = nullptr;
    waitTimer_ = RunLoop::main().scheduleTimer(seconds, false, [this, seconds, sayFailure = std::move(sayFailure)](Timer&) {
      if (!waitCondition_) return;
      waitOvertime_ = sayFailure;
      if (!appWorking()) return endWaitAsFailed();
      waitTimer_ = RunLoop::main().scheduleTimer(seconds * 9, false, [this](Timer&) {
        if (waitCondition_ && waitOvertime_) endWaitAsFailed();
      });
    });
  }
  void endWaitAsFailed() {
    auto say = std::move(waitOvertime_);
    waitOvertime_ = nullptr;
    waitCondition_ = nullptr;
    if (waitTimer_) waitTimer_->invalidate();
    waiting_ = false;
    if (say) say();
    finish(1);
  }

  void fail(const Step& step, const std::string& why) {
    std::fprintf(stderr, "courier: script line %d: %s\n", step.line, why.c_str());
    finish(1);
  }

  // Ends the run after showing the screen as it is now.
  void finish(int code) {
    if (options_.headless) {
      flushScreen();
    } else {
      drawFrame();
    }
    end(code);
  }

 private:
  Options options_;
  std::shared_ptr<printer::Printer> printer_;
  std::unique_ptr<printer::ControlServer> printerControl_;
  std::shared_ptr<net::HttpClient> sandboxControl_;  // the local sandbox's control calls
  int exitCode_ = 0;
  bool ended_ = false;
  std::unique_ptr<WindowDisplay> display_;
  int width_ = 0, height_ = 0;
  ui::FrameRenderer frames_;
  ui::FrameRenderer keyboardFrames_;
  std::vector<uint8_t> composed_;
  bool keyboardDrawn_ = false;
  HeadlessScreens screens_{options_.runDirectory};
  std::unique_ptr<ui::TouchSession> touch_;
  static constexpr double kMultiTapInterval = 0.35, kMultiTapDistance = 20;
  double lastTapEnd_ = 0;
  ui::Point lastTap_;
  int tapCount_ = 0;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool waiting_ = false;
  std::function<bool()> waitCondition_;
  std::function<void()> waitOvertime_;  // a wait past its time while the app works: says its failure
  TimerRef waitTimer_;
  std::unique_ptr<SmsInbox> sms_;
  int smsCount_ = 0, smsWaited_ = 0;
  std::optional<std::string> lastSmsCode_;
  std::shared_ptr<ui::View> banner_;
  TimerRef bannerTimer_;
  // The control channel.
  bool controlled_ = false;
  int controlFd_ = -1;
  Step controlStep_{Step::Kind::quit, {}, {}, 0};
  bool idleAsked_ = false;
  std::multiset<std::string> idleHeld_;  // the APIs of the requests a server holds on purpose
  bool idleAnyRequests_ = false;          // idle whatever requests are out
  Value idleAskTag_;                      // the ask's own tag ("ask:TAG"), echoed in its answer
  std::vector<std::string> idlePushes_;  // the data ids of the pushes the idle ask waits for
  std::set<std::string> pushesTaken_;
  std::vector<Value> seen_;
  static constexpr size_t kMostSeen = 10000;
  static constexpr double kLookInterval = 0.1;
  std::set<std::string> lookedTexts_;
  std::map<std::string, long long> lookedViewIds_;  // the view each text of the last look was seen in
  ui::TreeStamp lookedStamp_{~0ULL, ~0ULL};
  std::shared_ptr<ui::Window> lookedKeyboard_;
  std::shared_ptr<Clock> manualClock_;
};

// SIGINT and SIGTERM end the run on the main loop: the handler only writes to a pipe, a thread reads it.
class SignalWatch {
 public:
  explicit SignalWatch(Session* session) {
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    thread_ = std::thread([session] {
      char c = 0;
      while (::read(gSignalPipe[0], &c, 1) == 1) {
        if (c == 0) return;  // our own wake-up at the end of the run
        RunLoop::main().async([session] { session->end(0); });
      }
    });
  }
  ~SignalWatch() {
    if (gSignalPipe[1] < 0) return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    char c = 0;
    ssize_t ignored = ::write(gSignalPipe[1], &c, 1);
    (void)ignored;
    if (thread_.joinable()) thread_.join();
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
  }

 private:
  struct sigaction oldInt_ {}, oldTerm_ {};
  std::thread thread_;
};

std::optional<std::string> checkJSONObjectFile(const fs::path& file) {
  auto bytes = AppHome::readFile(file);
  if (!bytes) return file.string() + " cannot be read";
  bool ok = false;
  Value v = parseJSON(*bytes, &ok);
  if (!ok || !v.is_object()) return file.string() + " is not a JSON object";
  return std::nullopt;
}

std::optional<std::string> checkSettingsFolder(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".json") continue;
    if (auto problem = checkJSONObjectFile(entry.path())) return problem;
  }
  if (ec) return dir.string() + " cannot be read: " + ec.message();
  return std::nullopt;
}

// The control channel's loop: lines read from `fd` by a thread of their own are handed to the main
// queue; the app's work runs as it comes, and between pieces of work the main thread sleeps until
// something is posted (a manual clock moves only by "clock +SECONDS"). Ends at "quit", SIGINT/SIGTERM
// or when the driver closes the channel.
int runControlled(Session& session, int fd) {
  std::thread reader([&session, fd] {
    ControlLineReader lines;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Not the driver going (an end of file): the channel broke, and the run says so.
        std::fprintf(stderr, "courier: the control channel (descriptor %d) cannot be read: %s\n", fd, std::strerror(errno));
        RunLoop::main().async([&session] { session.end(1); });
        return;
      }
      if (n == 0) break;
      for (auto& line : lines.feed(std::string_view(buffer, static_cast<size_t>(n)))) {
        RunLoop::main().async([&session, line = std::move(line)] { session.controlLine(line); });
      }
    }
    RunLoop::main().async([&session] { session.end(0); });
  });
  auto& loop = RunLoop::main();
  while (!session.ended()) {
    if (session.runReady()) session.look();
    session.answerIdleIfAsked();
    if (session.ended()) break;
    loop.waitForPostedWork(loop.nextDueDate());
  }
  // The reader ends when the driver closes its end; a driver still holding it open is not waited for.
  if (::shutdown(fd, SHUT_RDWR) == 0) reader.join();
  else reader.detach();  // not a socket: the process ends under the blocked read
  return session.exitCode();
}

}  // namespace

bool hasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

void useLocations(const std::optional<fs::path>& home, const std::optional<fs::path>& resources,
                  const std::optional<fs::path>& settings, const std::optional<fs::path>& installedResources) {
  if (home) ::setenv("COURIER_HOME", fs::absolute(*home).c_str(), 1);
  if (resources) {
    ::setenv("COURIER_RESOURCES", fs::absolute(*resources).c_str(), 1);
  } else if (installedResources) {
    const char* bundle = std::getenv("COURIER_RESOURCES");
    std::error_code error;
    if (!(bundle && *bundle) && !fs::is_directory("resources", error)) {
      ::setenv("COURIER_RESOURCES", fs::absolute(*installedResources).c_str(), 1);
    }
  }
  if (settings) ::setenv("COURIER_SETTINGS_DIR", fs::absolute(*settings).c_str(), 1);
}

std::optional<std::string> checkBundleAndSettings() {
  const char* bundle = std::getenv("COURIER_RESOURCES");
  fs::path resources = bundle && *bundle ? fs::path(bundle) : fs::path("resources");
  const char* settingsDir = std::getenv("COURIER_SETTINGS_DIR");
  std::optional<fs::path> settings;
  if (settingsDir && *settingsDir) settings = fs::path(settingsDir);
  if (!fs::is_directory(resources)) return "resources folder " + resources.string() + " does not exist";
  fs::path info = resources / "Info.json";
  if (auto problem = checkJSONObjectFile(info)) return problem;
  Value v = parseJSON(*AppHome::readFile(info));
  if (!v["CFBundleShortVersionString"].is_string()) return info.string() + " has no CFBundleShortVersionString";
  if (fs::is_directory(resources / "settings")) {
    if (auto problem = checkSettingsFolder(resources / "settings")) return problem;
  }
  if (settings) {
    if (!fs::is_directory(*settings)) return "settings folder " + settings->string() + " does not exist";
    if (auto problem = checkSettingsFolder(*settings)) return problem;
  }
  return std::nullopt;
}

void showCallSheet(const std::string& url) {
  std::string number;
  for (const char* prefix : {"tel://", "tel:"}) {
    if (url.rfind(prefix, 0) == 0) {
      number = url.substr(std::string(prefix).size());
      break;
    }
  }
  if (number.empty()) return;
  auto window = ui::Application::sharedApplication().keyWindow();
  auto front = window ? window->rootViewController() : nullptr;
  while (front && front->presentedViewController()) front = front->presentedViewController();
  if (!front) return;
  auto sheet = ui::AlertController::alertControllerWithTitle("呼叫 " + number, std::nullopt,
                                                             ui::AlertControllerStyle::actionSheet);
  sheet->addAction(ui::AlertAction::actionWithTitle(std::string("取消"), ui::AlertActionStyle::cancel, nullptr));
  front->presentViewController(sheet, true);
}

namespace {

// The script's steps, or why it does not read (as run() and checkScript say it).
std::variant<std::vector<Step>, std::string> readScript(const fs::path& script) {
  auto text = AppHome::readFile(script);
  if (!text) return "cannot read the script " + script.string();
  auto parsed = parseScript(*text);
  if (parsed.error) return script.string() + ": " + *parsed.error;
  return std::move(parsed.steps);
}

}  // namespace

std::optional<std::string> checkScript(const fs::path& script) {
  auto read = readScript(script);
  if (auto* problem = std::get_if<std::string>(&read)) return *problem;
  return std::nullopt;
}

int run(std::shared_ptr<ui::ApplicationDelegate> delegate, const Options& options) {
  RunLoop::main().bindMainThread();
  // A channel that is not open (a driver that passed no end as that descriptor) would read nothing and
  // end the run at once as if its driver had gone: refused before anything starts, saying why.
  if (options.control) {
    int flags = ::fcntl(*options.control, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) {
      std::fprintf(stderr, "courier: --control %d: descriptor %d is not %s (the driver passes its end of the channel as it)\n",
                   *options.control, *options.control, flags < 0 ? "open" : "open for reading");
      return 2;
    }
  }
  Session session(options);
  std::vector<Step> steps;
  if (options.script) {
    auto read = readScript(*options.script);
    if (auto* problem = std::get_if<std::string>(&read)) {
      std::fprintf(stderr, "courier: %s\n", problem->c_str());
      return 2;
    }
    steps = std::move(std::get<std::vector<Step>>(read));
  }
  if (options.headless || options.script || options.control) AppHome::createDirectory(options.runDirectory, true);
  if (!options.headless) {
    std::string error;
    if (!session.openWindow(&error)) {
      std::fprintf(stderr, "courier: %s (use --headless without a display)\n", error.c_str());
      return 2;
    }
  } else {
    std::printf("run folder: %s\n", options.runDirectory.c_str());
    std::fflush(stdout);
  }
  if (options.webcam) {
    std::string error;
    if (!camera::startWebcam(*options.webcam, &error)) {
      std::fprintf(stderr, "courier: %s\n", error.c_str());
      return 2;
    }
  }
  if (options.printer) {
    std::string error;
    if (!session.startPrinter(*options.printer, &error)) {
      std::fprintf(stderr, "courier: %s\n", error.c_str());
      return 2;
    }
  }
  if (options.autoApprovePayments) pay::sim::setAutoAnswer(pay::sim::AutoAnswer::approve);
  if (options.requestTimeout) net::setRequestTimeoutLimit(*options.requestTimeout);
  media::setAudioOutputEnabled(true);  // heard when this machine has an audio output

  SignalWatch signals(&session);
  auto& app = ui::Application::sharedApplication();
  app.setOpenURLHandler(showCallSheet);
  if (options.manualClock) {
    // The phone's clock starts at the machine's now (or where the driver says) and moves only when the
    // driver says so; so do the requests' time-outs.
    auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    session.useManualClock(useManualClock(Date(options.clockAt.value_or(now))));
    net::setTimeoutsOnAppClock(true);
  }
  // A request settling, a work queue emptied or a push client settled with nothing else to do still
  // wakes the loop: to answer "wait-idle", and to end a script's wait that ran past its time while the
  // app was at work.
  bool watchesWork = options.control || !steps.empty();
  if (watchesWork) {
    net::setRequestsSettledObserver([] { RunLoop::main().async([] {}); });
    Queue::setIdleObserver([] { RunLoop::main().async([] {}); });
    push::setSettledObserver([] { RunLoop::main().async([] {}); });
  }
  if (options.control) {
    session.setControlled(*options.control);
    // So does a push the app took.
    push::setDeliveryObserver([&session](const std::string&, const std::string& dataId) {
      RunLoop::main().async([&session, dataId] { session.pushTaken(dataId); });
    });
  }
  // The phone's network was off before the app started (a driver relaunching it keeps the phone's state).
  if (options.networkOff) net::Reachability::shared().setStatus(net::Reachability::Status::notReachable);
  app.launch(std::move(delegate));
  session.listenForSms();
  if (options.control) {
    int status = runControlled(session, *options.control);
    net::setRequestsSettledObserver(nullptr);
    Queue::setIdleObserver(nullptr);
    push::setSettledObserver(nullptr);
    push::setDeliveryObserver(nullptr);
    session.stopSms();
    app.terminate();
    session.stopPrinter();
    return status;
  }
  if (!steps.empty()) session.play(std::move(steps));
  else if (options.headless && options.script) RunLoop::main().async([&session] { session.finish(0); });

  // The display's frame clock: the screen is looked at (drawn again or written when it changed) after
  // the app's work ran, at most once a frame, and when something shown moves with the clock; while
  // nothing happens the main thread sleeps. Headless runs look at it less often.
  double frame = options.headless ? kHeadlessFrameInterval : kFrameInterval;
  FrameLoop loop(frame, {[&session] { session.screenMayHaveChanged(); }, [&session] { return session.nextScreenMove(); }});
  loop.run([&session] { return session.ended(); });
  session.flushScreen();  // however the run ended (Ctrl-C included), its last screen is written
  if (watchesWork) {
    net::setRequestsSettledObserver(nullptr);
    Queue::setIdleObserver(nullptr);
    push::setSettledObserver(nullptr);
  }
  session.stopSms();
  app.terminate();
  session.stopPrinter();
  session.closeWindow();
  return session.exitCode();
}

}  // namespace os::simulator
