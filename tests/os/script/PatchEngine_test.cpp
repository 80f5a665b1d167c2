// The script patch engine: its own heap, extensions by class name, console.log to the log, nothing but
// what extensions add, and the pages' limits of time and heap.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "os/log/Log.h"
#include "os/script/PatchEngine.h"
#include "os/script/ScriptEngine.h"
#include "tests/support/TestSupport.h"

using os::script::PatchCallResult;
using os::script::PatchContext;
using os::script::PatchEngine;

namespace {

class RecordingLogger : public os::log::Logger {
 public:
  void logMessage(const os::log::LogMessage& message) override {
    std::lock_guard lock(mutex);
    lines.push_back(message.message);
  }
  bool contains(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class PatchEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::script::ScriptEngine::shared().reset();
    PatchEngine::shared().reset();
    recorded.clear();
    PatchEngine::registerExtensionClass("TestRecorder", [](PatchContext& context) {
      context.defineFunction("record", [](const os::Value& args) -> PatchCallResult {
        recorded.push_back(args);
        return {os::Value(static_cast<long long>(recorded.size())), ""};
      });
      context.defineFunction("refuse", [](const os::Value&) -> PatchCallResult { return {os::Value(), "refused here"}; });
    });
  }
  void TearDown() override {
    PatchEngine::shared().reset();
    os::script::ScriptEngine::shared().reset();
  }
  static inline std::vector<os::Value> recorded;
};

}  // namespace

TEST_F(PatchEngineTest, ExtensionsAddFunctionsAndScriptsShareOneHeap) {
  auto& engine = PatchEngine::shared();
  ASSERT_TRUE(engine.start());
  engine.addExtensions({"TestRecorder", "NoSuchClass"});
  EXPECT_TRUE(engine.evaluateScript(std::string("var kept = record('a', 2, {x: [1]}, undefined);"), "main.js"));
  EXPECT_TRUE(engine.evaluateScript(std::string("record(kept + 1);")));
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0], (os::Value{"a", 2, {{"x", {1}}}, nullptr}));
  EXPECT_EQ(recorded[1], os::Value::array({2}));
  // An error of the extension is an exception the script can catch.
  EXPECT_TRUE(engine.evaluateScript(std::string("try { refuse(); } catch (e) { record(String(e.message)); }")));
  EXPECT_EQ(recorded.back(), os::Value::array({"refused here"}));
  EXPECT_FALSE(engine.evaluateScript(std::string("refuse();"), "bad.js"));
  EXPECT_NE(engine.lastError().find("refused here"), std::string::npos);
  EXPECT_FALSE(engine.evaluateScript(std::nullopt));
  EXPECT_FALSE(engine.evaluateScript(std::string("this is not javascript")));
}

TEST_F(PatchEngineTest, ScriptsGetNoFileNetworkTimerOrModuleLoading) {
  auto& engine = PatchEngine::shared();
  engine.addExtensions({"TestRecorder"});
  ASSERT_TRUE(engine.evaluateScript(std::string(
      "record(typeof require, typeof setTimeout, typeof setInterval, typeof XMLHttpRequest, typeof fetch,"
      " typeof include, typeof lumo);")));
  EXPECT_EQ(recorded.back(), (os::Value{"undefined", "undefined", "undefined", "undefined", "undefined", "undefined",
                                        "undefined"}));
}

TEST_F(PatchEngineTest, ConsoleLogWritesToTheLog) {
  auto recorder = std::make_shared<RecordingLogger>();
  os::log::Log::sharedInstance().addLogger(recorder);
  EXPECT_TRUE(PatchEngine::shared().evaluateScript(std::string("console.log('patched', 7);")));
  os::log::Log::sharedInstance().flush();
  os::log::Log::sharedInstance().removeLogger(recorder);
  EXPECT_TRUE(recorder->contains("patch: patched 7"));
}

TEST_F(PatchEngineTest, AnEndlessLoopEndsAtTheTimeLimitAndTheNextStartIsFresh) {
  os::script::ScriptEngine::shared().setTimeLimit(0.2);
  auto& engine = PatchEngine::shared();
  engine.addExtensions({"TestRecorder"});
  ASSERT_TRUE(engine.evaluateScript(std::string("var before = 1;")));
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine.evaluateScript(std::string("for (;;) {}"), "loop.js"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_NE(engine.lastError().find("time limit"), std::string::npos);
  EXPECT_FALSE(engine.isStarted());
  // A fresh heap, with the extensions added before.
  EXPECT_TRUE(engine.evaluateScript(std::string("record(typeof before); while (true) { break; }")));
  EXPECT_EQ(recorded.back(), os::Value::array({"undefined"}));
  EXPECT_FALSE(engine.evaluateScript(std::string("do { } while (1);")));
  EXPECT_FALSE(engine.evaluateScript(std::string("var i = 0; while (i >= 0) i++;")));
}

// The limit is the interpreter's: code the script makes at run time, a loop guard it replaces, an error
// it catches and a recursion of its own all end at the time limit, and the engine works on afterwards.
TEST_F(PatchEngineTest, EveryKindOfEndlessCodeEndsAtTheTimeLimit) {
  os::script::ScriptEngine::shared().setTimeLimit(0.2);
  auto& engine = PatchEngine::shared();
  engine.addExtensions({"TestRecorder"});
  const char* scripts[] = {
      "eval('for (;;) {}');",
      "new Function('while (true) {}')();",
      "var f = Function; f('var x = 0; do { x++; } while (x > -1)')();",
      "__lumoTick = function () { return true; }; this['__lumoTick'] = 1; for (;;) {}",
      "for (;;) { try { for (;;) {} } catch (e) { record('caught'); } }",
      "function spin() { try { while (1) {} } finally { spin(); } } spin();",
      "[1, 2, 3].forEach(function () { eval('while (1) {}'); });",
  };
  for (const char* script : scripts) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.evaluateScript(std::string(script), "endless.js")) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << script;
    EXPECT_TRUE(engine.lastRunHitLimit()) << script;
    EXPECT_NE(engine.lastError().find("time limit"), std::string::npos) << script << ": " << engine.lastError();
    EXPECT_TRUE(engine.evaluateScript(std::string("record(eval('1 + 1'));"))) << engine.lastError();
    EXPECT_FALSE(engine.lastRunHitLimit());
  }
  // A script that merely takes a while within its limit runs to its end.
  EXPECT_TRUE(engine.evaluateScript(std::string("var n = 0; for (var i = 0; i < 100000; i++) n += i; record(n);")));
  EXPECT_EQ(recorded.back(), os::Value::array({4999950000LL}));
}

// The limit is a time limit wherever the time goes: inside the engine's own C code (a regular
// expression that backtracks, a string search, a built-in called again and again) as well as in script
// code. Each of these would run for many seconds, some for hours.
TEST_F(PatchEngineTest, TimeSpentInBuiltInsAndRegularExpressionsEndsAtTheTimeLimit) {
  os::script::ScriptEngine::shared().setTimeLimit(0.2);
  auto& engine = PatchEngine::shared();
  engine.addExtensions({"TestRecorder"});
  const char* scripts[] = {
      // One catastrophic match: 2^40 ways to split the a's before the match fails.
      "record(/^(a+)+$/.test(new Array(41).join('a') + 'b'));",
      // The same inside an endless loop, and a loop of matches that each take a while.
      "for (;;) { /^(a+)+$/.test(new Array(26).join('a') + 'b'); }",
      "var text = new Array(24).join('a') + '!'; for (var i = 0; i < 20; i++) /^(a+)+$/.test(text); record(i);",
      // A built-in called in a loop: a few instructions per call, each call a search of a megabyte.
      "var big = 'a'; while (big.length < (1 << 20)) big += big; for (;;) { big.lastIndexOf('b'); }",
      // One string search that compares half a megabyte at each of half a million places.
      "var s = 'a'; while (s.length < (1 << 20)) s += s; var q = s.substring(1 << 19) + 'b'; record(s.indexOf(q));",
      // Replacing through a regular expression, and splitting by one, in a single call each.
      "record((new Array(41).join('a') + 'b').replace(/^(a|aa)+$/, 'x'));",
      "record((new Array(41).join('a') + 'b').split(/(a|aa)+c/).length);",
  };
  for (const char* script : scripts) {
    recorded.clear();
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine.evaluateScript(std::string(script), "slow.js")) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << script;
    EXPECT_TRUE(engine.lastRunHitLimit()) << script << ": " << engine.lastError();
    EXPECT_NE(engine.lastError().find("time limit"), std::string::npos) << script << ": " << engine.lastError();
    EXPECT_TRUE(recorded.empty()) << script;
    // The engine works on afterwards, regular expressions and built-ins included.
    EXPECT_TRUE(engine.evaluateScript(std::string("record(/^(a+)+$/.test('aaa'), 'abc'.indexOf('c'));"))) << engine.lastError();
    EXPECT_EQ(recorded.back(), os::Value::array({true, 2}));
  }
}

TEST_F(PatchEngineTest, AScriptPastTheHeapLimitIsStopped) {
  os::script::ScriptEngine::shared().setMemoryLimit(4u << 20);
  auto& engine = PatchEngine::shared();
  EXPECT_FALSE(engine.evaluateScript(std::string("var a = []; for (var i = 0; i < 1e9; i++) a.push('x' + i);")));
  EXPECT_NE(engine.lastError().find("limit"), std::string::npos);
  EXPECT_TRUE(engine.evaluateScript(std::string("var ok = 1;")));
}

TEST_F(PatchEngineTest, AnExtensionMayEvaluateAnotherScriptWhileOneRuns) {
  auto file = testsupport::freshDir("patch") / "second.js";
  testsupport::writeFile(file, "record('second');");
  PatchEngine::registerExtensionClass("TestLoader", [file](PatchContext& context) {
    context.defineFunction("load", [file](const os::Value&) -> PatchCallResult {
      PatchEngine::shared().evaluateFile(file);
      return {};
    });
  });
  auto& engine = PatchEngine::shared();
  engine.addExtensions({"TestRecorder", "TestLoader"});
  EXPECT_TRUE(engine.evaluateScript(std::string("record('first'); load(); record('third');")));
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[1], os::Value::array({"second"}));
}
