/*
 * Runs page scripts through a script instance and checks the views, callbacks and errors that come
 * out. The fixture writes each source to a file, starts the render and turns the main run loop
 * until a finish or failure callback has arrived; the callbacks only record what they get, and the
 * tests read those records. Limits, modules, components and the image loader are set on the shared
 * engine, so they must be in place before the render, and the engine is reset around each fixture
 * test. Two plain tests check the loop guard's source rewriting and the colour parser without an
 * instance.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "os/foundation/RunLoop.h"
#include "os/script/ScriptEngine.h"
#include "os/script/ScriptInstance.h"
#include "os/script/ScriptRenderer.h"
#include "os/script/ScriptSource.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ThreadWait.h"

using namespace os::script;
using namespace os::ui;

namespace {

// The engine makes the module from its registered type, so the test holds no object to ask; what
// was called is kept in static members instead. The instance is held weakly so that this record
// does not keep it alive.
class EchoModule : public ScriptModule {
 public:
  static inline std::vector<os::Value> calls;
  static inline std::weak_ptr<ScriptInstance> madeBy;
  std::map<std::string, Method> exportedMethods() override {
    madeBy = instance();
    return {{"echo", [](const os::Value& args) { calls.push_back(args); return args; }},
            {"fail", [](const os::Value&) -> os::Value { return nullptr; }}};
  }
};

class ScriptTest : public ::testing::Test {
 protected:
  // The reset comes before the instance is created, so limits or registrations from an earlier
  // test cannot reach it. The handlers capture the fixture and fill its members, which start empty
  // because each test gets its own fixture object.
  void SetUp() override {
    ScriptEngine::shared().reset();
    EchoModule::calls.clear();
    instance_ = ScriptInstance::create();
    instance_->setFrame(Rect(0, 0, 320, 400));
    instance_->setOnCreate([this](ViewRef v) { created_.push_back(v); });
    instance_->setOnFailed([this](const os::ErrorRef& e) { errors_.push_back(e); });
    instance_->setRenderFinish([this](ViewRef) { ++finished_; });
  }
  void TearDown() override { ScriptEngine::shared().reset(); }

  // Writes the script and renders it; waits (bounded) until it has finished or failed.
  bool render(const std::string& source, const os::Value& config = os::Value::object()) {
    // The config and the fixed data {"n": 3} are what the script reads as lumo.config and
    // lumo.data. True means finished or failed, so callers check errors_ themselves. The condition
    // looks at everything recorded so far: a test that renders again after a failure must clear
    // errors_ first, or the wait ends at once on the old error.
    auto file = testsupport::freshDir("scripts") / "page.js";
    testsupport::writeFile(file, source);
    instance_->renderWithURL(file, {{"bundleUrl", "file://" + file.string()}, {"config", config}}, {{"n", 3}});
    return os::RunLoop::main().waitUntil([&] { return finished_ > 0 || !errors_.empty(); }, testsupport::kThreadWaitSeconds);
  }
  // Needs at least one recorded error; gives 0 when the error carries no line number.
  int errorLine() const { return errors_.back()->userInfo().value("lineNumber", 0); }
  static void keepSnapshot(const View& v, const std::string& name) {
    testsupport::writeScreen(std::filesystem::path(name).replace_extension().string(), snapshot(v));
  }

  std::shared_ptr<ScriptInstance> instance_;
  std::vector<ViewRef> created_;
  std::vector<os::ErrorRef> errors_;
  int finished_ = 0;
};

}  // namespace

// The guard goes in front of the old condition, which is put in parentheses so that one like a ||
// b stays whole under the &&. An empty for condition becomes the guard call alone. A for-in loop,
// loop text inside strings, comments and regular expressions, and a method named while stay as
// they are.
TEST(ScriptSource, LoopsGetTheGuardAndNothingElseChanges) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"while (x) y();", "while (__lumoTick() && (x)) y();"},
      {"for (;;) {}", "for (; __lumoTick() ;) {}"},
      {"for (var i = 0; i < n; i++) f(i);", "for (var i = 0; __lumoTick() && ( i < n); i++) f(i);"},
      {"do { a(); } while (b)", "do { a(); } while (__lumoTick() && (b))"},
      {"for (var k in o) {}", "for (var k in o) {}"},
      {"var s = 'while (1) {}'; // for (;;)", "var s = 'while (1) {}'; // for (;;)"},
      {"var r = /while(x)/g; o.while(1);", "var r = /while(x)/g; o.while(1);"},
      {"while (a) { while (b(c)) {} }", "while (__lumoTick() && (a)) { while (__lumoTick() && (b(c))) {} }"},
  };
  for (const auto& c : cases) EXPECT_EQ(guardLoops(c.in), c.out) << c.in;
}

TEST_F(ScriptTest, RendersTheTreeIntoViewsWithTheOptions) {
  // The script shows lumo.app.name as the button's title, and the check below finds the second of
  // these values there.
  ScriptEngine::shared().setAppConfiguration({"vendrel", "vIV-Udirize", "0.0.1"});
  ASSERT_TRUE(render(R"JS(
var h = lumo.createElement;
lumo.render(h('view', { style: { backgroundColor: '#F2F2F2', padding: 10 } },
  h('text', { style: { fontSize: 18, color: '#333' } }, lumo.config.navTitle, ' ', lumo.data.n),
  h('view', { style: { flexDirection: 'row', marginTop: 8 } },
    h('text', {}, 'left'), h('text', { style: { width: 100 } }, 'right')),
  h('button', { title: lumo.app.name }),
  h('list', { style: { height: 60 } }, h('text', {}, 'a'), h('text', {}, 'b'))));
)JS", {{"navTitle", "我的消息"}}));
  ASSERT_TRUE(errors_.empty()) << errors_.back()->userInfo().dump();
  ASSERT_EQ(created_.size(), 1u);
  EXPECT_EQ(finished_, 1);
  auto root = instance_->rootView();
  EXPECT_EQ(created_[0], root);
  EXPECT_EQ(root->frame(), Rect(0, 0, 320, 400));
  auto title = driver::findByText(root, "我的消息 3", false);
  ASSERT_TRUE(title);
  // The root's padding of 10 puts its first child at (10, 10).
  EXPECT_EQ(title->frame().origin, (Point{10, 10}));
  auto right = driver::findByText(root, "right", false);
  auto left = driver::findByText(root, "left", false);
  EXPECT_EQ(right->frame().width(), 100);
  // The root is 320 wide with 10 of padding on both sides, which leaves 300 for the row; "right"
  // takes its fixed 100 and "left" gets the other 200.
  EXPECT_EQ(left->frame().width(), 300 - 100);  // the row's free width
  EXPECT_TRUE(driver::findByText(root, "vIV-Udirize", false));
  auto list = driver::find<ScrollView>(root);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->frame().height(), 60);
  keepSnapshot(*root, "script_instance_tree.png");
}

TEST_F(ScriptTest, PressHandlersRunTheScriptAndRenderAgain) {
  // The handler raises count and calls draw, which renders a new tree whose button carries a new
  // handler, so the script's variables have to outlive the first render.
  ASSERT_TRUE(render(R"JS(
var count = 0;
function draw() {
  lumo.render(lumo.createElement('button', { title: 'pressed ' + count, onPress: function () { count++; draw(); } }));
}
draw();
)JS"));
  auto button = driver::find<Button>(instance_->rootView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->currentTitle(), "pressed 0");
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 400));
  window->addSubview(instance_->rootView());
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  EXPECT_TRUE(driver::tap(button));
  os::RunLoop::main().advance(0);
  // The search starts from the root again, so the check does not depend on whether the second
  // render kept the old button view.
  EXPECT_TRUE(driver::findByText(instance_->rootView(), "pressed 1", false));
  EXPECT_EQ(created_.size(), 1u);  // the root view is made once
}

TEST_F(ScriptTest, ModulesAreMadePerInstanceAndCalledWithTheirArguments) {
  // Registered before the render, because the script asks for the module while it runs.
  ScriptEngine::shared().registerModule<EchoModule>("echo");
  ASSERT_TRUE(render(R"JS(
var m = lumo.requireModule('echo');
var back = m.echo('lumopage?pageURL=X', 2);
var none = m.fail();
var missing = 'ok';
try { lumo.requireModule('nothing'); } catch (e) { missing = e.message; }
lumo.render(lumo.createElement('text', {}, back[0] + '|' + back[1] + '|' + none + '|' + missing));
)JS"));
  ASSERT_TRUE(errors_.empty()) << errors_.back()->userInfo().dump();
  ASSERT_EQ(EchoModule::calls.size(), 1u);
  EXPECT_EQ(EchoModule::calls[0], (os::Value{"lumopage?pageURL=X", 2}));
  EXPECT_EQ(EchoModule::madeBy.lock(), instance_);
  // The parts show the way back into the script: the arguments return as an array that can be
  // indexed, the null from fail arrives as undefined, and asking for an unregistered name throws
  // an error whose message the script catches.
  EXPECT_TRUE(driver::findByText(instance_->rootView(), "lumopage?pageURL=X|2|undefined|no native module named nothing", false));
}

TEST_F(ScriptTest, ScriptErrorsReachTheFailureHandlerWithTheirLine) {
  // The undefined function is called on the third line, after two valid ones, so a right line
  // number cannot come from a default of 0 or 1.
  ASSERT_TRUE(render("var a = 1;\nvar b = 2;\nundefinedFunction();\n"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0]->domain(), kScriptErrorDomain);
  EXPECT_EQ(errors_[0]->code(), kScriptErrorException);
  EXPECT_EQ(errorLine(), 3) << errors_[0]->userInfo().dump();
  EXPECT_NE(errors_[0]->userInfo()["message"].get<std::string>().find("ReferenceError"), std::string::npos);
  EXPECT_EQ(finished_, 0);

  // Without this the second wait would end on the first error.
  errors_.clear();
  ASSERT_TRUE(render("var ok = 1;\nfunction (\n"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0]->userInfo()["message"].get<std::string>().find("SyntaxError"), std::string::npos);
  EXPECT_EQ(errorLine(), 2);
}

TEST_F(ScriptTest, EndlessLoopsEndInTheFailureHandlerWithinTheTimeLimit) {
  ScriptEngine::shared().setTimeLimit(0.2);
  struct Case {
    const char* source;
    int line;
  } cases[] = {
      {"var x = 0;\nwhile (true) { x++; }\n", 2},
      {"for (;;) {}\n", 1},
      {"\n\ndo { } while (1);\n", 3},
      // Catching the limit does not help: the next turn of the outer loop throws again.
      {"for (;;) { try { for (;;) {} } catch (e) {} }\n", 1},
  };
  for (const auto& c : cases) {
    errors_.clear();
    // Each case needs a new instance because the one before has been stopped. Only the failure
    // handler is set again, since none of these scripts gets as far as rendering.
    instance_ = ScriptInstance::create();
    instance_->setOnFailed([this](const os::ErrorRef& e) { errors_.push_back(e); });
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(render(c.source)) << c.source;
    ASSERT_EQ(errors_.size(), 1u) << c.source;
    EXPECT_EQ(errors_[0]->code(), kScriptErrorTimeLimit) << c.source;
    EXPECT_EQ(errorLine(), c.line) << c.source;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(instance_->press(0));  // a stopped instance runs nothing more
  }
}

TEST_F(ScriptTest, MemoryLimitEndsAGreedyScript) {
  // The limit is 4 * 2^20 = 4194304. The array keeps each string it is given, and the appended
  // counter makes them all different, so the heap keeps growing until the limit ends the loop.
  ScriptEngine::shared().setMemoryLimit(4u << 20);
  // Room in time, so only the memory limit can end it even on a busy machine.
  ScriptEngine::shared().setTimeLimit(30);
  ASSERT_TRUE(render("var a = [];\nfor (var i = 0; ; i++) { a.push('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' + i); }\n"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0]->code(), kScriptErrorMemoryLimit);
}

TEST_F(ScriptTest, MissingScriptAndEmptyRenderFail) {
  // No URL at all and a path with no file behind it give the same error code. The third script
  // runs without an error but never calls lumo.render, which is a failure with a code of its own.
  // The same instance serves all three, with errors_ cleared in between.
  instance_->renderWithURL(std::nullopt, os::Value::object(), nullptr);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !errors_.empty(); }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(errors_[0]->code(), kScriptErrorMissingScript);
  errors_.clear();
  instance_->renderWithURL(testsupport::home() / "no-such.js", os::Value::object(), nullptr);
  ASSERT_TRUE(os::RunLoop::main().waitUntil([&] { return !errors_.empty(); }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(errors_[0]->code(), kScriptErrorMissingScript);
  errors_.clear();
  ASSERT_TRUE(render("var nothing = 1;"));
  EXPECT_EQ(errors_[0]->code(), kScriptErrorNothingRendered);
  EXPECT_TRUE(created_.empty());
}

TEST_F(ScriptTest, DestroyedInstanceCallsNothing) {
  auto file = testsupport::freshDir("scripts") / "page.js";
  testsupport::writeFile(file, "lumo.render(lumo.createElement('text', {}, 'x'));");
  instance_->renderWithURL(file, os::Value::object(), nullptr);
  instance_->destroy();
  // The condition is never true, so the loop turns for the full 0.3 seconds and a late callback
  // would have time to show up.
  os::RunLoop::main().waitUntil([] { return false; }, 0.3);
  EXPECT_TRUE(created_.empty());
  EXPECT_EQ(finished_, 0);
}

TEST_F(ScriptTest, ImagesComeFromTheRegisteredLoaderAndComponentsFromTheirFactory) {
  // Calls the completion before loadImage returns and gives back no operation, so the renderer has
  // to cope with an image that is there at once and with nothing to cancel.
  class Loader : public ScriptImageLoader {
   public:
    std::vector<std::string> asked;
    std::shared_ptr<ScriptImageOperation> loadImage(const std::string& url, const Rect&, const os::Value&,
                                                    Completion completion) override {
      asked.push_back(url);
      completion(Image::withColor(Color::rgb(0xFF0000), {10, 10}), nullptr, true);
      return nullptr;
    }
  };
  auto loader = std::make_shared<Loader>();
  ScriptEngine::shared().registerImageLoaderHandler(loader);
  ScriptEngine::shared().registerComponent("badge", [](const os::Value& props) {
    auto label = std::make_shared<Label>();
    // The script passes the count as the string '7'; without that property the label would show
    // "?".
    label->setText(props.value("count", std::string("?")));
    return label;
  });
  ASSERT_TRUE(render("lumo.render(lumo.createElement('view', {}, lumo.createElement('image', { src: 'logo', "
                     "style: { width: 30, height: 20 } }), lumo.createElement('badge', { count: '7' })));"));
  EXPECT_EQ(loader->asked, (std::vector<std::string>{"logo"}));
  auto image = driver::find<ImageView>(instance_->rootView());
  ASSERT_TRUE(image && image->image());
  // The loaded image is 10 by 10, so a frame of 30 by 20 shows that the style decides the size.
  EXPECT_EQ(image->frame().size, (Size{30, 20}));
  EXPECT_TRUE(driver::findByText(instance_->rootView(), "7", false));
}

TEST(ScriptRenderer, Colours) {
  EXPECT_EQ(scriptColor("#0080FF"), Color::rgb(0x0080FF));
  EXPECT_EQ(scriptColor("#fff"), Color::rgb(0xFFFFFF));
  // With eight digits the last two are the alpha: 80 in hex is 128, out of 255.
  EXPECT_EQ(scriptColor("#00000080")->a, 128 / 255.0);
  EXPECT_EQ(scriptColor("white"), Color::white());
  // Refused are an empty string, two or seven digits, digits that are not hex, and an unknown
  // name. A value that is not a string is refused too.
  for (const char* bad : {"", "#12", "#GGGGGG", "blue-ish", "#1234567"}) EXPECT_FALSE(scriptColor(bad)) << bad;
  EXPECT_FALSE(scriptColor(12));
}
