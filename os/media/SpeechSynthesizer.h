#pragma once
// Text to speech: an utterance (text, rate, voice) spoken by a synthesizer.
//
//   auto utterance = os::media::SpeechUtterance::speechUtteranceWithString("有新订单");
//   utterance->setRate(os::media::kSpeechUtteranceDefaultSpeechRate * 0.8f);
//   utterance->setVoice(os::media::SpeechSynthesisVoice::voiceWithLanguage("zh-CN"));
//   auto synthesizer = std::make_shared<os::media::SpeechSynthesizer>();
//   synthesizer->speakUtterance(utterance);
//
// The speech is made by espeak-ng on the media queue (never on the caller's thread) and then heard
// when the audio output is on (Media.h). Utterances given to one synthesizer are spoken one after the
// other; separate synthesizers speak at the same time. A synthesizer is kept alive by its own queue
// until its last utterance has been spoken. Each call is recorded (os::media::sim: speak, then
// spoken with the sound's length once it has been spoken).
//
// Main thread only.
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/RunLoop.h"

namespace os::media {

struct PcmSound;

// Rates run from the minimum to the maximum; the default is an ordinary speaking pace.
inline constexpr float kSpeechUtteranceMinimumSpeechRate = 0.0f;
inline constexpr float kSpeechUtteranceDefaultSpeechRate = 0.5f;
inline constexpr float kSpeechUtteranceMaximumSpeechRate = 1.0f;

class SpeechSynthesisVoice {
 public:
  // The voice for a BCP 47 language ("zh-CN", "zh-HK", "en-US", "en-GB"); absent for a language that
  // has no voice here.
  static std::optional<SpeechSynthesisVoice> voiceWithLanguage(const std::string& language);
  const std::string& language() const { return language_; }
  const std::string& engineVoice() const { return engineVoice_; }  // espeak-ng's voice name

 private:
  SpeechSynthesisVoice(std::string language, std::string engineVoice)
      : language_(std::move(language)), engineVoice_(std::move(engineVoice)) {}
  std::string language_;
  std::string engineVoice_;
};

class SpeechUtterance : public os::Object {
 public:
  static std::shared_ptr<SpeechUtterance> speechUtteranceWithString(std::string text);
  explicit SpeechUtterance(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  float rate() const { return rate_; }
  void setRate(float rate);  // clamped to the minimum and maximum
  const std::optional<SpeechSynthesisVoice>& voice() const { return voice_; }
  void setVoice(std::optional<SpeechSynthesisVoice> voice) { voice_ = std::move(voice); }

 private:
  std::string text_;
  float rate_ = kSpeechUtteranceDefaultSpeechRate;
  std::optional<SpeechSynthesisVoice> voice_;
};

class SpeechSynthesizer : public os::Object {
 public:
  SpeechSynthesizer() = default;
  ~SpeechSynthesizer() override;

  void speakUtterance(const std::shared_ptr<SpeechUtterance>& utterance);
  // True from speakUtterance until the last utterance given has been spoken.
  bool isSpeaking() const { return !queue_.empty(); }

 private:
  std::deque<std::shared_ptr<SpeechUtterance>> queue_;  // the front one is being spoken
  std::shared_ptr<SpeechSynthesizer> keepAlive_;         // while speaking
  TimerRef endTimer_;

  void speakFront();
  void synthesized(const std::shared_ptr<SpeechUtterance>& utterance, std::shared_ptr<const PcmSound> sound);
};

}  // namespace os::media
