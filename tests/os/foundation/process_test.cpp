#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <thread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/foundation/Process.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> journal;
os::UncaughtExceptionHandler rememberedByLogger = nullptr;

void crashJournal(const os::UncaughtException& e) { journal.push_back("journal:" + e.name + ":" + e.reason); }

// Logs and then hands the exception on to the handler it replaced, as an app's crash logger does.
void crashLogger(const os::UncaughtException& e) {
  journal.push_back("logger:" + e.name + ":" + e.reason + ":" + std::to_string(e.callStackSymbols.size() > 0));
  if (rememberedByLogger) rememberedByLogger(e);
}

void installLoggerOnce() {
  os::UncaughtExceptionHandler previous = os::uncaughtExceptionHandler();
  if (previous == &crashLogger) return;  // already installed: keep the one remembered first
  rememberedByLogger = previous;
  os::setUncaughtExceptionHandler(&crashLogger);
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal.clear();
    rememberedByLogger = nullptr;
    os::setUncaughtExceptionHandler(nullptr);
    previousExit_ = os::setExitHook([this](int code) { exitCodes_.push_back(code); });
  }
  void TearDown() override {
    os::setExitHook(previousExit_);
    os::setUncaughtExceptionHandler(nullptr);
  }
  std::vector<int> exitCodes_;
  os::ExitHook previousExit_;
};

std::string cxxfilt(const std::string& symbol) {
  std::string out = testsupport::run("c++filt '" + symbol + "'");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A stream buffer that takes the call stack when the library hands it characters.
class StackTakingBuf : public std::streambuf {
 public:
  std::vector<std::string> stack;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    stack = os::callStackSymbols();
    return n;
  }
};

// Frames of the program's own functions: one of internal linkage (never exported for dynamic linking)
// and a member function, each kept out of line.
struct StackProbe {
  __attribute__((noinline)) static std::vector<std::string> memberTakesStack() {
    auto stack = os::callStackSymbols();
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return stack;
  }
};
__attribute__((noinline)) std::vector<std::string> internalTakesStack() {
  auto stack = StackProbe::memberTakesStack();
  asm volatile("" ::: "memory");
  return stack;
}

}  // namespace

TEST_F(ProcessTest, ExitGoesThroughTheInstalledHook) {
  os::exitProcess(3);
  os::exitProcess(0);
  EXPECT_EQ(exitCodes_, (std::vector<int>{3, 0}));

  std::vector<int> second;
  os::ExitHook mine = os::setExitHook([&](int code) { second.push_back(code); });
  ASSERT_TRUE(mine);
  os::exitProcess(9);
  mine(10);  // the hook handed back is the one that was installed
  EXPECT_EQ(second, std::vector<int>{9});
  EXPECT_EQ(exitCodes_, (std::vector<int>{3, 0, 10}));
}

namespace {
// In a child: turns core files off and says whether the limit is 0, soft and hard, and the process is
// not dumpable.
bool turnCoreFilesOffAndCheck() {
  const bool ok = os::preventCoreFiles();
  rlimit r{};
  ::getrlimit(RLIMIT_CORE, &r);
  return ok && r.rlim_cur == 0 && r.rlim_max == 0 && ::prctl(PR_GET_DUMPABLE) == 0;
}
}  // namespace

// Core files turned off: the size limit is 0, soft and hard (no unprivileged process it starts raises it),
// and the process is not dumpable (a core handler the system pipes cores to ignores the limit). A
// process that then dies of a signal whose default is a core dump leaves none, where its limit had
// allowed one before (the system's core pattern aside: the wait status says whether a core was made).
TEST(ProcessCoreFiles, AProcessThatTurnedThemOffDiesWithoutACore) {
  EXPECT_EXIT(std::_Exit(turnCoreFilesOffAndCheck() ? 0 : 1), ::testing::ExitedWithCode(0), "");

  const auto dir = testsupport::freshDir("no-core");
  for (bool turnedOff : {false, true}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(dir.c_str()) != 0) std::_Exit(2);
      rlimit r{};
      ::getrlimit(RLIMIT_CORE, &r);
      r.rlim_cur = r.rlim_max;  // as high as this process may
      ::setrlimit(RLIMIT_CORE, &r);
      if (turnedOff && !os::preventCoreFiles()) std::_Exit(3);
      std::signal(SIGQUIT, SIG_DFL);
      ::raise(SIGQUIT);
      std::_Exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << turnedOff << " status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    if (turnedOff) {
      EXPECT_FALSE(WCOREDUMP(status)) << "a core was made after core files were turned off";
    } else if (!WCOREDUMP(status)) {
      std::fprintf(stderr, "note: this machine makes no core files at all; only the limits are checked\n");
    }
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
}

TEST(ProcessExit, DefaultHookEndsTheProcessWithTheCode) {
  EXPECT_EXIT(os::exitProcess(7), ::testing::ExitedWithCode(7), "");
}

TEST_F(ProcessTest, UncaughtHandlersChainToThePreviousOneOnceAndTheProcessEnds) {
  EXPECT_EQ(os::setUncaughtExceptionHandler(&crashJournal), nullptr);
  installLoggerOnce();
  installLoggerOnce();  // a second login: no loop back to itself
  EXPECT_EQ(os::uncaughtExceptionHandler(), &crashLogger);

  os::reportUncaught("NSInvalidArgumentException", "setting nil key or value to QZCache!");

  EXPECT_EQ(journal, (std::vector<std::string>{
                         "logger:NSInvalidArgumentException:setting nil key or value to QZCache!:1",
                         "journal:NSInvalidArgumentException:setting nil key or value to QZCache!",
                     }));
  EXPECT_EQ(exitCodes_, std::vector<int>{os::kUncaughtExceptionExitCode});
  EXPECT_EQ(os::setUncaughtExceptionHandler(nullptr), &crashLogger);
}

TEST(ProcessTerminate, CxxExceptionLeavingAThreadIsReportedBeforeTheAbort) {
  EXPECT_EXIT(
      {
        os::setUncaughtExceptionHandler([](const os::UncaughtException& e) {
          fprintf(stderr, "reported %s / %s\n", e.name.c_str(), e.reason.c_str());
        });
        os::installTerminateHandler();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "reported std::runtime_error / boom");
}

TEST(CallStack, FrameLinesAreDemangledLikeCxxfilt) {
  const std::string mangled[] = {"_ZN2os16callStackSymbolsEi", "_ZNSt6vectorIiSaIiEE9push_backERKi",
                                 "_ZN12_GLOBAL__N_18crashLogERKN2os17UncaughtExceptionE"};
  for (const auto& m : mangled) {
    std::string line = "/work/build/test(" + m + "+0x1f) [0x55d0c0a01234]";
    EXPECT_EQ(os::demangleFrameLine(line), "/work/build/test(" + cxxfilt(m) + "+0x1f) [0x55d0c0a01234]") << m;
  }
  for (const char* plain : {"/lib/x86_64-linux-gnu/libc.so.6(__libc_start_main+0x85) [0x7f00]",
                            "./test(+0x1234) [0x55d0]", "./test() [0x55d0]", "[0x55d0]",
                            "/opt/we(ird)/lib.so(_Zbogus+0x1) [0x1]"}) {
    EXPECT_EQ(os::demangleFrameLine(plain), plain);
  }
}

TEST(CallStack, SymbolsOfTheCurrentThreadAreReadable) {
  StackTakingBuf buf;
  std::ostream out(&buf);
  out << "x";  // the library's inserter calls xsputn
  ASSERT_GT(buf.stack.size(), 2u);
  bool sawInserter = false;
  for (const auto& frame : buf.stack) {
    if (frame.find("std::__ostream_insert") != std::string::npos) sawInserter = true;
    EXPECT_EQ(frame.find("(_ZSt16__ostream_insert"), std::string::npos) << frame;
  }
  EXPECT_TRUE(sawInserter);

  std::string text = os::callStackText();
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1, os::callStackSymbols().size());
}

// The program's own frames name their functions, from its symbol table where it exports nothing:
// the lines that start-up and login log were raw addresses ("test_os_foundation(+0x1a2b3c)").
TEST(CallStack, TheProgramsOwnFramesNameTheirFunctions) {
  auto stack = internalTakesStack();
  ASSERT_GT(stack.size(), 3u);
  auto holds = [&](const std::string& name) {
    return std::any_of(stack.begin(), stack.end(), [&](const std::string& f) { return f.find(name) != std::string::npos; });
  };
  // A function returning strings may carry its ABI tag in the name, as clang's mangling gives it.
  auto names = [&](const std::string& function) {
    return holds(function + "()+0x") || holds(function + "[abi:cxx11]()+0x");
  };
  std::string all;
  for (const auto& f : stack) all += f + "\n";
  EXPECT_TRUE(names("(anonymous namespace)::StackProbe::memberTakesStack")) << all;
  EXPECT_TRUE(names("(anonymous namespace)::internalTakesStack")) << all;
  EXPECT_TRUE(holds("CallStack_TheProgramsOwnFramesNameTheirFunctions_Test::TestBody()+0x")) << all;
  // Each line keeps the system's form: binary(function+offset) [address].
  for (const auto& f : stack) EXPECT_NE(f.find(" [0x"), std::string::npos) << f;
}

namespace {
__attribute__((noinline)) std::vector<void*> framesTakenHere() {
  auto frames = os::callStackAddresses();
  asm volatile("" ::: "memory");
  return frames;
}
}  // namespace

// The frames taken on one thread and named on another read as those named where they were taken
// (how a caller on the main thread logs its stack without reading the symbol table there).
TEST(CallStack, FramesTakenNowAreNamedLaterOnAnotherThread) {
  auto frames = framesTakenHere();
  ASSERT_GT(frames.size(), 2u);
  std::string text;
  std::thread([&] { text = os::callStackText(frames); }).join();
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1, frames.size()) << text;
  EXPECT_NE(text.find("(anonymous namespace)::framesTakenHere()+0x"), std::string::npos) << text;
  EXPECT_NE(text.find("CallStack_FramesTakenNowAreNamedLaterOnAnotherThread_Test::TestBody()+0x"), std::string::npos) << text;
  EXPECT_TRUE(os::callStackText(std::vector<void*>{}).empty());
}
