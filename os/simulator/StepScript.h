#pragma once
// Step scripts: a few lines that drive the running app the way a person would, in the simulator
// window or headless. One step a line; blank lines and lines starting with "#" are skipped.
//
//   tap X Y [N]                a finger taps the point (points of the phone screen), N times in a
//                              row (a multiple-tap gesture) when N is given
//   tap-text TEXT [SECONDS]    waits until exactly one visible view shows exactly TEXT, then a finger
//                              taps its middle; fails after SECONDS (15) naming why (TextTarget.h)
//   drag X1 Y1 X2 Y2 [STEPS]   a finger goes down at the first point, moves to the second, lifts
//   type TEXT                  the text (the rest of the line) goes to the field being edited
//   key return|backspace|back  a key: return, delete one character, or the back gesture
//   wait SECONDS               waits (real time)
//   wait-for TEXT [SECONDS]    waits until a view on screen shows exactly TEXT (default 15 s)
//   wait-for-match PATTERN [SECONDS]
//                              waits until a view on screen shows a text the ICU regular expression
//                              matches whole (a clock: "0?1:5[0-9]:[0-9]{2}")
//   shot NAME                  writes the screen to <run folder>/NAME.png and prints the path
//   pay approve|cancel|manual  the payment app approves / cancels the waiting request, or
//                              ("manual") stops answering by itself
//   position LAT LON           the device's position for the next location fix
//   route LAT LON LAT LON ...  the device follows these points, one per tick of continuous location
//                              updates (it stays at the last one); played only while someone listens
//   camera FILE                the camera sees the picture in FILE (PNG or JPEG; a relative path is
//                              taken from the script's folder)
//   pick FILE                  the image picker on screen takes the picture in FILE (as camera FILE)
//   wait-sms [SECONDS]         waits until an SMS reaches the phone after the last wait-sms (15 s)
//   type-sms                   types the code of the last SMS into the field being edited
//   printer COMMAND            the simulated label printer (courier --printer) takes a control command,
//                              as `courier-printer ctl COMMAND` gives it (paper out, fault jam, rate 20, ...)
//   network off|on             the phone's network goes off (requests fail at once) or comes back
//   sandbox release [API]      the local sandbox carries out now the requests it holds back
//                              ("fault.slow-reply"), of API only when given; fails when it held none
//                              (COURIER_SANDBOX_CONTROL_FILE names how to reach it)
//   sandbox clock +SECONDS     the local sandbox's clock moves on (its stamp check, sessions, orders)
//   clock +SECONDS             the phone's clock moves on (courier --manual-clock): what comes due
//                              meanwhile runs in time order
//   quit                       ends the app (exit status 0)
//
// SECONDS, wherever a step takes it (tap-text, wait, wait-for, wait-for-match, wait-sms), is a number
// from 1 to 600; a larger or smaller one is refused when the script is read, so a typing slip never
// leaves the app waiting for days. In tap-text, wait-for and wait-for-match a number after the last
// space of the line is always SECONDS: a text that ends in a number is written in double quotes, the
// text being what stands between the first and the last quote of the line, SECONDS after it as before:
//
//   tap-text "订单号: 9000009"       the text 订单号: 9000009, 15 s
//   wait-for "剩余 2" 30            the text 剩余 2, 30 s
//
// The full reference with examples is docs/simulator.md.
#include <optional>
#include <string>
#include <vector>

namespace os::simulator {

// How long wait-for and tap-text wait when the step does not say.
inline constexpr double kDefaultWaitSeconds = 15;
// The bound of every SECONDS a step takes.
inline constexpr double kLeastWaitSeconds = 1;
inline constexpr double kMostWaitSeconds = 600;

struct Step {
  enum class Kind { tap, tapText, drag, type, key, wait, waitFor, waitForMatch, shot, pay, position, route, camera, pick, waitSms, typeSms, printer, network, sandbox, clock, quit };
  Kind kind;
  std::vector<double> numbers;  // coordinates, seconds, steps
  std::string text;             // typed text, key name, shot name, expected or tapped text, pay answer,
                                // picture file, printer command, the API a sandbox release names
                                // (a sandbox clock step has its seconds in numbers)
  int line = 0;
};

struct ParsedScript {
  std::vector<Step> steps;
  std::optional<std::string> error;  // "line N: ..." when the script cannot be used
};

ParsedScript parseScript(const std::string& text);

}  // namespace os::simulator
