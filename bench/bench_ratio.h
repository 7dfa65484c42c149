// Ratios of a measured benchmark to its baseline, with the spread of the samples behind them:
// each benchmark runs as several repetitions, the two sides' repetitions interleaved, and each
// repetition is one sample.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gdbench {

// The median and the quartiles of a set of samples.
struct Spread {
  double median = 0, q1 = 0, q3 = 0;
  std::size_t n = 0;
};

// The value at fraction `f` of the sorted samples, between neighbours where it falls between.
inline double quantile(const std::vector<double>& sorted, double f) {
  const double at = f * static_cast<double>(sorted.size() - 1);
  const std::size_t i = static_cast<std::size_t>(at);
  if (i + 1 >= sorted.size()) return sorted.back();
  return sorted[i] + (sorted[i + 1] - sorted[i]) * (at - static_cast<double>(i));
}

inline Spread spread_of(std::vector<double> xs) {
  Spread s;
  s.n = xs.size();
  if (xs.empty()) return s;
  std::sort(xs.begin(), xs.end());
  s.q1 = quantile(xs, 0.25);
  s.median = quantile(xs, 0.5);
  s.q3 = quantile(xs, 0.75);
  return s;
}

// Prints the median of the ratios of the samples taken in the same turn (the i-th of each side)
// with their quartiles, and each side's median with its quartiles, e.g.
//   ratio serve / disk = 1.42 (quartiles 1.38-1.47, 30 samples; measured 7.1 ms 6.9-7.3, ...)
inline void print_ratio(const std::string& measured_name, const std::vector<double>& measured,
                        const std::string& baseline_name, const std::vector<double>& baseline,
                        const char* unit) {
  const Spread m = spread_of(measured), b = spread_of(baseline);
  if (m.n == 0 || b.n == 0 || b.median <= 0) {
    std::printf("ratio %s / %s: not measured\n", measured_name.c_str(), baseline_name.c_str());
    return;
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(measured.size(), baseline.size()); ++i)
    if (baseline[i] > 0) ratios.push_back(measured[i] / baseline[i]);
  const Spread r = spread_of(ratios);
  std::printf(
      "ratio %s / %s = %.3f (quartiles %.3f-%.3f, %zu samples; measured %.3g %s %.3g-%.3g, "
      "baseline %.3g %s %.3g-%.3g)\n",
      measured_name.c_str(), baseline_name.c_str(), r.median, r.q1, r.q3, r.n, m.median, unit, m.q1,
      m.q3, b.median, unit, b.q1, b.q3);
}

// A console reporter that keeps every repetition's time and prints measured/baseline ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (measured, baseline) benchmark names whose ratio is printed at the end.
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Without colours: the report is read in logs.
  explicit RatioReporter(Pairs pairs) : ConsoleReporter(OO_Tabular), pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by the function's name, without "/iterations:3" and the like; one sample per
    // repetition, in the order they ran.
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      auto& s = samples_[run.run_name.function_name];
      s.unit = benchmark::GetTimeUnitString(run.time_unit);
      s.times.push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, baseline] : pairs_) {
      const auto& m = samples_[measured];
      print_ratio(measured, m.times, baseline, samples_[baseline].times, m.unit.c_str());
    }
  }

 private:
  struct Samples {
    std::vector<double> times;
    std::string unit;
  };
  Pairs pairs_;
  std::map<std::string, Samples> samples_;
};

// Runs the registered benchmarks and prints the ratios. Unless the command line says
// otherwise, every benchmark runs `repetitions` times, the benchmarks' repetitions
// interleaved in random order so that a slow moment of the machine falls on both sides.
inline int run_with_ratios(int argc, char** argv, RatioReporter::Pairs pairs,
                           int repetitions = 30) {
  std::vector<std::string> extra = {"--benchmark_repetitions=" + std::to_string(repetitions),
                                    "--benchmark_enable_random_interleaving=true"};
  std::vector<char*> args(argv, argv + argc);
  for (auto& e : extra) {
    const std::string flag = e.substr(0, e.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]).rfind(flag, 0) == 0) given = true;
    if (!given) args.push_back(e.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace gdbench
