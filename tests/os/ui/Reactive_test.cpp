/*
 * Checks how values travel from a sender to its subscribers and how a command guards its work. A
 * subscription lasts as long as its token, so the tests hold tokens in locals and drop them to end
 * delivery. A command passes from enabled to busy and back, and a button bound to it follows that
 * state. The later tests carry the same idea to text fields and to pairs of observables, whose
 * callbacks start with the current values.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Font.h"
#include "os/ui/Reactive.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

using namespace os::ui;

namespace {

// The run loop and the driver are reset on both sides of a test, so that neither earlier tests nor
// this one leave work or windows behind.
class Reactive : public ::testing::Test {
 protected:
  void SetUp() override {
    os::RunLoop::main().reset();
    os::useManualClock();
    driver::reset();
  }
  void TearDown() override {
    driver::reset();
    os::RunLoop::main().reset();
  }
};

}  // namespace

TEST_F(Reactive, ASubjectReachesTheSubscribersOfTheMomentInOrder) {
  Subject<std::string> subject;
  std::vector<std::string> seen;
  subject.send("before");
  auto a = subject.subscribe([&](const std::string& v) { seen.push_back("a:" + v); });
  auto b = subject.subscribe([&](const std::string& v) { seen.push_back("b:" + v); });
  subject.send("one");
  b.reset();  // a dropped token ends its subscription
  subject.send("two");
  EXPECT_EQ(seen, (std::vector<std::string>{"a:one", "b:one", "a:two"}));
  EXPECT_EQ(subject.subscriberCount(), 1u);
}

TEST_F(Reactive, ACommandIsBusyUntilItsWorkEndsAndRefusesWhileDisabled) {
  Command::Done pending;
  int runs = 0;
  auto command = Command::createAsync([&](const os::Value&, Command::Done done) {
    ++runs;
    // Keeping the callback leaves the work open after execute() returns, so the test decides when
    // it ends.
    pending = done;
  });
  std::vector<os::Value> signals;
  auto token = command->executionSignals().subscribe([&](const os::Value& v) { signals.push_back(v); });
  std::vector<bool> enabled;
  auto enabledToken = command->enabled().subscribe([&](const bool& e) { enabled.push_back(e); });
  EXPECT_TRUE(command->execute(1));
  EXPECT_TRUE(command->executing().get());
  EXPECT_FALSE(command->execute(2));  // a second tap while the first is on its way
  pending();
  pending();  // only the first call counts
  EXPECT_FALSE(command->executing().get());
  command->setEnabledCondition(false);
  EXPECT_FALSE(command->execute(3));
  command->setEnabledCondition(true);
  EXPECT_TRUE(command->execute(4));
  EXPECT_EQ(runs, 2);
  // Refused calls send nothing: 2 came while the command was busy and 3 while its condition was
  // false.
  EXPECT_EQ(signals, (std::vector<os::Value>{1, 4}));
  // In order: the value on subscribing, busy with 1, done, condition off, condition on, busy with
  // 4. That last run is left unfinished, so the list ends in false.
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(Reactive, AButtonRunsItsCommandAndFollowsItsEnabledStateWithoutKeepingItAlive) {
  auto button = std::make_shared<Button>(Rect(20, 20, 100, 44));
  auto field = std::make_shared<TextField>(Rect(20, 80, 200, 44));
  auto controller = std::make_shared<ViewController>();
  auto root = controller->view();
  root->addSubview(button);
  root->addSubview(field);
  auto window = driver::show(controller);
  int taps = 0;
  auto command = Command::create([&](const os::Value&) { ++taps; });
  bindCommand(button, command);
  EXPECT_EQ(boundCommand(*button), command);
  ASSERT_TRUE(driver::tap(button));
  EXPECT_EQ(taps, 1);
  command->setEnabledCondition(false);
  EXPECT_FALSE(button->isEnabled());
  command->setEnabledCondition(true);
  EXPECT_TRUE(button->isEnabled());

  // The text of each edit, the current one first; setText is no edit.
  std::vector<std::string> texts;
  auto token = subscribeText(field, [&](const std::string& t) { texts.push_back(t); });
  // Two keys make two edits, so "1" comes before "12".
  ASSERT_TRUE(driver::typeText(field, "12"));
  field->setText("99");
  EXPECT_EQ(texts, (std::vector<std::string>{"", "1", "12"}));
  token.reset();
  ASSERT_TRUE(driver::typeText(field, "3"));
  EXPECT_EQ(texts.size(), 3u);

  // The binding holds the command, not the button.
  std::weak_ptr<Button> weakButton = button;
  button->removeFromSuperview();
  button.reset();
  driver::reset();
  // The command is still held by a local here, so a strong reference from it to the button would
  // keep this from expiring.
  EXPECT_TRUE(weakButton.expired());
}

TEST_F(Reactive, CombineLatestSendsAtOnceAndOnEachSetOfEither) {
  os::Observable<int> a(1);
  os::Observable<std::string> b("x");
  std::vector<std::string> seen;
  auto tokens = combineLatest<int, std::string>(a, b, [&](const int& n, const std::string& s) {
    seen.push_back(std::to_string(n) + s);
  });
  a.set(2);
  b.set("y");
  b.set("y");
  // One send on subscribing, then one for each of the three sets; setting "y" again sends although
  // nothing changed.
  EXPECT_EQ(seen, (std::vector<std::string>{"1x", "2x", "2y", "2y"}));
}
