/*
 * Recorded prompts share one player slot, kept inside player(): playVoiceMessage swaps its
 * content, sharedPlayer hands it out and reset empties it. Spoken texts never touch that slot, so
 * a speech does not stop a recording, nor a recording a speech.
 */
#include "QZCUser/Voice/QZVoiceUtil.h"

#include "base/QZXLog.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Device.h"
#include "os/foundation/Format.h"
#include "os/foundation/Value.h"
#include "os/media/SpeechSynthesizer.h"

namespace {
std::shared_ptr<os::media::AudioPlayer>& player() {
  static std::shared_ptr<os::media::AudioPlayer> shared;
  return shared;
}
}  // namespace

void QZVoiceUtil::playVoiceMessage(const std::string& name) {
  auto path = os::Bundle::mainBundle().pathForResource(name, "mp3");
  // A reference to the slot itself: assigning to it below changes what the next call finds.
  auto& shared = player();
  // Comes before the test of the path, so a prompt without a file still silences the one playing.
  if (shared) shared->stop();
  if (!path) {
    QZLogWarn("No voice prompt %@.mp3 in the bundle", name);
    shared = nullptr;
    return;
  }
  shared = os::media::AudioPlayer::withContentsOfFile(path->string());
  shared->play();
}

void QZVoiceUtil::playTextMessage(const std::string& text) {
  // Speech with a chosen voice and rate needs a system newer than 6.
  if (os::intValue(os::deviceDescription().systemVersion) <= 6) return;
  auto utterance = os::media::SpeechUtterance::speechUtteranceWithString(text);
  utterance->setRate(os::media::kSpeechUtteranceDefaultSpeechRate * 0.8f);
  utterance->setVoice(os::media::SpeechSynthesisVoice::voiceWithLanguage(os::format("%@", "zh-CN")));
  // The synthesizer keeps itself until the text has been spoken.
  std::make_shared<os::media::SpeechSynthesizer>()->speakUtterance(utterance);
}

std::shared_ptr<os::media::AudioPlayer> QZVoiceUtil::sharedPlayer() { return player(); }

void QZVoiceUtil::reset() {
  auto& shared = player();
  if (shared) shared->stop();
  shared = nullptr;
}
