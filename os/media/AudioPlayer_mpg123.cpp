#include "os/media/AudioPlayer.h"

#include <mpg123.h>

#include <mutex>

#include "os/foundation/Format.h"
#include "os/media/AudioOutput.h"
#include "os/media/MediaRecord.h"

namespace os::media {

namespace {

// The whole file as 16-bit samples; an error when it cannot be read or holds no audio.
std::shared_ptr<PcmSound> decodeFile(const std::string& path, ErrorRef* error) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  auto fail = [&](const std::string& why) {
    *error = makeError(kMediaErrorDomain, kMediaErrorUnreadable, os::format("%s: %s", path.c_str(), why.c_str()));
    return nullptr;
  };
  int result = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &result);
  if (!handle) return fail(mpg123_plain_strerror(result));
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> guard(handle, [](mpg123_handle* h) {
    mpg123_close(h);
    mpg123_delete(h);
  });
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(handle, path.c_str()) != MPG123_OK) return fail(mpg123_strerror(handle));
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) return fail(mpg123_strerror(handle));
  mpg123_format_none(handle);
  mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16);
  auto sound = std::make_shared<PcmSound>();
  sound->rate = static_cast<int>(rate);
  sound->channels = channels;
  std::vector<unsigned char> buffer(16384);
  for (;;) {
    size_t done = 0;
    int r = mpg123_read(handle, buffer.data(), buffer.size(), &done);
    auto* samples = reinterpret_cast<const int16_t*>(buffer.data());
    sound->samples.insert(sound->samples.end(), samples, samples + done / sizeof(int16_t));
    if (r == MPG123_DONE) break;
    if (r == MPG123_NEW_FORMAT) {
      mpg123_getformat(handle, &rate, &channels, &encoding);
      if (rate != sound->rate || channels != sound->channels) return fail("the format changes inside the file");
      continue;
    }
    if (r != MPG123_OK) return fail(mpg123_strerror(handle));
  }
  if (sound->samples.empty()) return fail("no audio");
  return sound;
}

}  // namespace

AudioPlayer::AudioPlayer(std::string path, bool) : path_(std::move(path)) {}

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path) {
  auto player = std::make_shared<AudioPlayer>(path, true);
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

AudioPlayer::~AudioPlayer() {
  if (endTimer_) endTimer_->invalidate();
  if (playing_) {
    const void* token = this;  // after any start still queued for this player
    mediaQueue().async([token] { AudioOutput::shared().stop(token); });
  }
}

double AudioPlayer::duration() const { return sound_ ? sound_->duration() : 0; }

bool AudioPlayer::play() {
  if (ready_ && !sound_) return false;
  if (playing_) stop();
  playing_ = true;
  record({sim::EventKind::play, path_});
  if (ready_) startSound();
  return true;
}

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
  if (!playing_) return;
  if (sound_) {
    startSound();
  } else {
    playing_ = false;  // nothing to hear
  }
}

void AudioPlayer::startSound() {
  const void* token = this;
  auto sound = sound_;
  mediaQueue().async([token, sound] { AudioOutput::shared().start(token, sound); });
  std::weak_ptr<AudioPlayer> weak = shared_from_this_as<AudioPlayer>();
  endTimer_ = os::RunLoop::main().scheduleTimer(sound_->duration(), false, [weak](os::Timer&) {
    if (auto self = weak.lock()) self->finish();
  });
}

void AudioPlayer::finish() {
  if (!playing_) return;
  playing_ = false;
  endTimer_.reset();
  record({sim::EventKind::ended, path_});
}

}  // namespace os::media
