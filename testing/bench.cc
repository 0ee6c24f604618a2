#include "testing/bench.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace bench {

int run_count(int runs) {
  if (const char* text = std::getenv("KANATUNE_BENCH_RUNS")) {
    const int n = std::atoi(text);
    if (n >= 1) return n;
  }
  return runs;
}

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

Spread spread_of(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {median, samples.front(), samples.back()};
}

void fail(const std::string& message) {
  std::fprintf(stderr, "benchmark failed: %s\n", message.c_str());
  std::exit(1);
}

CommandRun run_measured(const std::vector<std::string>& argv, const std::string& out_path,
                        int expected_status) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const char* out = out_path.empty() ? "/dev/null" : out_path.c_str();
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const double start = now_seconds();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) fail("cannot run " + argv[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  const double seconds = now_seconds() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status)
    fail(argv[0] + std::string(" did not succeed"));
  return {seconds, usage.ru_maxrss};
}

void pin_to_cores(int cores) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &chosen);
    ++taken;
  }
  sched_setaffinity(0, sizeof chosen, &chosen);
}

double run_command(const std::vector<std::string>& argv) { return run_measured(argv).seconds; }

double run_commands(const std::vector<std::vector<std::string>>& commands) {
  double seconds = 0;
  for (const auto& argv : commands) seconds += run_command(argv);
  return seconds;
}

double copy_and_sync(const std::string& from, const std::string& to) {
  const double start = now_seconds();
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) fail("cannot copy " + from);
  static char buffer[128 * 1024];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, static_cast<size_t>(n)) != n) fail("cannot write " + to);
  }
  if (n < 0 || fsync(out) != 0) fail("cannot copy " + from);
  close(in);
  close(out);
  return now_seconds() - start;
}

ChildRun run_in_child(const std::function<double()>& work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) fail("pipe");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(pipe_fds[0]);
    const double seconds = work();
    const ssize_t n = write(pipe_fds[1], &seconds, sizeof seconds);
    _exit(n == sizeof seconds ? 0 : 1);
  }
  close(pipe_fds[1]);
  double seconds = -1;
  const ssize_t n = read(pipe_fds[0], &seconds, sizeof seconds);
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  if (n != sizeof seconds || seconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("a measured run failed");
  }
  return {seconds, usage.ru_maxrss};
}

std::vector<Spread> interleave(int runs, const std::vector<std::function<double()>>& entries) {
  std::vector<std::vector<double>> samples(entries.size());
  for (int r = 0; r < runs; ++r) {
    for (size_t e = 0; e < entries.size(); ++e) samples[e].push_back(entries[e]());
  }
  std::vector<Spread> out;
  for (auto& s : samples) out.push_back(spread_of(std::move(s)));
  return out;
}

namespace {

// The median in the unit that suits it, and the minimum and maximum.
struct Formatted {
  char median[32];
  char range[64];
};

Formatted format_time(const Spread& s) {
  double scale = 1e3;
  const char* unit = "ms";
  if (s.median < 1e-3) {
    scale = 1e6;
    unit = "us";
  } else if (s.median >= 10) {
    scale = 1;
    unit = "s ";
  }
  Formatted f;
  std::snprintf(f.median, sizeof f.median, "%9.3f %s", s.median * scale, unit);
  std::snprintf(f.range, sizeof f.range, "(min %.3f, max %.3f)", s.min * scale, s.max * scale);
  return f;
}

}  // namespace

void print_title(const std::string& title) { std::printf("\n%s\n", title.c_str()); }

void print_figure(const std::string& what, const Spread& figure) {
  const Formatted f = format_time(figure);
  std::printf("  %-38s %s               %s\n", what.c_str(), f.median, f.range);
}

void print_floor(const std::string& what, const Spread& floor, const Spread& figure) {
  const Formatted f = format_time(floor);
  const double ratio = floor.median > 0 ? figure.median / floor.median : 0;
  std::printf("  %-38s %s  ratio %6.2f  %s\n", ("floor: " + what).c_str(), f.median, ratio, f.range);
}

void print_note(const std::string& text) { std::printf("  %s\n", text.c_str()); }

void print_goal(const std::string& what, double value, double limit) {
  std::printf("  goal: %-44s %6.2f <= %.2f  %s\n", what.c_str(), value, limit,
              value <= limit ? "met" : "NOT met");
}

double ratio(const Spread& figure, const Spread& floor) {
  return floor.median > 0 ? figure.median / floor.median : 0;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace bench
