/*
 * Decodes a sound file to 16-bit samples on the media queue and plays it through AudioOutput,
 * while the player's own state changes on the main queue. withContentsOfFile queues the decode and
 * posts the outcome back to decoded(); a play() made before that only sets playing_, and decoded()
 * then starts the sound. Starts and stops reach AudioOutput through the media queue, keyed by the
 * player's address. The end of a sound comes from a main-loop timer set to its duration, not from
 * the device, so it also comes when output is off.
 */
#include "os/media/AudioPlayer.h"

#include <mpg123.h>

#include <string>

#include "os/foundation/Format.h"
#include "os/foundation/SharedLibrary.h"
#include "os/media/AudioOutput.h"
#include "os/media/MediaRecord.h"

namespace os::media {

namespace {

// The MP3 decoder's functions, loaded with the library when the first sound is decoded: a run that
// plays none never maps it.
struct Mpg123 {
  decltype(&::mpg123_init) mpg123_init = nullptr;
  decltype(&::mpg123_new) mpg123_new = nullptr;
  decltype(&::mpg123_close) mpg123_close = nullptr;
  decltype(&::mpg123_delete) mpg123_delete = nullptr;
  decltype(&::mpg123_plain_strerror) mpg123_plain_strerror = nullptr;
  decltype(&::mpg123_param) mpg123_param = nullptr;
  decltype(&::mpg123_open) mpg123_open = nullptr;
  decltype(&::mpg123_strerror) mpg123_strerror = nullptr;
  decltype(&::mpg123_getformat) mpg123_getformat = nullptr;
  decltype(&::mpg123_format_none) mpg123_format_none = nullptr;
  decltype(&::mpg123_format) mpg123_format = nullptr;
  decltype(&::mpg123_read) mpg123_read = nullptr;
  std::string error;  // empty when every function above was found
};

// Loaded (and the library initialised) once, on the media queue.
const Mpg123& mpg123() {
  static const Mpg123* api = [] {
    auto* a = new Mpg123();  // lives as long as the process, as the library does
    os::SharedLibrary library("libmpg123.so.0");
    library.bind(a->mpg123_init, "mpg123_init");
    library.bind(a->mpg123_new, "mpg123_new");
    library.bind(a->mpg123_close, "mpg123_close");
    library.bind(a->mpg123_delete, "mpg123_delete");
    library.bind(a->mpg123_plain_strerror, "mpg123_plain_strerror");
    library.bind(a->mpg123_param, "mpg123_param");
    library.bind(a->mpg123_open, "mpg123_open");
    library.bind(a->mpg123_strerror, "mpg123_strerror");
    library.bind(a->mpg123_getformat, "mpg123_getformat");
    library.bind(a->mpg123_format_none, "mpg123_format_none");
    library.bind(a->mpg123_format, "mpg123_format");
    library.bind(a->mpg123_read, "mpg123_read");
    a->error = library.error();
    // Called only when every function was found, since an unbound pointer could not be called.
    if (a->error.empty()) a->mpg123_init();
    return a;
  }();
  return *api;
}

// The whole file as 16-bit samples; an error when it cannot be read or holds no audio.
std::shared_ptr<PcmSound> decodeFile(const std::string& path, ErrorRef* error) {
  // Its nullptr becomes decodeFile's empty result, so one return statement both fills *error and
  // ends the decode.
  auto fail = [&](const std::string& why) {
    *error = makeError(kMediaErrorDomain, kMediaErrorUnreadable, os::format("%s: %s", path.c_str(), why.c_str()));
    return nullptr;
  };
  const Mpg123& mp3 = mpg123();
  if (!mp3.error.empty()) return fail("no MP3 decoder (" + mp3.error + ")");
  int result = MPG123_OK;
  mpg123_handle* handle = mp3.mpg123_new(nullptr, &result);
  // There is no handle to ask for its last error yet, so the text comes from the code in result.
  if (!handle) return fail(mp3.mpg123_plain_strerror(result));
  // Releases the handle on every return below. The deleter is a plain function pointer and so
  // cannot capture mp3; it fetches the table again through mpg123().
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> guard(handle, [](mpg123_handle* h) {
    mpg123().mpg123_close(h);
    mpg123().mpg123_delete(h);
  });
  mp3.mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mp3.mpg123_open(handle, path.c_str()) != MPG123_OK) return fail(mp3.mpg123_strerror(handle));
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mp3.mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) return fail(mp3.mpg123_strerror(handle));
  // Accept only the file's own rate and channel count, in signed 16 bit, the type the loop below
  // takes the bytes for. getformat has to come first, as it supplies both numbers.
  mp3.mpg123_format_none(handle);
  mp3.mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16);
  auto sound = std::make_shared<PcmSound>();
  sound->rate = static_cast<int>(rate);
  sound->channels = channels;
  std::vector<unsigned char> buffer(16384);
  for (;;) {
    size_t done = 0;
    int r = mp3.mpg123_read(handle, buffer.data(), buffer.size(), &done);
    auto* samples = reinterpret_cast<const int16_t*>(buffer.data());
    // Appended before r is examined, because the read that reports the end can still deliver
    // bytes. done counts bytes: a full buffer of 16384 adds 8192 samples, or 4096 stereo frames.
    sound->samples.insert(sound->samples.end(), samples, samples + done / sizeof(int16_t));
    if (r == MPG123_DONE) break;
    if (r == MPG123_NEW_FORMAT) {
      mp3.mpg123_getformat(handle, &rate, &channels, &encoding);
      // PcmSound has one rate and one channel count for all its samples, so a real change fails
      // the whole file; a report of the same format just reads on.
      if (rate != sound->rate || channels != sound->channels) return fail("the format changes inside the file");
      continue;
    }
    if (r != MPG123_OK) return fail(mp3.mpg123_strerror(handle));
  }
  if (sound->samples.empty()) return fail("no audio");
  return sound;
}

}  // namespace

// Public because make_shared calls it; the bool is ignored. It queues no decode, so only players
// from withContentsOfFile ever become ready.
AudioPlayer::AudioPlayer(std::string path, bool) : path_(std::move(path)) {}

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path) {
  auto player = std::make_shared<AudioPlayer>(path, true);
  // Weak, so a pending decode does not keep the player alive; if the player is gone by then, the
  // result is dropped.
  std::weak_ptr<AudioPlayer> weak = player;
  mediaQueue().async([weak, path] {
    ErrorRef error;
    std::shared_ptr<const PcmSound> sound = decodeFile(path, &error);
    os::RunLoop::main().async([weak, sound, error] {
      if (auto self = weak.lock()) self->decoded(sound, error);
    });
  });
  return player;
}

// The token is only an address used as a key and is never dereferenced, so the queued stop may run
// after the player is gone.
AudioPlayer::~AudioPlayer() {
  if (endTimer_) endTimer_->invalidate();
  if (playing_) {
    const void* token = this;  // after any start still queued for this player
    mediaQueue().async([token] { AudioOutput::shared().stop(token); });
  }
}

double AudioPlayer::duration() const { return sound_ ? sound_->duration() : 0; }

// True before the decode is done means only that the play was accepted. Replaying goes through
// stop(), so the record shows stop and then play.
bool AudioPlayer::play() {
  if (ready_ && !sound_) return false;
  if (playing_) stop();
  playing_ = true;
  record({sim::EventKind::play, path_});
  if (ready_) startSound();
  return true;
}

// Before the decode there is no timer yet, and clearing playing_ is what keeps decoded() from
// starting the sound.
void AudioPlayer::stop() {
  if (!playing_) return;
  playing_ = false;
  if (endTimer_) endTimer_->invalidate();
  endTimer_.reset();
  const void* token = this;
  mediaQueue().async([token] { AudioOutput::shared().stop(token); });
  record({sim::EventKind::stop, path_});
}

void AudioPlayer::decoded(std::shared_ptr<const PcmSound> sound, ErrorRef error) {
  ready_ = true;
  sound_ = std::move(sound);
  error_ = std::move(error);
  // Read now rather than when the decode was queued, since play() and stop() may both have run in
  // between.
  if (!playing_) return;
  if (sound_) {
    startSound();
  } else {
    playing_ = false;  // nothing to hear
  }
}

// Needs sound_ to be set and no timer running; play() and decoded() see to both. The queued task
// holds its own reference to the samples, and the timer holds the player weakly.
void AudioPlayer::startSound() {
  const void* token = this;
  auto sound = sound_;
  mediaQueue().async([token, sound] { AudioOutput::shared().start(token, sound); });
  std::weak_ptr<AudioPlayer> weak = shared_from_this_as<AudioPlayer>();
  endTimer_ = os::RunLoop::main().scheduleTimer(sound_->duration(), false, [weak](os::Timer&) {
    if (auto self = weak.lock()) self->finish();
  });
}

// Sends no stop to AudioOutput: its callback erases a voice once all its samples are mixed.
void AudioPlayer::finish() {
  if (!playing_) return;
  playing_ = false;
  endTimer_.reset();
  record({sim::EventKind::ended, path_});
}

}  // namespace os::media
