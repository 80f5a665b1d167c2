#pragma once
// AudioPlayer: plays one sound file (mp3 and the other MPEG audio layers). Making a player returns at
// once: the file is read and decoded on the media queue, never on the caller's thread. A file that
// cannot be read or decoded gives a player that plays nothing (error() says why once it is known);
// the app goes on.
//
//   auto player = os::media::AudioPlayer::withContentsOfFile(path);
//   player->play();          // heard from the start as soon as the file is decoded
//   ...
//   player->stop();          // cut off
//
// A player plays until its sound ends (by the installed clock, so tests move it with advance()), it
// is stopped, or it goes away. Sound is heard only when the audio output is on (Media.h); plays and
// stops are recorded either way (os::media::sim).
//
// Main thread only; the decoded sound comes back to the player on the main queue.
#include <memory>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/RunLoop.h"

namespace os::media {

struct PcmSound;

inline constexpr const char* kMediaErrorDomain = "os.media";
inline constexpr int kMediaErrorUnreadable = 1;  // missing, unreadable or not a sound file

class AudioPlayer : public os::Object {
 public:
  static std::shared_ptr<AudioPlayer> withContentsOfFile(const std::string& path);
  ~AudioPlayer() override;

  // Starts playing from the beginning (again, when it was playing). False when the file is already
  // known to be unplayable.
  bool play();
  // Stops playing; the next play starts from the beginning. Nothing when it does not play.
  void stop();
  bool isPlaying() const { return playing_; }

  const std::string& path() const { return path_; }
  // Whether the file has been decoded (or found unplayable); duration is 0 until then.
  bool isReady() const { return ready_; }
  double duration() const;
  ErrorRef error() const { return error_; }

  AudioPlayer(std::string path, bool privateTag);

 private:
  std::string path_;
  bool ready_ = false;
  bool playing_ = false;
  std::shared_ptr<const PcmSound> sound_;
  ErrorRef error_;
  TimerRef endTimer_;

  void decoded(std::shared_ptr<const PcmSound> sound, ErrorRef error);
  void startSound();
  void finish();
};

}  // namespace os::media
