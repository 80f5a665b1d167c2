#pragma once
// The machine's audio output, shared by the players and the speech synthesizer of this area: sounds
// given to it are converted to the device's format and mixed, each until it ends or is cut off.
// Internal to os/media. Thread-safe; the device is opened on first use, on the caller's thread (the
// media queue), never on the main thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "os/foundation/RunLoop.h"

namespace os::media {

struct PcmSound {
  std::vector<int16_t> samples;  // interleaved
  int rate = 0;
  int channels = 0;
  double duration() const {
    return rate > 0 && channels > 0 ? static_cast<double>(samples.size()) / channels / rate : 0;
  }
};

class AudioOutput {
 public:
  static AudioOutput& shared();
  // Starts the sound under `token` (replacing what played under it) when the output is switched on
  // and a device could be opened; does nothing otherwise.
  void start(const void* token, const std::shared_ptr<const PcmSound>& sound);
  // Cuts off the sound under `token`; nothing when none plays.
  void stop(const void* token);

 private:
  AudioOutput() = default;
  struct Impl;
  Impl* impl();
};

// The media queue: decoding and synthesis run there, one at a time.
os::Queue& mediaQueue();

}  // namespace os::media
