#include "os/simulator/WindowDisplay.h"

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "os/foundation/RunLoop.h"
#include "os/foundation/SharedLibrary.h"
#include "os/ui/Pasteboard.h"

// Last: Xlib's macros (None, Bool, Status, ...) would clash with names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace os::simulator {

namespace {
constexpr Sint32 kFrameCode = 0, kCloseCode = 1, kClipboardCode = 2;

// The window's libraries, loaded when the first window opens: a headless run never maps SDL, the
// window systems' and sound servers' libraries it brings, or these functions' X11 library.
struct WindowLibraries {
  decltype(&::SDL_SetHint) SDL_SetHint = nullptr;
  decltype(&::SDL_Init) SDL_Init = nullptr;
  decltype(&::SDL_GetError) SDL_GetError = nullptr;
  decltype(&::SDL_CreateWindow) SDL_CreateWindow = nullptr;
  decltype(&::SDL_GetWindowSurface) SDL_GetWindowSurface = nullptr;
  decltype(&::SDL_DestroyWindow) SDL_DestroyWindow = nullptr;
  decltype(&::SDL_Quit) SDL_Quit = nullptr;
  decltype(&::SDL_RegisterEvents) SDL_RegisterEvents = nullptr;
  decltype(&::SDL_StartTextInput) SDL_StartTextInput = nullptr;
  decltype(&::SDL_StopTextInput) SDL_StopTextInput = nullptr;
  decltype(&::SDL_GetWindowWMInfo) SDL_GetWindowWMInfo = nullptr;
  decltype(&::SDL_WaitEvent) SDL_WaitEvent = nullptr;
  decltype(&::SDL_SetClipboardText) SDL_SetClipboardText = nullptr;
  decltype(&::SDL_GetClipboardText) SDL_GetClipboardText = nullptr;
  decltype(&::SDL_free) SDL_free = nullptr;
  decltype(&::SDL_UpdateWindowSurfaceRects) SDL_UpdateWindowSurfaceRects = nullptr;
  decltype(&::SDL_UpdateWindowSurface) SDL_UpdateWindowSurface = nullptr;
  decltype(&::SDL_GetMouseState) SDL_GetMouseState = nullptr;
  decltype(&::SDL_LockSurface) SDL_LockSurface = nullptr;
  decltype(&::SDL_UnlockSurface) SDL_UnlockSurface = nullptr;
  decltype(&::SDL_ConvertPixels) SDL_ConvertPixels = nullptr;
  decltype(&::SDL_PushEvent) SDL_PushEvent = nullptr;
  decltype(&::XSetIOErrorHandler) XSetIOErrorHandler = nullptr;
  decltype(&::XSetIOErrorExitHandler) XSetIOErrorExitHandler = nullptr;
  decltype(&::Xutf8TextListToTextProperty) Xutf8TextListToTextProperty = nullptr;
  decltype(&::XSetWMName) XSetWMName = nullptr;
  decltype(&::XFree) XFree = nullptr;
  decltype(&::XChangeProperty) XChangeProperty = nullptr;
  decltype(&::XInternAtom) XInternAtom = nullptr;
  decltype(&::XFlush) XFlush = nullptr;
  std::string error;  // empty when every function above was found
};

// Loaded once, on the first window's thread; the same functions serve every later window.
const WindowLibraries& windowLibraries() {
  static const WindowLibraries* api = [] {
    auto* a = new WindowLibraries();  // lives as long as the process, as the libraries do
    os::SharedLibrary sdl("libSDL2-2.0.so.0");
    sdl.bind(a->SDL_SetHint, "SDL_SetHint");
    sdl.bind(a->SDL_Init, "SDL_Init");
    sdl.bind(a->SDL_GetError, "SDL_GetError");
    sdl.bind(a->SDL_CreateWindow, "SDL_CreateWindow");
    sdl.bind(a->SDL_GetWindowSurface, "SDL_GetWindowSurface");
    sdl.bind(a->SDL_DestroyWindow, "SDL_DestroyWindow");
    sdl.bind(a->SDL_Quit, "SDL_Quit");
    sdl.bind(a->SDL_RegisterEvents, "SDL_RegisterEvents");
    sdl.bind(a->SDL_StartTextInput, "SDL_StartTextInput");
    sdl.bind(a->SDL_StopTextInput, "SDL_StopTextInput");
    sdl.bind(a->SDL_GetWindowWMInfo, "SDL_GetWindowWMInfo");
    sdl.bind(a->SDL_WaitEvent, "SDL_WaitEvent");
    sdl.bind(a->SDL_SetClipboardText, "SDL_SetClipboardText");
    sdl.bind(a->SDL_GetClipboardText, "SDL_GetClipboardText");
    sdl.bind(a->SDL_free, "SDL_free");
    sdl.bind(a->SDL_UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects");
    sdl.bind(a->SDL_UpdateWindowSurface, "SDL_UpdateWindowSurface");
    sdl.bind(a->SDL_GetMouseState, "SDL_GetMouseState");
    sdl.bind(a->SDL_LockSurface, "SDL_LockSurface");
    sdl.bind(a->SDL_UnlockSurface, "SDL_UnlockSurface");
    sdl.bind(a->SDL_ConvertPixels, "SDL_ConvertPixels");
    sdl.bind(a->SDL_PushEvent, "SDL_PushEvent");
    os::SharedLibrary x11("libX11.so.6");
    x11.bind(a->XSetIOErrorHandler, "XSetIOErrorHandler");
    x11.bind(a->XSetIOErrorExitHandler, "XSetIOErrorExitHandler");
    x11.bind(a->Xutf8TextListToTextProperty, "Xutf8TextListToTextProperty");
    x11.bind(a->XSetWMName, "XSetWMName");
    x11.bind(a->XFree, "XFree");
    x11.bind(a->XChangeProperty, "XChangeProperty");
    x11.bind(a->XInternAtom, "XInternAtom");
    x11.bind(a->XFlush, "XFlush");
    a->error = !sdl.ok() ? sdl.error() : x11.error();
    return a;
  }();
  return *api;
}

// The app's pasteboard on the desktop's clipboard. The app reads and writes on the main thread; the
// clipboard belongs to the window's thread: a copy is handed to it, and what the desktop copies comes
// back to the main thread, so a read never waits on the window system.
class ClipboardStore : public ui::PasteboardStore {
 public:
  std::optional<std::string> text() override { return held; }
  void setText(const std::string& t) override {
    held = t;
    if (write) write(t);
  }
  std::optional<std::string> held;
  std::function<void(const std::string&)> write;  // cleared when the window closes
};
}  // namespace

struct WindowDisplay::Impl {
  std::thread thread;
  std::mutex mutex;
  std::vector<uint8_t> frame;  // the latest frame (ARGB words, rows frameWidth x 4 bytes), under mutex
  int frameWidth = 0, frameHeight = 0;
  ui::PixelRect waiting;       // the part of `frame` not shown yet (under mutex)
  bool frameWaiting = false;
  Uint32 frameEvent = 0;
  bool running = false;
  double scale = 1;
  WindowEvents events;
  std::thread::id threadId;
  std::atomic<bool> lost{false};
  std::string clipboardOut;  // a copy waiting for the window's thread (under mutex)
  std::shared_ptr<ClipboardStore> clipboard;  // main thread

  // ---- The window system going away ----
  // Xlib ends the process from whichever thread finds the X connection broken (its default handler
  // calls exit), tearing the app down under the threads still running it. Instead the run is told on
  // the main loop and ends as when the window is closed; the window's thread, which cannot go on
  // without its connection, stays parked until the process ends.
  static inline std::atomic<Impl*> shown{nullptr};

  static int onConnectionLost(Display* display) {
    Impl* window = shown.load();
    bool windowThread = window && std::this_thread::get_id() == window->threadId;
    if (window && !window->lost.exchange(true)) {
      std::fprintf(stderr, "courier: the window system went away (X connection to %s lost); the app stops\n",
                   DisplayString(display));
      std::fflush(stderr);
      if (auto lost = window->events.lost) RunLoop::main().async(lost);
      else _exit(1);
    }
    if (windowThread) {
      for (;;) ::pause();
    }
    return 0;  // another thread: Xlib's exit handler of that connection decides
  }
  // Returning leaves the connection marked broken instead of ending the process.
  static void onConnectionLostExit(Display*, void*) {}

  void watchConnection(SDL_Window* window) {
    const WindowLibraries& lib = windowLibraries();
    threadId = std::this_thread::get_id();
    shown.store(this);
    lib.XSetIOErrorHandler(onConnectionLost);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (lib.SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
      lib.XSetIOErrorExitHandler(info.info.x11.display, onConnectionLostExit, nullptr);
  }

  // SDL puts the title's UTF-8 bytes into WM_NAME typed STRING (Latin-1), which a window manager that
  // reads WM_NAME shows as mojibake ("快递员" as "å¿«é..."). WM_NAME is set again as the window
  // system's text (Latin-1 STRING when the title is Latin-1, else compound text, whatever the process's
  // locale), and _NET_WM_NAME holds the title as UTF8_STRING.
  static void nameWindow(SDL_Window* window, const std::string& title) {
    const WindowLibraries& lib = windowLibraries();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!lib.SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    ::Window xwindow = info.info.x11.window;
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty name{};
    if (lib.Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name) == Success) {
      lib.XSetWMName(display, xwindow, &name);
      lib.XFree(name.value);
    }
    lib.XChangeProperty(display, xwindow, lib.XInternAtom(display, "_NET_WM_NAME", False),
                        lib.XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    lib.XFlush(display);
  }

  void post(std::function<void()> f) { RunLoop::main().async(std::move(f)); }

  // `r` of the latest frame into the window's surface (under mutex). A surface of the drawing's own
  // layout (32-bit words with red, green and blue where ARGB has them, as X servers commonly give)
  // takes the rows as they are; any other is converted.
  void copyIntoSurface(SDL_Surface* surface, const SDL_Rect& r) {
    const WindowLibraries& lib = windowLibraries();
    if (SDL_MUSTLOCK(surface) && lib.SDL_LockSurface(surface) != 0) return;
    const size_t frameRow = static_cast<size_t>(frameWidth) * 4;
    const uint8_t* from = frame.data() + frameRow * static_cast<size_t>(r.y) + static_cast<size_t>(r.x) * 4;
    auto* to = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(surface->pitch) * static_cast<size_t>(r.y) +
               static_cast<size_t>(r.x) * surface->format->BytesPerPixel;
    Uint32 format = surface->format->format;
    if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
      for (int y = 0; y < r.h; ++y) std::memcpy(to + static_cast<size_t>(surface->pitch) * y, from + frameRow * y, static_cast<size_t>(r.w) * 4);
    } else {
      lib.SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888, from, static_cast<int>(frameRow), format, to, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) lib.SDL_UnlockSurface(surface);
  }

  void loop(std::string title, int width, int height, std::promise<std::string> opened) {
    const WindowLibraries& lib = windowLibraries();
    if (!lib.error.empty()) {
      opened.set_value("the window library could not be loaded: " + lib.error);
      return;
    }
    // A click is a touch on the phone's screen also when it is the click that gives the window focus:
    // SDL drops a click that comes within a moment of the window getting focus unless told not to,
    // which lost the first tap of a person (or a test) acting as soon as the window showed.
    lib.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Frames are drawn by our own software renderer: the window's surface is plain shared memory.
    // Left to itself SDL backs that surface with an OpenGL renderer, loading and later unloading
    // the GL drivers only to copy pixels.
    lib.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (lib.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      opened.set_value(std::string("SDL could not start: ") + lib.SDL_GetError());
      return;
    }
    SDL_Window* window = lib.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                              SDL_WINDOW_SHOWN);
    // Frames go straight into the window's own surface (shared memory with the window system), only
    // the part that changed, and only that part is sent on.
    SDL_Surface* surface = window ? lib.SDL_GetWindowSurface(window) : nullptr;
    if (!surface) {
      std::string why = std::string("no window: ") + lib.SDL_GetError();
      if (window) lib.SDL_DestroyWindow(window);
      lib.SDL_Quit();
      opened.set_value(why);
      return;
    }
    frameEvent = lib.SDL_RegisterEvents(1);
    lib.SDL_StartTextInput();
    watchConnection(window);
    nameWindow(window, title);
    opened.set_value(std::string());

    bool pressed = false;
    SDL_Event e;
    while (lib.SDL_WaitEvent(&e)) {
      if (e.type == SDL_QUIT) {
        if (events.close) post(events.close);
        continue;
      }
      if (e.type == frameEvent && e.user.code == kClipboardCode) {
        std::string text;
        {
          std::lock_guard<std::mutex> lock(mutex);
          text.swap(clipboardOut);
        }
        lib.SDL_SetClipboardText(text.c_str());
        continue;
      }
      if (e.type == SDL_CLIPBOARDUPDATE) {
        char* copied = lib.SDL_GetClipboardText();
        std::string text = copied ? copied : "";
        lib.SDL_free(copied);
        post([this, text] {
          if (clipboard) clipboard->held = text;
        });
        continue;
      }
      if (e.type == frameEvent) {
        if (e.user.code == kCloseCode) break;  // closing
        SDL_Rect shown{};
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!frameWaiting) continue;
          frameWaiting = false;
          if (frameWidth != width || frameHeight != height || waiting.isEmpty()) continue;
          shown = SDL_Rect{waiting.x, waiting.y, waiting.width, waiting.height};
          waiting = {};
          copyIntoSurface(surface, shown);
        }
        lib.SDL_UpdateWindowSurfaceRects(window, &shown, 1);
        continue;
      }
      switch (e.type) {
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED) lib.SDL_UpdateWindowSurface(window);
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button == SDL_BUTTON_LEFT && events.touch) {
            pressed = true;
            double x = e.button.x / scale, y = e.button.y / scale;
            post([this, x, y] { events.touch(0, x, y); });
          }
          break;
        case SDL_MOUSEMOTION:
          if (pressed && events.touch) {
            double x = e.motion.x / scale, y = e.motion.y / scale;
            post([this, x, y] { events.touch(1, x, y); });
          }
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT && pressed && events.touch) {
            pressed = false;
            double x = e.button.x / scale, y = e.button.y / scale;
            post([this, x, y] { events.touch(2, x, y); });
          }
          break;
        case SDL_MOUSEWHEEL:
          if (events.wheel) {
            int mx = 0, my = 0;
            lib.SDL_GetMouseState(&mx, &my);
            double x = mx / scale, y = my / scale, dy = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            post([this, x, y, dy] { events.wheel(x, y, dy); });
          }
          break;
        case SDL_TEXTINPUT:
          if (events.text) {
            std::string text = e.text.text;
            post([this, text] { events.text(text); });
          }
          break;
        case SDL_DROPFILE:
          if (e.drop.file) {
            std::string file = e.drop.file;
            lib.SDL_free(e.drop.file);
            if (events.drop) post([this, file] { events.drop(file); });
          }
          break;
        case SDL_KEYDOWN: {
          const char* key = nullptr;
          switch (e.key.keysym.sym) {
            case SDLK_ESCAPE: key = "back"; break;
            case SDLK_BACKSPACE: key = "backspace"; break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: key = "return"; break;
            default: break;
          }
          if (key && events.key) {
            std::string k = key;
            post([this, k] { events.key(k); });
          }
          break;
        }
        default:
          break;
      }
    }
    Impl* self = this;
    shown.compare_exchange_strong(self, nullptr);
    lib.SDL_StopTextInput();
    lib.SDL_DestroyWindow(window);
    lib.SDL_Quit();
  }
};

WindowDisplay::WindowDisplay() : impl_(std::make_unique<Impl>()) {}
WindowDisplay::~WindowDisplay() { close(); }

bool WindowDisplay::open(const std::string& title, int width, int height, double scale, WindowEvents events,
                         std::string* error) {
  impl_->scale = scale;
  impl_->events = std::move(events);
  std::promise<std::string> opened;
  auto result = opened.get_future();
  impl_->thread = std::thread([this, title, width, height, p = std::move(opened)]() mutable {
    impl_->loop(title, width, height, std::move(p));
  });
  std::string why = result.get();
  if (!why.empty()) {
    impl_->thread.join();
    if (error) *error = why;
    return false;
  }
  impl_->running = true;
  // The pasteboard follows the desktop's clipboard while the window is open.
  impl_->clipboard = std::make_shared<ClipboardStore>();
  Impl* impl = impl_.get();
  impl_->clipboard->write = [impl](const std::string& text) {
    if (!impl->running || impl->lost) return;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      impl->clipboardOut = text;
    }
    SDL_Event e{};
    e.type = impl->frameEvent;
    e.user.code = kClipboardCode;
    windowLibraries().SDL_PushEvent(&e);
  };
  ui::Pasteboard::generalPasteboard().setStore(impl_->clipboard);
  return true;
}

void WindowDisplay::present(const uint8_t* argb, int stride, int width, int height, ui::PixelRect part) {
  if (!impl_->running || impl_->lost || !argb || width <= 0 || height <= 0) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (impl_->frameWidth != width || impl_->frameHeight != height) {
      impl_->frame.assign(rowBytes * static_cast<size_t>(height), 0);
      impl_->frameWidth = width;
      impl_->frameHeight = height;
      part = ui::PixelRect{0, 0, width, height};
      impl_->waiting = {};
    }
    int x0 = std::clamp(part.x, 0, width), y0 = std::clamp(part.y, 0, height);
    int x1 = std::clamp(part.x + part.width, x0, width), y1 = std::clamp(part.y + part.height, y0, height);
    if (x1 == x0 || y1 == y0) return;
    for (int y = y0; y < y1; ++y) {
      std::memcpy(impl_->frame.data() + rowBytes * static_cast<size_t>(y) + static_cast<size_t>(x0) * 4,
                  argb + static_cast<size_t>(stride) * static_cast<size_t>(y) + static_cast<size_t>(x0) * 4,
                  static_cast<size_t>(x1 - x0) * 4);
    }
    impl_->waiting = impl_->waiting.united(ui::PixelRect{x0, y0, x1 - x0, y1 - y0});
    impl_->frameWaiting = true;
  }
  SDL_Event e{};
  e.type = impl_->frameEvent;
  e.user.code = kFrameCode;
  windowLibraries().SDL_PushEvent(&e);
}

void WindowDisplay::close() {
  if (!impl_->running) return;
  impl_->running = false;
  if (impl_->clipboard) {
    impl_->clipboard->write = nullptr;
    ui::Pasteboard::generalPasteboard().setStore(nullptr);
    impl_->clipboard.reset();
  }
  if (impl_->lost) {
    Impl* self = impl_.get();
    Impl::shown.compare_exchange_strong(self, nullptr);
    impl_->thread.detach();  // parked for good: waking it would reach the broken connection
    return;
  }
  SDL_Event e{};
  e.type = impl_->frameEvent;
  e.user.code = kCloseCode;
  windowLibraries().SDL_PushEvent(&e);
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace os::simulator
