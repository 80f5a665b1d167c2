// Voice prompts: a prompt cuts off the one playing, a name without its file is silent, texts are spoken
// in Mandarin at 0.8 times the ordinary rate, and not at all on a system of version 6 or older.
#include <gtest/gtest.h>

#include <filesystem>

#include "QZCUser/Voice/QZVoiceAlertManager.h"
#include "QZCUser/Voice/QZVoiceUtil.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/media/Media.h"
#include "os/media/SpeechSynthesizer.h"

using os::media::sim::EventKind;

namespace {
class VoiceTest : public ::testing::Test {
 protected:
  // Clock, run loop and media log are shared by the whole process, so each test starts them
  // afresh; with a manual clock, playback ends only when a test advances the time.
  void SetUp() override {
    os::useManualClock();
    os::RunLoop::main().reset();
    os::media::sim::reset();
  }
  void TearDown() override {
    QZVoiceUtil::reset();
    os::resetDevice();
    // A synthesizer keeps itself until its text is spoken: let any text still pending end.
    deliver();
    // Sixty seconds on the manual clock outlast the short texts spoken here. The resets come after
    // that, so late events do not reach the next test's log.
    os::RunLoop::main().advance(60);
    os::RunLoop::main().reset();
    os::media::sim::reset();
  }
  // Waits for the media queue before draining the main loop, so that callbacks the media work has
  // posted by then run within the same call.
  static void deliver() {
    os::media::sim::waitForMediaQueue();
    os::RunLoop::main().drain();
  }
  // Reduces each event to its kind and one text: the file name when there is a path, otherwise the
  // spoken text. Dropping the directory keeps the expected lists free of the bundle's location.
  static std::vector<std::pair<EventKind, std::string>> heard() {
    std::vector<std::pair<EventKind, std::string>> out;
    for (const auto& e : os::media::sim::events())
      out.emplace_back(e.kind, e.path.empty() ? e.text : std::filesystem::path(e.path).filename().string());
    return out;
  }
};
using Heard = std::vector<std::pair<EventKind, std::string>>;
}  // namespace

TEST_F(VoiceTest, APromptCutsOffThePromptPlayingAndOnlyTheLastPlaysToItsEnd) {
  auto& voice = QZVoiceAlertManager::sharedInstance();
  EXPECT_EQ(&voice, &QZVoiceAlertManager::sharedInstance());
  voice.playVoiceMessage("new_order");
  voice.playVoiceMessage("cancel_order");
  deliver();
  auto player = QZVoiceUtil::sharedPlayer();
  ASSERT_TRUE(player);
  EXPECT_EQ(std::filesystem::path(player->path()).filename(), "cancel_order.mp3");
  // The extra 0.1 s carries the clock past the end of cancel_order.mp3, so its ended event is in
  // the log; new_order.mp3 has a stop instead.
  os::RunLoop::main().advance(player->duration() + 0.1);
  EXPECT_EQ(heard(), (Heard{{EventKind::play, "new_order.mp3"},
                            {EventKind::stop, "new_order.mp3"},
                            {EventKind::play, "cancel_order.mp3"},
                            {EventKind::ended, "cancel_order.mp3"}}));
}

TEST_F(VoiceTest, EachOfTheFourPromptsIsInTheBundle) {
  for (const char* name : {"new_order", "company_order", "appending_order", "cancel_order"}) {
    os::media::sim::reset();
    QZVoiceAlertManager::sharedInstance().playVoiceMessage(name);
    deliver();
    ASSERT_TRUE(QZVoiceUtil::sharedPlayer()) << name;
    EXPECT_FALSE(QZVoiceUtil::sharedPlayer()->error()) << name;
    ASSERT_FALSE(heard().empty());
    // The clock has not moved since the prompt started, so play is still the last event and no
    // ended follows it.
    EXPECT_EQ(heard().back(), (std::pair<EventKind, std::string>{EventKind::play, std::string(name) + ".mp3"}));
    EXPECT_GT(QZVoiceUtil::sharedPlayer()->duration(), 0.5);
  }
}

TEST_F(VoiceTest, ANameWithoutItsFileIsSilentAndStillStopsThePromptPlaying) {
  QZVoiceAlertManager::sharedInstance().playVoiceMessage("new_order");
  QZVoiceAlertManager::sharedInstance().playVoiceMessage("no_such_prompt");
  deliver();
  EXPECT_FALSE(QZVoiceUtil::sharedPlayer());
  // Ten more seconds bring no ended event for new_order.mp3: it was stopped, though nothing took
  // its place.
  os::RunLoop::main().advance(10);
  EXPECT_EQ(heard(), (Heard{{EventKind::play, "new_order.mp3"}, {EventKind::stop, "new_order.mp3"}}));
}

TEST_F(VoiceTest, TextsAreSpokenInMandarinAtFourFifthsOfTheOrdinaryRate) {
  QZVoiceAlertManager::sharedInstance().playTextMessage("您有新订单");
  QZVoiceAlertManager::sharedInstance().playTextMessage("订单已取消");  // its own synthesizer: both are spoken
  deliver();
  os::RunLoop::main().advance(20);
  auto events = os::media::sim::events();
  // Two speak events, then two spoken ones: the second text starts before the first has ended,
  // unlike prompts, which cut each other off.
  ASSERT_EQ(events.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_EQ(events[i].kind, EventKind::speak);
    EXPECT_EQ(events[i].voice, "zh-CN");
    EXPECT_FLOAT_EQ(static_cast<float>(events[i].rate), os::media::kSpeechUtteranceDefaultSpeechRate * 0.8f);
  }
  EXPECT_EQ(events[0].text, "您有新订单");
  EXPECT_EQ(events[1].text, "订单已取消");
  EXPECT_EQ(events[2].kind, EventKind::spoken);
  EXPECT_EQ(events[3].kind, EventKind::spoken);
  EXPECT_GT(events[2].duration, 0.3);
}

TEST_F(VoiceTest, TextsAreNotSpokenOnSystemsOfVersionSixOrOlder) {
  for (const char* version : {"6.1.3", "5.0"}) {
    auto device = os::deviceDescription();
    device.systemVersion = version;
    os::setDevice(device);
    QZVoiceAlertManager::sharedInstance().playTextMessage("您有新订单");
    deliver();
  }
  // The log is not cleared after this check, so the single event counted at the end comes from
  // version 7.0 alone.
  EXPECT_TRUE(os::media::sim::events().empty());
  auto device = os::deviceDescription();
  device.systemVersion = "7.0";
  os::setDevice(device);
  QZVoiceAlertManager::sharedInstance().playTextMessage("您有新订单");
  // The speak event is already logged when playTextMessage returns, so no deliver() comes before
  // this check.
  EXPECT_EQ(os::media::sim::events().size(), 1u);
}
