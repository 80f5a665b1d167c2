// courier-roads: a courier's random day, with faults, checked against the service (docs/roads.md).
//
// Exit status: 0 when every day passed its checks, 1 when one failed, 2 for a bad command line.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "os/foundation/AppHome.h"
#include "tools/roads/Day.h"

namespace {

using namespace roads;

// Plays courier days and reports on them: main parses the command line, finds the programs and
// hands over to runDays, shrinkFolder or a single playRoad. In runDays worker threads draw seeds
// from a shared counter, play each day, and on a failure write its folder with report, which
// shrinkFolder then reads back from disk. Results meet in one Tally under its mutex, and the exit
// status follows from its failure count. These options are shared by every worker without a lock,
// so main must fill them before runDays starts its threads.
DayOptions dayOptions;  // what every day of this run is played with (--known)

constexpr const char* kUsage = R"(usage:
  courier-roads day --seed S [--out DIR] [--shrink-seconds N]
  courier-roads seeds --first S --count N [--out DIR]
  courier-roads soak --days N [--seed S] [--jobs J] [--out DIR] [--shrink-seconds N]
  courier-roads replay ROAD|FOLDER [--out DIR]
  courier-roads shrink FOLDER [--shrink-seconds N]
options of each: --known TEXT (up to eight times): a failure whose words hold TEXT is noted and the
day goes on.
A day is 30 to 60 lines a courier or the world plays (a few more to return the parcel in his hand or
let the other courier do the same), made up from the seed; after each line the screen is checked
against the sandbox's database (1 nothing carried out twice, 2 the screen agrees with the service, 3
nothing stuck, 4 every outcome told once to its courier, 5 no crash, hang or sanitizer report). A
failure is written into <out>/failure-<seed>/ (day.txt: its road, replayed by `courier-roads replay
<out>/failure-<seed>`); `day` and `soak` shrink it to a small road (delta debugging, at most
--shrink-seconds, default 600), `seeds` (make test) does not: `courier-roads shrink
<out>/failure-<seed>` does it afterwards.
)";

// An empty `bad` means the line parsed; otherwise it holds the reason, and the other fields may be
// only partly filled. Values stay text here, and number() turns them into integers when a command
// needs them.
struct CommandLine {
  std::map<std::string, std::string> options;
  std::vector<std::string> known, words;
  std::string bad;
};

// Knows only which options exist, not which command takes them, so an option a command has no use
// for passes silently. `from` skips the program name and the command.
CommandLine parseCommandLine(int argc, char** argv, int from) {
  CommandLine c;
  static const char* valued[] = {"seed", "out", "first", "count", "days", "jobs", "known", "shrink-seconds"};
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    // Only a leading "--" marks an option: "-x" or a bare path goes to `words`.
    if (a.rfind("--", 0) != 0) {
      c.words.push_back(a);
      continue;
    }
    std::string key = a.substr(2);
    if (std::find(std::begin(valued), std::end(valued), key) == std::end(valued)) {
      c.bad = "unknown option " + a;
      return c;
    }
    if (i + 1 >= argc) {
      c.bad = a + " needs a value";
      return c;
    }
    // The next argument is taken as the value whatever it looks like, so "--out --seed" sets out
    // to "--seed". A repeated option keeps its last value ("--seed 3 --seed 5" gives 5), while
    // each --known adds one more.
    if (key == "known") c.known.push_back(argv[++i]);
    else c.options[key] = argv[++i];
  }
  if (c.known.size() > 8) c.bad = "--known at most eight times";
  return c;
}

// A file that cannot be read gives empty text, so a caller that must tell missing from empty has
// to check first, as replay does.
std::string readText(const fs::path& file) { return os::AppHome::readFile(file).value_or(""); }

// Replaces what the file held; a caller that wants to append reads the old text first, as
// shrinkFolder does with report.txt.
void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The same failure: its check, its words and its particulars (what was shown, what the service held),
// not merely "a check fails", which a shrunk road may meet by another way.
bool sameFailure(const std::optional<Failure>& a, const Failure& b) {
  // The line number is left out of the comparison on purpose: removing lines moves the failure, so
  // a shrunk road could never match if it counted.
  return a && a->check == b.check && a->what == b.what && a->detail == b.detail;
}

// Taken from the steady clock, so a change of the system's time cannot stretch or cut a deadline.
// Only the difference of two calls means anything.
double elapsedSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The shrunk road of a failure's folder (its day.txt and report): lines removed by delta debugging
// while the same check still fails, for at most `seconds`; then played once more with the screens of
// its last lines, and written beside the day as road.txt, road.steps, transcript.txt and screens/.
bool shrinkFolder(const Programs& programs, const fs::path& folder, const fs::path& work, double seconds) {
  std::string error;
  auto day = parseRoad(readText(folder / "day.txt"), &error);
  if (!day) {
    std::fprintf(stderr, "courier-roads: %s: %s\n", (folder / "day.txt").c_str(), error.c_str());
    return false;
  }
  // The failure to keep: the day's own, played once more (a road that does not fail again cannot be shrunk).
  Played first = playRoad(programs, work / "shrinking", day->lines, day->settings, dayOptions);
  if (!first.failure) {
    writeText(folder / "shrink.txt", "the day did not fail again when played once more: no shrunk road\n");
    std::fprintf(stderr, "courier-roads: %s: the day did not fail again when played once more\n", folder.c_str());
    return false;
  }
  const Failure failure = *first.failure;
  // The time starts to run after the first play, so a long day does not use up its own shrinking
  // time. That play is counted in `tries`, which therefore starts at 1.
  double deadline = elapsedSeconds() + seconds;
  std::size_t tries = 1;
  // A road that passes and one that fails in another way both count as not failing. Otherwise the
  // answer is the line the failure came after in the shortened road.
  auto fails = [&](const std::vector<std::string>& lines) -> std::optional<std::size_t> {
    Played p = playRoad(programs, work / "shrinking", lines, day->settings, dayOptions);
    if (!sameFailure(p.failure, failure)) return std::nullopt;
    return p.failure->line;
  };
  std::vector<std::string> lines = day->lines;
  if (failure.line > 0 && failure.line < lines.size()) lines.resize(failure.line);
  auto shrunk = ddmin(lines, fails, 400, &tries, [&] { return elapsedSeconds() < deadline; });
  DayOptions shots = dayOptions;
  shots.shots = true;
  shots.shotsFrom = shrunk.size() > 5 ? shrunk.size() - 4 : 1;
  Played last = playRoad(programs, work / "last", shrunk, day->settings, shots);
  bool again = sameFailure(last.failure, failure);
  // A shrunk road is kept only once it is replayed with the same failure: else the day's own lines (up
  // to the failure) stand in for it, so that the road a person replays shows what the day showed.
  bool kept = again;
  // `again` is reused for the outcome of this second play, while `kept` still remembers whether
  // the shrunk road itself held; the header needs the one, the report and the result the other.
  if (!again) {
    shrunk = lines;
    Played whole = playRoad(programs, work / "last", shrunk, day->settings, shots);
    again = sameFailure(whole.failure, failure);
    last = std::move(whole);
  }
  std::string header = "# check " + std::to_string(failure.check) + ": " + failure.what + "\n# shrunk from " +
                       std::to_string(day->lines.size()) + " lines in " + std::to_string(tries) + " plays" +
                       (elapsedSeconds() >= deadline ? " (the time was up)" : "") +
                       (kept ? "" : "\n# the shrunk road did not fail the same way when replayed: the day's lines up to the failure kept") +
                       "\n# replay: courier-roads replay " +
                       (folder / "road.txt").string() + "\n";
  Road road{day->settings, shrunk};
  writeText(folder / "road.txt", roadText(road, header));
  std::string steps = header + "# the app's step script of the shrunk road; lines starting with @ are the tester's (sandbox, kill, relaunch)\n";
  // The tester's own lines are no steps of the app, so they go in as comments: "@kill" becomes "#
  // @kill" and keeps its place in the order.
  for (const auto& line : shrunk) steps += (line[0] == '@' ? "# " : "") + line + "\n";
  writeText(folder / "road.steps", steps);
  writeText(folder / "transcript.txt", join(last.transcript));
  std::error_code ec;
  // Pictures of an earlier shrink are cleared first, or they would mix with those of this road.
  fs::remove_all(folder / "screens", ec);
  fs::create_directories(folder / "screens");
  for (const auto& entry : fs::directory_iterator(work / "last" / "screens", ec)) {
    if (entry.path().filename().string().rfind("line-", 0) != 0) continue;
    fs::copy_file(entry.path(), folder / "screens" / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
  }
  // The report is extended, not replaced: shrinking the same folder again adds another section
  // below the earlier one.
  std::string text = readText(folder / "report.txt");
  text += "\nshrunk road (" + std::to_string(shrunk.size()) + " lines, " + std::to_string(tries) + " plays; " +
          (again ? "it fails the same way again" : "it did not fail the same way on its last play") + "):\n" + join(shrunk);
  writeText(folder / "report.txt", text);
  std::fprintf(stderr, "courier-roads: shrunk road: %s (%zu lines)\n", (folder / "road.txt").c_str(), shrunk.size());
  return again;
}

// A failure's folder: the report (seed, check, particulars), the whole day as a road and its transcript.
fs::path report(const fs::path& out, std::uint64_t seed, const Played& day) {
  // The day must have failed: the failure is read without a test.
  const Failure& f = *day.failure;
  fs::path folder = out / ("failure-" + std::to_string(seed));
  std::error_code ec;
  // Clears everything an earlier run left for this seed, its shrunk road and screens included, so
  // the folder tells of one failure only.
  fs::remove_all(folder, ec);
  // The settings are worked out again from the seed and stored with the lines, so a replay needs
  // only the file and not the seed.
  Road road{settingsOf(seed), day.road};
  writeText(folder / "day.txt", roadText(road, "# the day of seed " + std::to_string(seed) + "\n# check " + std::to_string(f.check) +
                                                   ": " + f.what + "\n"));
  writeText(folder / "day-transcript.txt", join(day.transcript));
  writeText(folder / "report.txt", "seed " + std::to_string(seed) + "\ncheck " + std::to_string(f.check) + ": " + f.what + "\n" +
                                       f.detail + "\nafter line " + std::to_string(f.line) + " of " + std::to_string(day.road.size()) +
                                       "\nreplay: courier-roads replay " + folder.string() + "/day.txt\n");
  std::fprintf(stderr, "courier-roads: seed %llu: check %d: %s (%s)\n  the day: %s\n", static_cast<unsigned long long>(seed), f.check,
               f.what.c_str(), f.detail.c_str(), (folder / "day.txt").c_str());
  return folder;
}

// Totals over all workers. While they run, every access holds `mutex`; once they are joined, the
// summary reads the fields without it.
struct Tally {
  std::mutex mutex;
  size_t days = 0, steps = 0, checks = 0, failures = 0, known = 0;
  std::map<int, size_t> byCheck;
  std::map<std::string, size_t> acts;
  std::vector<std::string> failed;
};

// Plays the seeds from `first` on, `count` of them: first 10 and count 3 play 10, 11 and 12,
// whichever worker takes each. Gives the exit status, 0 or 1.
int runDays(const Programs& programs, const fs::path& out, std::uint64_t first, std::uint64_t count, int jobs, double shrinkSeconds,
            bool progress) {
  Tally tally;
  std::atomic<std::uint64_t> next{0};
  double started = elapsedSeconds();
  auto worker = [&](int id) {
    for (;;) {
      // Each index is handed out once, so no two workers play the same seed. Every worker draws
      // one index past the end, and that is what stops it.
      std::uint64_t i = next.fetch_add(1);
      if (i >= count) return;
      std::uint64_t seed = first + i;
      // Each worker has a folder of its own, so days played at the same time do not share files;
      // the transcripts and roads carry the seed in their names and stay after the next day.
      fs::path dir = out / ("worker-" + std::to_string(id));
      Played day = playDay(programs, dir / "day", seed, dayOptions);
      writeText(dir / ("transcript-" + std::to_string(seed) + ".txt"), join(day.transcript));
      writeText(dir / ("day-" + std::to_string(seed) + ".txt"), roadText(Road{settingsOf(seed), day.road}));
      fs::path folder;
      if (day.failure) {
        folder = report(out, seed, day);
        // Done before the lock is taken, since it may last for minutes and the other workers must
        // be able to book their days meanwhile. Zero seconds, as `seeds` passes, means no
        // shrinking.
        if (shrinkSeconds > 0) shrinkFolder(programs, folder, dir, shrinkSeconds);
      }
      // Held to the end of the round, so the progress line shows totals that belong together and
      // two workers never print over each other.
      std::lock_guard lock(tally.mutex);
      ++tally.days;
      tally.steps += day.steps;
      tally.checks += day.checks;
      tally.known += day.known.size();
      for (const auto& [name, times] : day.acts) tally.acts[name] += times;
      if (day.failure) {
        ++tally.failures;
        ++tally.byCheck[day.failure->check];
        tally.failed.push_back("seed " + std::to_string(seed) + ": check " + std::to_string(day.failure->check) + ": " +
                               day.failure->what + " -> " + folder.string());
      }
      if (progress) {
        std::fprintf(stderr, "\rdays %zu/%llu  steps %zu  checks %zu  failures %zu  known %zu  %.0f s   ", tally.days,
                     static_cast<unsigned long long>(count), tally.steps, tally.checks, tally.failures, tally.known,
                     elapsedSeconds() - started);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker, j);
  for (auto& t : threads) t.join();
  if (progress) std::fprintf(stderr, "\n");
  std::printf("days %zu, steps %zu, checks %zu, failures %zu", tally.days, tally.steps, tally.checks, tally.failures);
  for (int c = 1; c <= 5; ++c) std::printf("%s check %d: %zu", c == 1 ? " (by check:" : ",", c, tally.byCheck[c]);
  // Check 0 stands for failures of the tester itself, so it is shown apart from the five checks,
  // yet it counts in `failures` and in the exit status too.
  std::printf(", the tester's own: %zu", tally.byCheck[0]);
  std::printf("), known faults met %zu, %.0f s\n", tally.known, elapsedSeconds() - started);
  // What the days played (see that every action and event is walked, and how often).
  std::printf("played (times each came up over the days):\n%s", playedTable(tally.acts).c_str());
  for (const auto& f : tally.failed) std::printf("  %s\n", f.c_str());
  // Known faults are only reported: a run that met nothing else still gives 0.
  return tally.failures == 0 ? 0 : 1;
}

// False when the text is not a number to its last character: "12x" stops at the x. An option not
// given is no error and yields the fallback, so a command that requires one must test for it
// itself.
bool number(const CommandLine& c, const std::string& key, std::uint64_t fallback, std::uint64_t* out) {
  auto it = c.options.find(key);
  if (it == c.options.end()) {
    *out = fallback;
    return true;
  }
  char* end = nullptr;
  *out = std::strtoull(it->second.c_str(), &end, 10);
  // The test for empty text is needed because strtoull reads nothing from it and stops at its end,
  // which would look like success.
  return !it->second.empty() && *end == '\0';
}

int usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "courier-roads: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Help that was asked for is a normal answer, on standard output with status 0; a call without a
  // command is an error, on standard error with status 2.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  CommandLine c = parseCommandLine(argc, argv, 2);
  if (!c.bad.empty()) return usage(c.bad);
  Programs programs = findPrograms(argv[0]);
  fs::path out = c.options.count("out") ? fs::absolute(c.options["out"]) : fs::current_path() / "roads-out";
  // --known TEXT: a failure whose words hold TEXT (a fault already known) is noted and the day goes on,
  // so that the faults behind it are found too.
  dayOptions.known = c.known;
  std::uint64_t seed = 1, count = 1, jobs = 1, shrinkSeconds = 600;
  if (!number(c, "shrink-seconds", 600, &shrinkSeconds)) return usage("--shrink-seconds takes a number");
  if (command == "day") {
    // The seed is looked up first because number() would quietly accept its absence and play seed
    // 1.
    if (!c.options.count("seed") || !number(c, "seed", 1, &seed)) return usage("day needs --seed S");
    return runDays(programs, out, seed, 1, 1, static_cast<double>(shrinkSeconds), false);
  }
  if (command == "seeds") {
    if (!number(c, "first", 1, &seed) || !number(c, "count", 1, &count)) return usage("seeds takes --first S --count N");
    return runDays(programs, out, seed, count, 1, 0, false);
  }
  if (command == "soak") {
    // By default half the hardware threads work, 4 of 8. hardware_concurrency may answer 0 when it
    // cannot tell, hence the floor of 1.
    if (!number(c, "seed", 1, &seed) || !number(c, "days", 100, &count) ||
        !number(c, "jobs", std::max(1u, std::thread::hardware_concurrency() / 2), &jobs) || jobs < 1 || jobs > 64) {
      return usage("soak takes --days N [--seed S] [--jobs J (1 to 64)]");
    }
    return runDays(programs, out, seed, count, static_cast<int>(jobs), static_cast<double>(shrinkSeconds), true);
  }
  if (command == "shrink") {
    if (c.words.size() != 1 || !fs::is_directory(c.words[0])) return usage("shrink takes a failure's folder");
    fs::path folder = fs::absolute(c.words[0]);
    return shrinkFolder(programs, folder, out / "shrink", static_cast<double>(shrinkSeconds)) ? 0 : 1;
  }
  if (command == "replay") {
    if (c.words.size() != 1) return usage("replay takes a road file or a failure's folder");
    fs::path file = c.words[0];
    // Given a folder, the shrunk road is preferred, and the whole day is played only when there is
    // none. To replay the day regardless, name its day.txt.
    if (fs::is_directory(file)) file = fs::exists(file / "road.txt") ? file / "road.txt" : file / "day.txt";
    if (!fs::is_regular_file(file)) return usage(file.string() + ": no such road file");
    std::string error;
    auto road = parseRoad(readText(file), &error);
    if (!road) return usage(file.string() + ": " + error);
    DayOptions shots = dayOptions;
    shots.shots = true;
    shots.shotsFrom = road->lines.size() > 5 ? road->lines.size() - 4 : 1;
    fs::path dir = out / "replay";
    // Played once, with neither shrinking nor a failure folder; the transcript is printed whether
    // or not the road passes.
    Played p = playRoad(programs, dir, road->lines, road->settings, shots);
    std::fputs(join(p.transcript).c_str(), stdout);
    std::printf("screens of the last lines: %s\n", (dir / "screens").c_str());
    for (const auto& k : p.known) std::printf("known: %s\n", k.c_str());
    if (p.failure) {
      std::printf("check %d: %s\n%s\nafter line %zu\n", p.failure->check, p.failure->what.c_str(), p.failure->detail.c_str(),
                  p.failure->line);
      return 1;
    }
    std::printf("passed: %zu lines, %zu checks\n", p.steps, p.checks);
    return 0;
  }
  return usage("unknown command " + command);
}
