// Number text of the figures a run's trace writes five times per graph
// point: the fast 15-digit conversion, the exact one it falls back on, and
// the C library's 15-digit printing that the trace used before.
#include <benchmark/benchmark.h>
#include <locale.h>

#include <cstdio>
#include <random>
#include <vector>

#include "core/text/decimal_digits.h"
#include "core/text/numtext.h"

namespace {

// Times, temperatures, currents and charges in extended, and the gauge's
// charges as singles: the magnitudes of a trace row.
std::vector<long double> traceLikeValues() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<long double> values;
  for (int i = 0; i < 4096; ++i) {
    const long double u = static_cast<long double>(unit(random));
    switch (i % 5) {
      case 0:
        values.push_back(600.0L * (i + 1));
        break;  // s
      case 1:
        values.push_back(40 + 10 * u / 3);
        break;  // °C
      case 2:
        values.push_back(0.0001L + u / 7000);
        break;  // CA
      case 3:
        values.push_back(3600 * u / 3);
        break;  // CA·s
      case 4:
        values.push_back(static_cast<float>(3600 * u / 3));
        break;  // CA·s, single
    }
  }
  return values;
}

void BM_NumberText(benchmark::State& state) {
  const std::vector<long double> values = traceLikeValues();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::numtext::numberText(values[i]));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_NumberText);

void BM_FastDecimalDigits(benchmark::State& state) {
  const std::vector<long double> values = traceLikeValues();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::numtext::decimalDigits(values[i]));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_FastDecimalDigits);

void BM_ExactDecimalDigits(benchmark::State& state) {
  const std::vector<long double> values = traceLikeValues();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::numtext::exactDecimalDigits(values[i]));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_ExactDecimalDigits);

// The earlier way: the C library's correctly rounded 15 digits (which round
// a tie to even), under the "C" locale.
void BM_PrintfFifteenDigits(benchmark::State& state) {
  const std::vector<long double> values = traceLikeValues();
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::size_t i = 0;
  char buffer[64];
  for (auto _ : state) {
    const locale_t previous = uselocale(c);
    std::snprintf(buffer, sizeof buffer, "%.14Le", values[i]);
    uselocale(previous);
    benchmark::DoNotOptimize(buffer);
    i = (i + 1) % values.size();
  }
  freelocale(c);
}
BENCHMARK(BM_PrintfFifteenDigits);

}  // namespace
