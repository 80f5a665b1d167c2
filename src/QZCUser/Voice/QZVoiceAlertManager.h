#pragma once
// QZVoiceAlertManager: the one entry screens call for audible prompts (the grab list plays one for
// each order pushed while the app is in front). It logs what it is asked and hands it to QZVoiceUtil.
//
// Main thread only.
#include <string>

#include "os/foundation/Object.h"

class QZVoiceAlertManager : public os::Object {
 public:
  // Made on first use, once, also when first asked from two threads at the same time.
  static QZVoiceAlertManager& sharedInstance();

  // Plays the bundle's "<name>.mp3", cutting off the prompt playing.
  void playVoiceMessage(const std::string& name);
  // Speaks the text in Mandarin.
  void playTextMessage(const std::string& text);
};
