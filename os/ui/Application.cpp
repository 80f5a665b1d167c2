/*
 * Holds the process-wide application state and passes system events on to the delegate, then to
 * notification observers where there is a notification. State changes go one neighbouring step at
 * a time through step(), so none of the callbacks between is skipped. Windows are held weakly and
 * sorted when asked for, while the delegate is held strongly. Work for the URL handler and
 * completions is queued on the main run loop and runs after the call has returned.
 */
#include "os/ui/Application.h"

#include <algorithm>

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
void post(const char* name) { os::NotificationCenter::defaultCenter().postNotificationName(name); }
}  // namespace

// Never deleted, so code that runs during static destruction at exit can still use it.
Application& Application::sharedApplication() {
  static Application* app = new Application();  // lives for the process
  return *app;
}

// ---- Windows ------------------------------------------------------------------------------------

std::vector<std::shared_ptr<Window>> Application::windows() const {
  // Locks each window once and keeps that reference through the sort. The pointers into windows_
  // hold because nothing changes that vector here.
  std::vector<std::pair<const ShownWindow*, std::shared_ptr<Window>>> live;
  for (auto& w : windows_)
    if (auto win = w.window.lock()) live.emplace_back(&w, win);
  // Lowest level first, then the order of showing: A (level 0, shown first), B (level 1, second)
  // and C (level 0, third) come out as A, C, B.
  std::stable_sort(live.begin(), live.end(), [](auto& a, auto& b) {
    if (a.second->windowLevel() != b.second->windowLevel()) return a.second->windowLevel() < b.second->windowLevel();
    return a.first->order < b.first->order;
  });
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [entry, win] : live) out.push_back(win);
  return out;
}

// A window shown again loses its old entry and gets a new, higher order, which brings it to the
// front of its level. Entries of destroyed windows are swept out on the way.
void Application::windowDidShow(const std::shared_ptr<Window>& window) {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](auto& w) { return w.window.expired() || w.window.lock() == window; }),
                 windows_.end());
  windows_.push_back({window, ++windowOrder_});
}

void Application::windowDidHide(const Window& window) {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](auto& w) { return w.window.expired() || w.window.lock().get() == &window; }),
                 windows_.end());
  if (key_.lock().get() == &window) {
    // The hidden window is already off the list, so it cannot be chosen again. The search runs
    // from the front backwards, and when no window accepts, there is no key window.
    key_.reset();
    auto rest = windows();
    for (auto w = rest.rbegin(); w != rest.rend(); ++w)
      if ((*w)->canBecomeKeyWindow()) {
        key_ = *w;
        break;
      }
  }
}

// A null window, or one that cannot become key, leaves the present key window in place.
void Application::windowDidBecomeKey(const std::shared_ptr<Window>& window) {
  if (window && window->canBecomeKeyWindow()) key_ = window;
}

// Nothing to update: windows() reads the levels afresh on every call.
void Application::windowLevelDidChange() {}

// ---- URLs ---------------------------------------------------------------------------------------

bool Application::openURL(const std::string& url) {
  opened_.push_back(url);
  // The closure holds its own copy of the handler, so replacing the handler or calling reset()
  // does not affect a URL already queued. The handler has no say in the result.
  if (openHandler_) os::RunLoop::main().async([handler = openHandler_, url] { handler(url); });
  return openResult_;
}

void Application::openURL(const std::string& url, const Value&, std::function<void(bool)> completion) {
  bool result = openURL(url);
  // The result is fixed now, so a later setOpenURLResult() does not change what the completion
  // hears.
  if (completion) os::RunLoop::main().async([completion, result] { completion(result); });
}

bool Application::canOpenURL(const std::string&) const { return openResult_; }

bool Application::deliverOpenURL(const std::string& url, const std::string& sourceApplication,
                                 const Value& annotation) {
  // The local copy keeps the delegate alive while its method runs, even if that method sets
  // another one. Without a delegate the URL counts as not handled.
  auto d = delegate_;
  return d ? d->applicationOpenURL(*this, url, sourceApplication, annotation) : false;
}

// ---- Background tasks ---------------------------------------------------------------------------

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
  return beginBackgroundTaskWithName("", std::move(handler));
}

BackgroundTaskIdentifier Application::beginBackgroundTaskWithName(const std::string& name,
                                                                  std::function<void()> handler) {
  // Numbers start at 1, which keeps 0 free for kBackgroundTaskInvalid.
  BackgroundTaskIdentifier id = nextTask_++;
  tasks_.push_back({id, name, std::move(handler)});
  return id;
}

// Drops the expiration handler without running it. An unknown or already ended identifier does
// nothing.
void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [&](auto& t) { return t.id == identifier; }), tasks_.end());
}

std::vector<BackgroundTaskIdentifier> Application::runningBackgroundTasks() const {
  std::vector<BackgroundTaskIdentifier> out;
  for (auto& t : tasks_) out.push_back(t.id);
  return out;
}

void Application::expireBackgroundTasks() {
  // Loops over a copy, because a handler is expected to call endBackgroundTask(), which erases
  // from tasks_. Nothing is removed here: a task whose handler does not end it stays in the list.
  auto tasks = tasks_;
  for (auto& t : tasks)
    if (t.expiration) t.expiration();
}

// ---- State --------------------------------------------------------------------------------------

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& launchOptions) {
  delegate_ = std::move(delegate);
  // Set directly, with no callback, so the delegate launches in the inactive state. The move to
  // active below goes through step() and is announced. It happens whatever the delegate answered.
  state_ = ApplicationState::inactive;
  auto d = delegate_;
  bool result = d ? d->applicationDidFinishLaunchingWithOptions(*this, launchOptions) : true;
  post(kApplicationDidFinishLaunchingNotification);
  setState(ApplicationState::active);
  return result;
}

// Handles the four moves between neighbouring states and ignores any other pair. Listeners to
// resigning active and entering the foreground still see the old state; listeners to entering the
// background and becoming active see the new one. The place of each state_ assignment decides
// this.
void Application::step(ApplicationState to) {
  auto d = delegate_;
  if (state_ == ApplicationState::active && to == ApplicationState::inactive) {
    if (d) d->applicationWillResignActive(*this);
    post(kApplicationWillResignActiveNotification);
    state_ = to;
  } else if (state_ == ApplicationState::inactive && to == ApplicationState::background) {
    state_ = to;
    if (d) d->applicationDidEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
  } else if (state_ == ApplicationState::background && to == ApplicationState::inactive) {
    if (d) d->applicationWillEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    state_ = to;
  } else if (state_ == ApplicationState::inactive && to == ApplicationState::active) {
    state_ = to;
    if (d) d->applicationDidBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
  }
}

void Application::setState(ApplicationState state) {
  OS_DCHECK_MAIN_THREAD();
  // Inactive lies between the other two, so any other state goes there first: active to background
  // takes two steps. Asking for the current state does nothing.
  while (state_ != state) {
    if (state_ == ApplicationState::inactive)
      step(state);
    else
      step(ApplicationState::inactive);
  }
}

// Only announces the end; state_ stays as it is and the process is not stopped here.
void Application::terminate() {
  if (auto d = delegate_) d->applicationWillTerminate(*this);
  post(kApplicationWillTerminateNotification);
}

// The token is not stored, so without a delegate it is lost.
void Application::deliverDeviceToken(const std::string& token) {
  if (auto d = delegate_) d->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

void Application::deliverRegistrationError(const ErrorRef& error) {
  if (auto d = delegate_) d->applicationDidFailToRegisterForRemoteNotificationsWithError(*this, error);
}

void Application::deliverRemoteNotification(const Value& userInfo) {
  if (auto d = delegate_) d->applicationDidReceiveRemoteNotification(*this, userInfo);
}

void Application::deliverMemoryWarning() {
  if (auto d = delegate_) d->applicationDidReceiveMemoryWarning(*this);
  post(kApplicationDidReceiveMemoryWarningNotification);
  // Controllers come last, after the delegate and the observers have had their chance to free
  // memory.
  for (auto& c : ViewController::controllersWithLoadedViews()) c->didReceiveMemoryWarning();
}

// Sets the fields directly, so there are no callbacks or notifications, and expiration handlers
// are dropped without running. windowOrder_ and nextTask_ keep counting, so a task identifier from
// before the reset cannot end a new task.
void Application::reset() {
  delegate_ = nullptr;
  state_ = ApplicationState::inactive;
  windows_.clear();
  key_.reset();
  opened_.clear();
  openResult_ = true;
  openHandler_ = nullptr;
  tasks_.clear();
  badge_ = 0;
  idleTimerDisabled_ = false;
  networkIndicator_ = false;
  statusBarStyle_ = StatusBarStyle::defaultStyle;
  statusBarHidden_ = false;
  remoteRegistrations_ = 0;
  notificationTypes_ = 0;
}

}  // namespace os::ui
