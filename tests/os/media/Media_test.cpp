// Sound files and speech: the bundled prompts decode to real audio, players cut each other off only
// when told, the end of a sound comes on the clock, unplayable files leave the app running, speech is
// synthesised in Mandarin at the rate asked for. Output stays off: tests are silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/media/AudioPlayer.h"
#include "os/media/Media.h"
#include "os/media/SpeechSynthesizer.h"
#include "tests/support/TestSupport.h"

using namespace os::media;
using sim::EventKind;

namespace {

// Without COURIER_RESOURCES the path is relative, so the working directory must then hold the
// resources folder: prompt("new_order") gives resources/new_order.mp3.
std::string prompt(const std::string& name) {
  const char* resources = std::getenv("COURIER_RESOURCES");
  return (std::filesystem::path(resources ? resources : "resources") / (name + ".mp3")).string();
}

// The clock, the main run loop and the sim event record are shared by the whole process, so each
// test starts from a reset state and leaves one behind. Time in these tests moves when a test
// calls advance().
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    os::RunLoop::main().reset();
    sim::reset();
  }
  void TearDown() override {
    // The wait comes before the resets: work still running on the media queue could otherwise post
    // a result or record an event after the clearing, and the next test would see it.
    sim::waitForMediaQueue();
    os::RunLoop::main().reset();
    sim::reset();
  }
  // Lets the media queue finish what was asked and hands its results to the main queue.
  static void deliver() {
    // The order matters: draining first could miss a result that the media queue has yet to post.
    sim::waitForMediaQueue();
    os::RunLoop::main().drain();
  }
  // Keeps the file name alone, so the expected lists hold wherever the resources folder lies.
  static std::vector<std::pair<EventKind, std::string>> kindsAndPaths() {
    std::vector<std::pair<EventKind, std::string>> out;
    for (const auto& e : sim::events()) out.emplace_back(e.kind, std::filesystem::path(e.path).filename().string());
    return out;
  }
};

}  // namespace

TEST_F(MediaTest, EveryBundledPromptDecodesToAFewSecondsOfSound) {
  for (const char* name : {"new_order", "company_order", "appending_order", "cancel_order"}) {
    auto player = AudioPlayer::withContentsOfFile(prompt(name));
    // Still false however fast the decoder is, because the result is taken over on the main queue,
    // which runs in deliver().
    EXPECT_FALSE(player->isReady());  // decoding happens off the caller's thread
    deliver();
    ASSERT_TRUE(player->isReady()) << name;
    EXPECT_FALSE(player->error()) << name;
    EXPECT_GT(player->duration(), 0.5) << name;
    EXPECT_LT(player->duration(), 5.0) << name;
  }
}

TEST_F(MediaTest, APlayerPlaysToTheEndOfItsSoundOnTheClock) {
  auto player = AudioPlayer::withContentsOfFile(prompt("new_order"));
  ASSERT_TRUE(player->play());  // asked before the file is decoded: heard once it is
  EXPECT_TRUE(player->isPlaying());
  deliver();
  // Read after deliver(), since the length comes from the decoded sound.
  double length = player->duration();
  // The two steps bracket the end: for a sound of 2.0 s the clock stands at 1.95, still playing,
  // then at 2.05, ended.
  os::RunLoop::main().advance(length - 0.05);
  EXPECT_TRUE(player->isPlaying());
  os::RunLoop::main().advance(0.1);
  EXPECT_FALSE(player->isPlaying());
  using P = std::pair<EventKind, std::string>;
  EXPECT_EQ(kindsAndPaths(), (std::vector<P>{{EventKind::play, "new_order.mp3"}, {EventKind::ended, "new_order.mp3"}}));
}

TEST_F(MediaTest, StoppingCutsTheSoundOffAndPlayStartsAgainFromTheBeginning) {
  auto first = AudioPlayer::withContentsOfFile(prompt("new_order"));
  auto second = AudioPlayer::withContentsOfFile(prompt("cancel_order"));
  deliver();
  first->play();
  os::RunLoop::main().advance(0.5);
  // Half a second is inside the prompt, which lasts longer than 0.5 s, so this is recorded as a
  // stop and not as an end.
  first->stop();
  second->play();
  EXPECT_FALSE(first->isPlaying());
  EXPECT_TRUE(second->isPlaying());
  os::RunLoop::main().advance(second->duration() + 0.1);
  EXPECT_FALSE(second->isPlaying());
  first->stop();  // not playing: nothing recorded
  first->play();
  first->play();  // again while playing: from the beginning
  using P = std::pair<EventKind, std::string>;
  // The stop() on the idle player adds no event, while the second play() in a row adds two, a stop
  // and a play, which gives the last three entries.
  EXPECT_EQ(kindsAndPaths(), (std::vector<P>{{EventKind::play, "new_order.mp3"},
                                             {EventKind::stop, "new_order.mp3"},
                                             {EventKind::play, "cancel_order.mp3"},
                                             {EventKind::ended, "cancel_order.mp3"},
                                             {EventKind::play, "new_order.mp3"},
                                             {EventKind::stop, "new_order.mp3"},
                                             {EventKind::play, "new_order.mp3"}}));
}

TEST_F(MediaTest, MissingAndBrokenFilesGiveSilentPlayersWithAnError) {
  auto broken = testsupport::freshDir("media") / "broken.mp3";
  // This file exists and can be read but holds no MP3 data, so the loop covers a failed decode as
  // well as a failed open.
  testsupport::writeFile(broken, std::string(4000, 'x'));
  for (const std::string& path : {std::string("/nonexistent/prompt.mp3"), broken.string()}) {
    auto player = AudioPlayer::withContentsOfFile(path);
    EXPECT_TRUE(player->play());  // not known to be unplayable yet
    deliver();
    EXPECT_TRUE(player->isReady());
    ASSERT_TRUE(player->error()) << path;
    EXPECT_EQ(player->error()->domain(), kMediaErrorDomain);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->play());
    EXPECT_EQ(player->duration(), 0);
  }
}

TEST_F(MediaTest, APlayerThatGoesAwayStopsAndHearsNothingMore) {
  auto player = AudioPlayer::withContentsOfFile(prompt("new_order"));
  player->play();
  // Drops the only reference while the decoded result has yet to be delivered, so deliver() must
  // cope with a player that is gone.
  player.reset();
  deliver();
  // Ten seconds is past the end of any bundled prompt, so an ended event would have shown up by
  // now.
  os::RunLoop::main().advance(10);
  ASSERT_EQ(sim::events().size(), 1u);
  EXPECT_EQ(sim::events()[0].kind, EventKind::play);
}

TEST_F(MediaTest, VoicesExistForTheLanguagesTheAppSpeaks) {
  ASSERT_TRUE(SpeechSynthesisVoice::voiceWithLanguage("zh-CN"));
  EXPECT_EQ(SpeechSynthesisVoice::voiceWithLanguage("zh-CN")->language(), "zh-CN");
  EXPECT_EQ(SpeechSynthesisVoice::voiceWithLanguage("zh-CN")->engineVoice(), "cmn");
  EXPECT_FALSE(SpeechSynthesisVoice::voiceWithLanguage("xx-YY"));
  auto u = SpeechUtterance::speechUtteranceWithString("x");
  EXPECT_FLOAT_EQ(u->rate(), kSpeechUtteranceDefaultSpeechRate);
  // A rate above the maximum is clamped to it, not refused.
  u->setRate(7);
  EXPECT_FLOAT_EQ(u->rate(), kSpeechUtteranceMaximumSpeechRate);
}

TEST_F(MediaTest, SpeechIsSynthesisedInMandarinAndSlowerSpeechLastsLonger) {
  // Returns the length reported by the spoken event, and clears the event record so that the next
  // call counts its own two events.
  auto speak = [](float rate) {
    auto utterance = SpeechUtterance::speechUtteranceWithString("您有新的订单，请及时抢单");
    utterance->setRate(rate);
    utterance->setVoice(SpeechSynthesisVoice::voiceWithLanguage("zh-CN"));
    auto synthesizer = std::make_shared<SpeechSynthesizer>();
    synthesizer->speakUtterance(utterance);
    EXPECT_TRUE(synthesizer->isSpeaking());
    std::weak_ptr<SpeechSynthesizer> weak = synthesizer;
    synthesizer.reset();  // kept alive until it has spoken
    deliver();
    EXPECT_FALSE(weak.expired());
    os::RunLoop::main().advance(30);
    EXPECT_TRUE(weak.expired());
    auto events = sim::events();
    sim::reset();
    // EXPECT and not ASSERT, because a failing ASSERT does a plain return, which does not compile
    // in a lambda that returns a value.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events.front().kind, EventKind::speak);
    EXPECT_EQ(events.front().voice, "zh-CN");
    EXPECT_FLOAT_EQ(static_cast<float>(events.front().rate), rate);
    EXPECT_EQ(events.back().kind, EventKind::spoken);
    return events.back().duration;
  };
  double ordinary = speak(kSpeechUtteranceDefaultSpeechRate);
  // At 0.8 of the rate the speech would ideally last 1 / 0.8 = 1.25 times as long; the check below
  // asks for 1.1, leaving room for parts that do not scale.
  double slower = speak(kSpeechUtteranceDefaultSpeechRate * 0.8f);
  EXPECT_GT(ordinary, 1.0);
  EXPECT_GT(slower, ordinary * 1.1);
}

TEST_F(MediaTest, OneSynthesizerSpeaksItsUtterancesInTurn) {
  auto synthesizer = std::make_shared<SpeechSynthesizer>();
  synthesizer->speakUtterance(SpeechUtterance::speechUtteranceWithString("一"));
  synthesizer->speakUtterance(SpeechUtterance::speechUtteranceWithString("二"));
  // One round for each utterance: media work that starts only once the first has ended is finished
  // by the second deliver(), before the clock moves on.
  for (int i = 0; i < 2; ++i) {
    deliver();
    os::RunLoop::main().advance(10);
  }
  std::vector<std::pair<EventKind, std::string>> seen;
  for (const auto& e : sim::events()) seen.emplace_back(e.kind, e.text);
  using P = std::pair<EventKind, std::string>;
  // Both speak events come before the first spoken one, so speak marks the request and not the
  // start of the sound; the turn-taking shows in the order of the spoken events.
  EXPECT_EQ(seen, (std::vector<P>{{EventKind::speak, "一"}, {EventKind::speak, "二"}, {EventKind::spoken, "一"},
                                  {EventKind::spoken, "二"}}));
  EXPECT_FALSE(synthesizer->isSpeaking());
}
