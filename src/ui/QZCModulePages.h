#pragma once
// The pages of this library that may be opened by route or by name: the web page and the script-rendered
// page. Registered (once) when the router's first manager is made, so that they are linked into every
// program that routes. Main thread.
void QZCRegisterModulePages();
