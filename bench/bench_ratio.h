// A console reporter that keeps each benchmark's time and prints measured/baseline ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gdbench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (measured, baseline) benchmark names whose ratio is printed at the end.
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  explicit RatioReporter(Pairs pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // Keyed by the function's name, without "/iterations:3" and the like. With repetitions the
    // mean stands for the benchmark; otherwise its single run does.
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
        means_[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration)
        times_[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, baseline] : pairs_) {
      double m = time(measured), b = time(baseline);
      if (m <= 0 || b <= 0) continue;
      std::printf("ratio %s / %s = %.3f\n", measured.c_str(), baseline.c_str(), m / b);
    }
  }

  // The benchmark's real time per iteration, or 0 when it did not run.
  double time(const std::string& name) const {
    if (auto it = means_.find(name); it != means_.end()) return it->second;
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  Pairs pairs_;
  std::map<std::string, double> times_, means_;
};

}  // namespace gdbench
