// What the benchmarks share. A figure means little on a shared, noisy
// machine, so each is printed beside its floor, the same kind of work done
// by a plain tool in the same run, and as the ratio of the two. Every time
// is the median of several runs, shown with its minimum and maximum.
#ifndef KANATUNE_TESTING_BENCH_H_
#define KANATUNE_TESTING_BENCH_H_

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Runs per figure: KANATUNE_BENCH_RUNS when set (at least 1), else runs.
int run_count(int runs);

double now_seconds();

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};
Spread spread_of(std::vector<double> samples);

// Seconds from fork to the end of a command, its output to /dev/null.
// Ends the benchmark with a message when the command fails.
double run_command(const std::vector<std::string>& argv);

// The same, with the peak memory of the command's process (KiB), and its
// output to out_path when that is not empty; it must end with
// expected_status (diff and cmp say 1 for a difference).
struct CommandRun {
  double seconds = 0;
  long peak_kib = 0;
};
CommandRun run_measured(const std::vector<std::string>& argv, const std::string& out_path = {},
                        int expected_status = 0);

// Keeps this process and the commands it starts to at most cores of the
// processors it may use, so that the figures and their floors share them.
void pin_to_cores(int cores);

// Seconds of a chain of commands run one after the other, as a shell's &&.
double run_commands(const std::vector<std::vector<std::string>>& commands);

// Seconds to copy a file as cp does, in this process: read it, write it
// over the copy, wait for the device. Ends the benchmark on a failure.
double copy_and_sync(const std::string& from, const std::string& to);

// Runs work in a child process, so that each run starts from the same heap
// and its peak memory is its own: work returns the seconds it measured
// itself (negative for a failure, which ends the benchmark).
struct ChildRun {
  double seconds = 0;
  long peak_kib = 0;
};
ChildRun run_in_child(const std::function<double()>& work);

// Takes the samples of every entry in turn, runs times, so that a slow
// spell of the machine falls on all of them alike.
std::vector<Spread> interleave(int runs, const std::vector<std::function<double()>>& entries);

void print_title(const std::string& title);
// "  what   median (min .., max ..)" in the unit that suits it.
void print_figure(const std::string& what, const Spread& figure);
// The same for a floor, with the figure's ratio to it.
void print_floor(const std::string& what, const Spread& floor, const Spread& figure);
void print_note(const std::string& text);
// "goal: what  value <= limit  met" (or "NOT met").
void print_goal(const std::string& what, double value, double limit);
double ratio(const Spread& figure, const Spread& floor);

double mib(double bytes);

// Ends the benchmark with a message.
[[noreturn]] void fail(const std::string& message);

}  // namespace bench

#endif  // KANATUNE_TESTING_BENCH_H_
