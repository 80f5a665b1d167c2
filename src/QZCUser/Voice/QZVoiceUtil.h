#pragma once
// QZVoiceUtil: the courier's audible prompts over the platform's audio services. A recorded prompt is
// an mp3 file of the application bundle played through one process-wide player, so prompts never
// overlap: each one cuts off the one before. A text is spoken in Mandarin ("zh-CN") at 0.8 times the
// ordinary speaking rate, each text by its own synthesizer (a new text does not stop one being spoken).
// Neither reports anything back; a prompt without its file is silent and logged.
//
// Main thread only (the shared player has no lock).
#include <memory>
#include <string>

#include "os/media/AudioPlayer.h"

class QZVoiceUtil {
 public:
  static void playVoiceMessage(const std::string& name);
  static void playTextMessage(const std::string& text);

  // The player of the prompt playing or played last; nullptr before the first prompt and after a
  // prompt without its file.
  static std::shared_ptr<os::media::AudioPlayer> sharedPlayer();
  // Stops and forgets the shared player (between tests).
  static void reset();
};
