#pragma once
// Device facts of the shell (UIDevice(DWK)). Any thread.

// The main screen is at least 568 points high; computed once per process.
bool dwk_is4InchScreen();
// The first "."-separated part of the system version as a number; computed once per process.
unsigned long dwk_systemMajorVersion();
// From the main screen's height in points: 480 -> 0, 568 -> 1, 667 -> 2, 736 -> 3, else 99999;
// computed on every call.
unsigned long devicePixelType();
