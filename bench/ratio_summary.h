// The repetitions and closing summary of the benchmark programs whose
// figures are per-case ratio counters: each case runs repeated, in a random
// order among the others, and after the table one line per counter gives
// the minimum, median and maximum over the cases of each case's median.
//
// SummaryReporter is the console table that keeps the counters. Not
// thread-safe: the benchmark library calls it from the main thread only.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pingpong.h"

namespace ovra_bench {

// A counter that the summary covers, the words its line opens with (what
// it is and which way is better), and which cases it covers (by their
// arguments, "w:1920/h:1080/..."; null: every case).
struct SummaryFigure {
  const char* counter;
  const char* what;
  bool (*covers)(const std::string& args) = nullptr;
};

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  explicit SummaryReporter(std::vector<SummaryFigure> figures)
      : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {
    for (const SummaryFigure& figure : figures) figures_.push_back({figure, {}, {}});
  }

  // Keeps each case's counters by the case's arguments: the median over its
  // repetitions that the benchmark library reports, or with a single
  // repetition (or the repetitions themselves displayed) the median of the
  // repetitions' values. Runs that stopped with an error are not kept.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      for (Kept& kept : figures_) {
        auto counter = run.counters.find(kept.figure.counter);
        if (counter == run.counters.end()) continue;
        if (kept.figure.covers != nullptr && !kept.figure.covers(run.run_name.args)) continue;
        if (run.run_type == Run::RT_Iteration) kept.repetitions[run.run_name.args].push_back(counter->second.value);
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
          kept.medians[run.run_name.args] = counter->second.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One line per counter that ran: "<what> over N cases: min V (case),
  // median V, max V (case)".
  void PrintSummary() const {
    for (const Kept& kept : figures_) {
      std::vector<std::pair<double, std::string>> cases;
      for (const auto& entry : Values(kept)) cases.emplace_back(entry.second, entry.first);
      if (cases.empty()) continue;
      std::sort(cases.begin(), cases.end());
      const auto& median = cases[(cases.size() - 1) / 2];
      std::printf("%s over %zu cases: min %.2f (%s), median %.2f, max %.2f (%s)\n", kept.figure.what, cases.size(),
                  cases.front().first, cases.front().second.c_str(), median.first, cases.back().first,
                  cases.back().second.c_str());
    }
  }

  // The figure of `counter` for the case of arguments `args`, from the first
  // figure of that counter that covers the case; false when the case did not
  // run, has no such counter or is not one any such figure covers.
  bool Value(const char* counter, const std::string& args, double& value) const {
    for (const Kept& kept : figures_) {
      if (std::strcmp(kept.figure.counter, counter) != 0) continue;
      const std::map<std::string, double> values = Values(kept);
      auto it = values.find(args);
      if (it == values.end()) continue;
      value = it->second;
      return true;
    }
    return false;
  }

 private:
  struct Kept {
    SummaryFigure figure;
    std::map<std::string, std::vector<double>> repetitions;
    std::map<std::string, double> medians;
  };
  static std::map<std::string, double> Values(const Kept& kept) {
    std::map<std::string, double> values = kept.medians;
    for (const auto& entry : kept.repetitions) {
      std::vector<double> each = entry.second;
      values.emplace(entry.first, Quantile(each, 0.5));
    }
    return values;
  }
  std::vector<Kept> figures_;
};

// The command line with, unless it already names them, `repetitions`
// repetitions of each case in a random order over the whole run (so that
// each case's median takes in the loads of the machine over the run rather
// than those of one moment) and only their aggregates in the table. The
// returned arguments point into `argv` and into storage that lives as long
// as the program; the last is null.
inline std::vector<char*> WithRepetitions(int argc, char** argv, int repetitions) {
  static std::string repeat;
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_display_aggregates_only=true";
  repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
  const auto given = [argc, argv](const char* flag) {
    for (int i = 1; i < argc; ++i) {
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    }
    return false;
  };
  std::vector<char*> args(argv, argv + argc);
  if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, &repeat[0]);
  if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleaving);
  if (!given("--benchmark_display_aggregates_only")) args.insert(args.begin() + 1, aggregates);
  args.push_back(nullptr);
  return args;
}

// Runs the benchmarks of the command line (with WithRepetitions) through a
// SummaryReporter of `figures`, then prints the summary lines and calls
// `after` with the reporter; 1 for an unrecognised argument, else 0.
template <typename After>
int RunWithSummary(int argc, char** argv, int repetitions, std::vector<SummaryFigure> figures, After&& after) {
  std::vector<char*> args = WithRepetitions(argc, argv, repetitions);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  SummaryReporter reporter(std::move(figures));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  after(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace ovra_bench
