#pragma once
// The order-taking screens that are made by name: the home screen under "QZCTakingOrderViewController"
// (the module's entry service makes it after login), and the pages a route may name (page role).
// Registered once, by the program that runs the module (a static library member nothing refers to
// would not be linked, and its registration would not run). Main thread.
void QZCTakingOrderRegisterPages();
