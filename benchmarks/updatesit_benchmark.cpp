// SPDX-License-Identifier: Apache-2.0
// updateSit over 1,000 to 100,000 selected situations, through a fake host
// that answers at once, with tracing off. About one situation in ten names
// the identifier; the others are selected by the query's pattern only. Each
// SITINFO is 60 to 127 characters long. The figure to watch is the time per
// situation row, which must stay flat as the rows grow.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

std::vector<std::string> situationRows(int count) {
  std::vector<std::string> values;
  values.reserve(2 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    values.push_back("Situation_" + std::to_string(i));
    const std::size_t length = 60 + static_cast<std::size_t>(i) * 37 % 68;  // 60 to 127
    std::string sitinfo = "COUNT=3;ATOM=ORIGINNODE;";
    sitinfo += i % 10 == 0 ? "TDST=3,7,12;" : "TDST=17,70,27;";
    sitinfo += "SEV=Critical;";
    for (int k = 0; sitinfo.size() < length; ++k) {
      sitinfo += "P" + std::to_string(k) + "=v;";
    }
    sitinfo.resize(length);
    values.push_back(sitinfo);
  }
  return values;
}

void updateSitRows(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  const auto answer =
      std::make_shared<const fakehost::Answer>(fakehost::rows(situationRows(rows), 2));
  int context = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fakehost::reset();  // tracing off, no answers queued
    fakehost::queueAnswer(answer);
    state.ResumeTiming();
    const int result = updateSit(&context, "7");
    state.PauseTiming();
    // Every tenth row names 7: one UPDATE each, the first for the first row.
    const std::vector<fakehost::Request> &requests = fakehost::requests();
    const bool right =
        result == 0 && requests.size() == 1 + static_cast<std::size_t>(rows) / 10 &&
        requests[1].statement.find("TDST=3,12;") != std::string::npos &&
        requests[1].statement.find("WHERE SITNAME ='Situation_0'") != std::string::npos;
    if (!right) {
      state.SkipWithError("updateSit did not rewrite exactly the rows that name 7");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["per_row"] = benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["updates"] = static_cast<double>(fakehost::requests().size() - 1);
}

BENCHMARK(updateSitRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
