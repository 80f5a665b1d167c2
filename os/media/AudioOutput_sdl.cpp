#include "os/media/AudioOutput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "os/foundation/Format.h"
#include "os/foundation/SharedLibrary.h"
#include "os/log/Log.h"
#include "os/media/Media.h"

namespace os::media {

namespace {
std::atomic<bool> gOutputEnabled{false};

// SDL's audio functions, loaded with the library when the first sound is played: a run that plays
// none never maps SDL or the sound servers' libraries it brings.
struct SdlAudio {
  decltype(&::SDL_InitSubSystem) SDL_InitSubSystem = nullptr;
  decltype(&::SDL_GetError) SDL_GetError = nullptr;
  decltype(&::SDL_OpenAudioDevice) SDL_OpenAudioDevice = nullptr;
  decltype(&::SDL_PauseAudioDevice) SDL_PauseAudioDevice = nullptr;
  decltype(&::SDL_NewAudioStream) SDL_NewAudioStream = nullptr;
  decltype(&::SDL_AudioStreamPut) SDL_AudioStreamPut = nullptr;
  decltype(&::SDL_AudioStreamFlush) SDL_AudioStreamFlush = nullptr;
  decltype(&::SDL_AudioStreamAvailable) SDL_AudioStreamAvailable = nullptr;
  decltype(&::SDL_AudioStreamGet) SDL_AudioStreamGet = nullptr;
  decltype(&::SDL_FreeAudioStream) SDL_FreeAudioStream = nullptr;
  std::string error;  // empty when every function above was found
};

// Loaded once, on the first caller's thread (the media queue).
const SdlAudio& sdlAudio() {
  static const SdlAudio* api = [] {
    auto* a = new SdlAudio();  // lives as long as the process, as the library does
    os::SharedLibrary library("libSDL2-2.0.so.0");
    library.bind(a->SDL_InitSubSystem, "SDL_InitSubSystem");
    library.bind(a->SDL_GetError, "SDL_GetError");
    library.bind(a->SDL_OpenAudioDevice, "SDL_OpenAudioDevice");
    library.bind(a->SDL_PauseAudioDevice, "SDL_PauseAudioDevice");
    library.bind(a->SDL_NewAudioStream, "SDL_NewAudioStream");
    library.bind(a->SDL_AudioStreamPut, "SDL_AudioStreamPut");
    library.bind(a->SDL_AudioStreamFlush, "SDL_AudioStreamFlush");
    library.bind(a->SDL_AudioStreamAvailable, "SDL_AudioStreamAvailable");
    library.bind(a->SDL_AudioStreamGet, "SDL_AudioStreamGet");
    library.bind(a->SDL_FreeAudioStream, "SDL_FreeAudioStream");
    a->error = library.error();
    return a;
  }();
  return *api;
}
}  // namespace

void setAudioOutputEnabled(bool enabled) { gOutputEnabled = enabled; }
bool isAudioOutputEnabled() { return gOutputEnabled; }

os::Queue& mediaQueue() {
  static os::Queue* queue = new os::Queue("os.media");  // lives as long as the process
  return *queue;
}

// One SDL device in the machine's own format; the sounds playing are mixed in its callback.
struct AudioOutput::Impl {
  std::mutex mutex;      // the voices (the device's callback mixes them)
  std::mutex openMutex;  // opening the device
  bool tried = false;
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec spec{};
  struct Voice {
    std::vector<int16_t> samples;  // in the device's format
    size_t position = 0;
  };
  std::map<const void*, Voice> voices;

  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<Impl*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    size_t count = static_cast<size_t>(length) / sizeof(int16_t);
    std::fill(out, out + count, 0);
    std::lock_guard lock(self->mutex);
    for (auto it = self->voices.begin(); it != self->voices.end();) {
      Voice& v = it->second;
      size_t n = std::min(count, v.samples.size() - v.position);
      for (size_t i = 0; i < n; ++i) {
        int mixed = out[i] + v.samples[v.position + i];
        out[i] = static_cast<int16_t>(std::clamp(mixed, -32768, 32767));
      }
      v.position += n;
      it = v.position >= v.samples.size() ? self->voices.erase(it) : std::next(it);
    }
  }

  // Opens the device once; false (logged once) when the machine has no output.
  bool open() {
    if (tried) return device != 0;
    tried = true;
    const SdlAudio& sdl = sdlAudio();
    if (!sdl.error.empty()) {
      OS_LOG_WARN(os::format("No audio output (%s): sounds stay silent", sdl.error.c_str()));
      return false;
    }
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      OS_LOG_WARN(os::format("No audio output (%s): sounds stay silent", sdl.SDL_GetError()));
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Impl::callback;
    want.userdata = this;
    device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &spec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device == 0) {
      OS_LOG_WARN(os::format("No audio output (%s): sounds stay silent", sdl.SDL_GetError()));
      return false;
    }
    sdl.SDL_PauseAudioDevice(device, 0);
    return true;
  }

  // The sound in the device's rate and channels (only once the device is open).
  std::vector<int16_t> convert(const PcmSound& sound) const {
    const SdlAudio& sdl = sdlAudio();
    std::vector<int16_t> out;
    SDL_AudioStream* stream = sdl.SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(sound.channels), sound.rate,
                                                 AUDIO_S16SYS, spec.channels, spec.freq);
    if (!stream) return out;
    if (sdl.SDL_AudioStreamPut(stream, sound.samples.data(), static_cast<int>(sound.samples.size() * sizeof(int16_t))) == 0 &&
        sdl.SDL_AudioStreamFlush(stream) == 0) {
      out.resize(static_cast<size_t>(sdl.SDL_AudioStreamAvailable(stream)) / sizeof(int16_t));
      int got = sdl.SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size() * sizeof(int16_t)));
      out.resize(got > 0 ? static_cast<size_t>(got) / sizeof(int16_t) : 0);
    }
    sdl.SDL_FreeAudioStream(stream);
    return out;
  }
};

AudioOutput& AudioOutput::shared() {
  static AudioOutput* output = new AudioOutput();  // the device stays open until the process ends
  return *output;
}

AudioOutput::Impl* AudioOutput::impl() {
  static Impl* impl = new Impl();
  return impl;
}

void AudioOutput::start(const void* token, const std::shared_ptr<const PcmSound>& sound) {
  if (!gOutputEnabled || !sound || sound->samples.empty()) return;
  Impl* d = impl();
  {
    std::lock_guard lock(d->openMutex);
    if (!d->open()) return;
  }
  auto converted = d->convert(*sound);
  std::lock_guard lock(d->mutex);
  d->voices[token] = Impl::Voice{std::move(converted), 0};
}

void AudioOutput::stop(const void* token) {
  Impl* d = impl();
  std::lock_guard lock(d->mutex);
  d->voices.erase(token);
}

}  // namespace os::media
