#include "os/media/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "os/foundation/Format.h"
#include "os/foundation/SharedLibrary.h"
#include "os/log/Log.h"
#include "os/media/AudioOutput.h"
#include "os/media/MediaRecord.h"

namespace os::media {

namespace {

// espeak-ng's pace in words a minute for a rate: the default rate is espeak's own default, the ends of
// the range its slowest and fastest.
int wordsPerMinute(float rate) {
  constexpr double slowest = 80, ordinary = 175, fastest = 450;
  double r = std::clamp(static_cast<double>(rate), 0.0, 1.0);
  double wpm = r <= 0.5 ? slowest + (ordinary - slowest) * (r / 0.5) : ordinary + (fastest - ordinary) * ((r - 0.5) / 0.5);
  return static_cast<int>(std::lround(wpm));
}

// Collects the samples of one synthesis (espeak calls back on the synthesising thread).
int collect(short* wav, int count, espeak_EVENT* events) {
  if (wav && count > 0 && events && events->user_data) {
    auto* sound = static_cast<PcmSound*>(events->user_data);
    sound->samples.insert(sound->samples.end(), wav, wav + count);
  }
  return 0;
}

// The speech engine's functions, loaded with the library when the first text is spoken: a run that
// speaks none never maps it or the sound libraries it brings.
struct Espeak {
  decltype(&::espeak_Initialize) espeak_Initialize = nullptr;
  decltype(&::espeak_SetSynthCallback) espeak_SetSynthCallback = nullptr;
  decltype(&::espeak_SetVoiceByName) espeak_SetVoiceByName = nullptr;
  decltype(&::espeak_SetParameter) espeak_SetParameter = nullptr;
  decltype(&::espeak_Synth) espeak_Synth = nullptr;
  decltype(&::espeak_Synchronize) espeak_Synchronize = nullptr;
  std::string error;  // empty when every function above was found
};

const Espeak& espeak() {
  static const Espeak* api = [] {
    auto* a = new Espeak();  // lives as long as the process, as the library does
    os::SharedLibrary library("libespeak-ng.so.1");
    library.bind(a->espeak_Initialize, "espeak_Initialize");
    library.bind(a->espeak_SetSynthCallback, "espeak_SetSynthCallback");
    library.bind(a->espeak_SetVoiceByName, "espeak_SetVoiceByName");
    library.bind(a->espeak_SetParameter, "espeak_SetParameter");
    library.bind(a->espeak_Synth, "espeak_Synth");
    library.bind(a->espeak_Synchronize, "espeak_Synchronize");
    a->error = library.error();
    return a;
  }();
  return *api;
}

// The whole utterance as sound; empty samples when the engine could not speak it. Media queue only
// (the engine keeps one global state).
std::shared_ptr<PcmSound> synthesize(const std::string& text, float rate, const std::string& voice) {
  const Espeak& engine = espeak();
  static int sampleRate = [&engine] {
    if (!engine.error.empty()) {
      OS_LOG_WARN(os::format("The speech engine could not start (%s): texts are not spoken", engine.error.c_str()));
      return 0;
    }
    int r = engine.espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) engine.espeak_SetSynthCallback(&collect);
    else OS_LOG_WARN("The speech engine could not start: texts are not spoken");
    return r;
  }();
  auto sound = std::make_shared<PcmSound>();
  sound->rate = sampleRate > 0 ? sampleRate : 22050;
  sound->channels = 1;
  if (sampleRate <= 0 || text.empty()) return sound;
  if (engine.espeak_SetVoiceByName(voice.empty() ? "en" : voice.c_str()) != EE_OK) {
    OS_LOG_WARN(os::format("No speech voice %s", voice.c_str()));
    return sound;
  }
  engine.espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
  engine.espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, sound.get());
  engine.espeak_Synchronize();
  return sound;
}

}  // namespace

std::optional<SpeechSynthesisVoice> SpeechSynthesisVoice::voiceWithLanguage(const std::string& language) {
  static const std::pair<const char*, const char*> kVoices[] = {
      {"zh-CN", "cmn"}, {"zh-HK", "yue"}, {"en-US", "en-us"}, {"en-GB", "en-gb"}};
  for (const auto& [lang, engine] : kVoices)
    if (language == lang) return SpeechSynthesisVoice(lang, engine);
  return std::nullopt;
}

std::shared_ptr<SpeechUtterance> SpeechUtterance::speechUtteranceWithString(std::string text) {
  return std::make_shared<SpeechUtterance>(std::move(text));
}

void SpeechUtterance::setRate(float rate) {
  rate_ = std::clamp(rate, kSpeechUtteranceMinimumSpeechRate, kSpeechUtteranceMaximumSpeechRate);
}

SpeechSynthesizer::~SpeechSynthesizer() {
  if (endTimer_) endTimer_->invalidate();
}

void SpeechSynthesizer::speakUtterance(const std::shared_ptr<SpeechUtterance>& utterance) {
  if (!utterance) return;
  record({sim::EventKind::speak, "", utterance->text(), utterance->rate(),
          utterance->voice() ? utterance->voice()->language() : std::string()});
  queue_.push_back(utterance);
  if (queue_.size() == 1) {
    keepAlive_ = shared_from_this_as<SpeechSynthesizer>();
    speakFront();
  }
}

void SpeechSynthesizer::speakFront() {
  auto utterance = queue_.front();
  std::string text = utterance->text();
  float rate = utterance->rate();
  std::string voice = utterance->voice() ? utterance->voice()->engineVoice() : std::string();
  auto self = shared_from_this_as<SpeechSynthesizer>();
  mediaQueue().async([self, utterance, text, rate, voice] {
    std::shared_ptr<const PcmSound> sound = synthesize(text, rate, voice);
    AudioOutput::shared().start(self.get(), sound);
    os::RunLoop::main().async([self, utterance, sound] { self->synthesized(utterance, sound); });
  });
}

void SpeechSynthesizer::synthesized(const std::shared_ptr<SpeechUtterance>& utterance,
                                    std::shared_ptr<const PcmSound> sound) {
  double duration = sound->duration();
  endTimer_ = os::RunLoop::main().scheduleTimer(duration, false, [this, utterance, duration](os::Timer&) {
    // The synthesizer is alive: keepAlive_ holds it until the queue is empty.
    endTimer_.reset();
    record({sim::EventKind::spoken, "", utterance->text(), utterance->rate(),
            utterance->voice() ? utterance->voice()->language() : std::string(), duration});
    queue_.pop_front();
    if (!queue_.empty()) {
      speakFront();
    } else {
      auto keep = std::move(keepAlive_);  // may end this object when the caller let go of it
      keepAlive_.reset();
    }
  });
}

}  // namespace os::media
