#include "os/log/Log.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace os::log {

namespace {
std::atomic<unsigned> gLevel{LevelAll};

struct StartHooks {
  std::mutex mutex;
  std::vector<std::function<void()>> hooks;
  std::atomic<bool> pending{false};
};
StartHooks& startHooks() {
  static auto* hooks = new StartHooks();  // filled by load hooks, before main: never destroyed
  return *hooks;
}
thread_local bool tRunningStartHooks = false;
}  // namespace

void Log::addStartHook(std::function<void()> hook) {
  if (!hook) return;
  StartHooks& h = startHooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.hooks.push_back(std::move(hook));
  h.pending.store(true, std::memory_order_release);
}

void Log::runStartHooks() {
  StartHooks& h = startHooks();
  if (!h.pending.load(std::memory_order_acquire) || tRunningStartHooks) return;
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    hooks.swap(h.hooks);
    h.pending.store(false, std::memory_order_release);
  }
  tRunningStartHooks = true;
  for (auto& hook : hooks) hook();
  tRunningStartHooks = false;
}

unsigned logLevel() { return gLevel.load(std::memory_order_relaxed); }
void setLogLevel(unsigned levelMask) { gLevel.store(levelMask, std::memory_order_relaxed); }

Log& Log::sharedInstance() {
  // Never destroyed: lines may still be logged while the process is shutting down.
  static Log* shared = new Log();
  return *shared;
}

namespace {
constexpr size_t kKeptBatchCapacity = 4096;  // lines
constexpr size_t kLinesPerHandOver = 1024;
}  // namespace

struct Log::Batch {
  std::vector<LogMessage> lines;  // under batchMutex_
};

Log::Log() : queue_("os.log") {}

Log::~Log() { queue_.barrier(); }

void Log::addLogger(std::shared_ptr<Logger> logger, unsigned levelMask) {
  if (!logger) return;
  runStartHooks();
  post([this, logger = std::move(logger), levelMask] {
    for (auto& entry : loggers_) {
      if (entry.first == logger) {
        entry.second = levelMask;
        return;
      }
    }
    loggers_.emplace_back(logger, levelMask);
  });
}

void Log::removeLogger(const std::shared_ptr<Logger>& logger) {
  if (!logger) return;
  runStartHooks();
  post([this, logger] {
    loggers_.erase(std::remove_if(loggers_.begin(), loggers_.end(), [&](const auto& e) { return e.first == logger; }),
                   loggers_.end());
  });
}

void Log::removeAllLoggers() {
  runStartHooks();
  post([this] { loggers_.clear(); });
}

std::vector<std::pair<std::shared_ptr<Logger>, unsigned>> Log::allLoggers() {
  runStartHooks();
  std::vector<std::pair<std::shared_ptr<Logger>, unsigned>> out;
  runAndWait([&] { out = loggers_; });
  return out;
}

void Log::log(unsigned flag, std::string_view file, std::string_view function, long line, std::string text,
              bool asynchronous) {
  LogMessage m;
  m.message = std::move(text);
  m.flag = flag;
  m.file = std::string(file);
  m.function = std::string(function);
  m.line = line;
  m.timestamp = os::Date::now();
  log(std::move(m), asynchronous);
}

void Log::log(LogMessage message, bool asynchronous) {
  runStartHooks();
  if (!asynchronous) {
    runAndWait([&] { write(message); });
    return;
  }
  std::lock_guard<std::mutex> lock(batchMutex_);
  if (!open_) {
    open_ = std::make_shared<Batch>();
    open_->lines.swap(spare_);  // the storage of an earlier batch: no growing and moving again
    queue_.async([this, batch = open_] { drain(batch); });
  }
  open_->lines.push_back(std::move(message));
}

void Log::setTextFilter(TextFilter filter) {
  auto kept = filter ? std::make_shared<const TextFilter>(std::move(filter)) : nullptr;
  std::lock_guard<std::mutex> lock(filterMutex_);
  filter_ = std::move(kept);
}

std::shared_ptr<const Log::TextFilter> Log::textFilter() const {
  std::lock_guard<std::mutex> lock(filterMutex_);
  return filter_;
}

std::string Log::filteredText(std::string_view text) const {
  auto filter = textFilter();
  return filter ? (*filter)(text) : std::string(text);
}

void Log::perform(std::function<void()> task) {
  if (!task) return;
  runStartHooks();
  post([task = std::move(task)] {
    try {
      task();
    } catch (...) {
    }
  });
}

namespace {
// The line's text through the filter; false when the filter failed and the line must not be written.
bool passFilter(const Log::TextFilter* filter, LogMessage& message) {
  if (!filter) return true;
  try {
    message.message = (*filter)(message.message);
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

void Log::post(os::Task task) {
  std::lock_guard<std::mutex> lock(batchMutex_);
  open_.reset();  // lines logged from now on come after this task
  queue_.async(std::move(task));
}

void Log::runAndWait(const os::Task& task) {
  if (queue_.isCurrent()) {
    task();
    return;
  }
  // Shared: the writer may still be inside set_value when the waiter wakes and returns.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  post([&task, done] {
    task();
    done->set_value();
  });
  finished.wait();
}

void Log::drain(const std::shared_ptr<Batch>& batch) {
  std::vector<LogMessage> lines;
  {
    std::lock_guard<std::mutex> lock(batchMutex_);
    if (open_ == batch) open_.reset();  // lines logged from now on start a new batch
    lines.swap(batch->lines);
  }
  // Every line through the filter once, before any logger sees it (a line it fails is dropped).
  if (auto filter = textFilter()) {
    size_t kept = 0;
    for (auto& line : lines) {
      if (passFilter(filter.get(), line)) {
        if (&lines[kept] != &line) lines[kept] = std::move(line);
        ++kept;
      }
    }
    lines.resize(kept);
  }
  // Each logger gets the lines of its level together, so it can write them together; a long burst
  // goes in parts, so a logger never holds the text of more than kLinesPerHandOver lines at once.
  std::vector<const LogMessage*> passing;
  for (size_t first = 0; first < lines.size(); first += kLinesPerHandOver) {
    const size_t last = std::min(lines.size(), first + kLinesPerHandOver);
    for (const auto& [logger, mask] : loggers_) {
      passing.clear();
      for (size_t i = first; i < last; ++i) {
        if ((mask & lines[i].flag) != 0) passing.push_back(&lines[i]);
      }
      if (passing.empty()) continue;
      try {
        logger->logMessages(passing);
      } catch (...) {
      }
    }
  }
  lines.clear();
  // The storage goes to the next batch, up to a bound so that one burst does not keep a lot of memory.
  if (lines.capacity() <= kKeptBatchCapacity) {
    std::lock_guard<std::mutex> lock(batchMutex_);
    if (lines.capacity() > spare_.capacity()) spare_.swap(lines);
  }
}

void Log::write(LogMessage& message) {
  auto filter = textFilter();
  if (!passFilter(filter.get(), message)) return;
  for (const auto& [logger, mask] : loggers_) {
    if ((mask & message.flag) == 0) continue;
    // A logger or formatter that throws loses its line, not the writer queue.
    try {
      logger->logMessage(message);
    } catch (...) {
    }
  }
}

void Log::flush() {
  runStartHooks();
  runAndWait([this] {
    for (const auto& entry : loggers_) {
      try {
        entry.first->flush();
      } catch (...) {
      }
    }
  });
}

}  // namespace os::log
