#pragma once
// What the media area shares: the machine's audio output switch and the record of every call that
// makes or stops a sound, for tests.
//
// Sound reaches the machine's audio output only while the output is switched on (the desktop
// simulator switches it on; tests leave it off) and the machine has an output device; otherwise
// players and speech run silently with the same timing and the same records. A machine without an
// output is noticed once, logged, and then stays silent.
//
// Thread-safe.
#include <string>
#include <vector>

namespace os::media {

void setAudioOutputEnabled(bool enabled);
bool isAudioOutputEnabled();

namespace sim {

enum class EventKind {
  play,     // AudioPlayer::play: `path`
  stop,     // AudioPlayer::stop of a playing player: `path`
  ended,    // a player reached the end of its sound: `path`
  speak,    // SpeechSynthesizer::speakUtterance: `text`, `rate`, `voice` (language, empty for none)
  spoken,   // an utterance was synthesised and has been spoken: `text`, `duration` of its sound
};

struct Event {
  EventKind kind;
  std::string path = {};
  std::string text = {};
  double rate = 0;
  std::string voice = {};
  double duration = 0;
};

// Every event since the last reset, oldest first.
std::vector<Event> events();
// Forgets the events (between tests). Sounds still playing go on.
void reset();
// Waits until the decoding and synthesis asked for so far are done; their results are then posted to
// the main queue (drain it to deliver them).
void waitForMediaQueue();

}  // namespace sim

}  // namespace os::media
