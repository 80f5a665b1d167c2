#pragma once
// Load-more on any scroll view. Each scroll view holds at most one footer (kept alive as its
// subview; the lookup does not retain it). Main thread only; the handler runs on the main thread.
#include <functional>
#include <memory>

#include "os/ui/ScrollView.h"
#include "ui/QZInfiniteScrollingView.h"

// Adds the footer with `handler` when the scroll view has none; an existing footer is kept.
void addQZInfiniteScrollingWithActionHandler(const std::shared_ptr<os::ui::ScrollView>& scrollView,
                                             std::function<void()> handler);
std::shared_ptr<QZInfiniteScrollingView> infiniteScrollingView(const os::ui::ScrollView& scrollView);
// Footer state triggered, then loading: the handler runs when the footer is enabled.
void triggerInfiniteScrolling(const os::ui::ScrollView& scrollView);
bool showsInfiniteScrolling(const os::ui::ScrollView& scrollView);
// On: observes, adds 36 points to the bottom inset (animated) and moves the footer to the content's
// end. Off: stops observing and animates the bottom inset back.
void setShowsInfiniteScrolling(const os::ui::ScrollView& scrollView, bool shows);
