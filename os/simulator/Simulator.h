#pragma once
// The desktop simulator: runs the application on this machine's main run loop and shows its key window
// as the phone screen.
//
// With a display it opens a window (SDL2) of the device's size in points times the scale: the screen
// is drawn again whenever it changes; mouse press, drag and release are touches, the wheel scrolls
// the scroll view under the pointer, typed text (input methods included) goes to the field being
// edited, Escape is the back gesture, Backspace and Return are those keys. Headless (no display, or
// asked for) it writes the screen as a PNG into the run folder each time the view tree changes, at
// most twice a second while it keeps changing (HeadlessScreens.h), and prints each path on standard
// output ("screen: PATH"). A step script (StepScript.h) drives either.
//
// The run ends when the window is closed (or the window system goes away), a script says "quit" or
// the process gets SIGINT/SIGTERM; the application then hears that it terminates. Headless runs with a script end after the last step.
// Everything here runs on the main thread except the window's own event thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Application.h"

namespace os::simulator {

struct Options {
  bool headless = false;
  double scale = 1;                        // window pixels per point
  std::filesystem::path runDirectory;      // headless screens and script shots
  std::optional<std::filesystem::path> script;
  bool autoApprovePayments = true;         // the simulated payment app says yes by itself
  std::optional<std::string> webcam;       // a V4L2 device the camera sees through
  // A simulated "KM-300BU" label printer in range of the app's Bluetooth (docs/bluetooth.md): its
  // identifier in <printer>/state, its labels in <printer>/labels, its control socket <printer>/ctl.sock.
  std::optional<std::filesystem::path> printer;
  // Every network request of the phone gives up after at most this many seconds without progress
  // (os::net::setRequestTimeoutLimit): late answers played without waiting out the app's own 30 s.
  std::optional<double> requestTimeout;
  // The run is driven over a control channel (a socket or pipe end inherited as this descriptor): one
  // step or query a line, one answer a line (Simulator.cpp, Session::controlLine; docs/simulator.md).
  // Nothing is written headless but the shots asked for.
  std::optional<int> control;
  // The phone's clock is a manual one starting at the machine's now, moved only by "clock +SECONDS"
  // (with a control channel only: the window's frame clock would move it by itself).
  bool manualClock = false;
  // Where the manual clock starts (seconds since 1970; the machine's now when absent).
  std::optional<double> clockAt;
  // The phone's network is off as the app starts (the step "network on" brings it back).
  bool networkOff = false;
};

// What the simulated phone does with an opened "tel:" address: no call is placed; a system sheet
// titled "呼叫 <number>" with "取消" shows over the screen in front until the person closes it. Other
// addresses are only recorded (Application::openedURLs). run() installs it.
void showCallSheet(const std::string& url);

// Whether a window can be opened here (an X11 or Wayland display is named in the environment).
bool hasDisplay();

// Launches the delegate and runs until the end; the exit status of the run (0 normal, 1 when a
// script step failed or the window system went away under the window, 2 when the window could not be
// opened, the script could not be read or the printer's control socket could not listen).
int run(std::shared_ptr<os::ui::ApplicationDelegate> delegate, const Options& options);

// The app's settings taken from the command line: the app home, the bundle folder and the folder of
// settings files (each absent: the environment's own). Call before anything reads them.
// `installedResources` is the bundle the program was built with: taken when no bundle folder is given,
// COURIER_RESOURCES is unset and the current folder holds no "resources", so that the program runs
// from any folder.
void useLocations(const std::optional<std::filesystem::path>& home, const std::optional<std::filesystem::path>& resources,
                  const std::optional<std::filesystem::path>& settings,
                  const std::optional<std::filesystem::path>& installedResources = std::nullopt);

// Checks that the bundle folder (COURIER_RESOURCES, else ./resources) holds a readable Info.json with a
// version and that every settings file (the bundle's settings/*.json and those of COURIER_SETTINGS_DIR)
// is a JSON object. The problem, in one line, or absent when all is well.
std::optional<std::string> checkBundleAndSettings();

// Reads the step script as run() reads it: the problem as run() says it ("cannot read the script
// FILE", "FILE: line 4: tap needs X Y [N]"), or absent when every line reads.
std::optional<std::string> checkScript(const std::filesystem::path& script);

}  // namespace os::simulator
