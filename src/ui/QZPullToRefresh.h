#pragma once
// Pull-to-refresh on any scroll view. Each scroll view holds at most one header (kept alive as its
// subview; the lookup does not retain it). Main thread only; the handler runs on the main thread.
#include <functional>
#include <memory>

#include "os/ui/ScrollView.h"
#include "ui/QZPullToRefreshView.h"

// Adds the header with `handler` when the scroll view has none; an existing header (and its
// handler) is kept. A null handler is allowed: loading then shows and ends without calling anything.
void addQZPullToRefreshWithActionHandler(const std::shared_ptr<os::ui::ScrollView>& scrollView,
                                         std::function<void()> handler);
std::shared_ptr<QZPullToRefreshView> pullToRefreshView(const os::ui::ScrollView& scrollView);
// Header state triggered, then loading: the handler runs.
void triggerPullToRefresh(const os::ui::ScrollView& scrollView);
bool showsPullToRefresh(const os::ui::ScrollView& scrollView);
void setShowsPullToRefresh(const os::ui::ScrollView& scrollView, bool shows);
