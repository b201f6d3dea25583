// The extended sine and cosine against the C library's, over the argument
// sizes a run produces (load and temperature phases up to about 1e8); and
// the double sine with a bound that a temperature sensor's reading is
// decided by, one after another and many side by side.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/numeric/numeric.h"
#include "core/numeric/bounded_sine.h"

namespace {

template <auto F>
void run(benchmark::State& s) {
  const long double limit = static_cast<long double>(s.range(0));
  long double x = 0.1L;
  const long double stride = limit / 997.3L;
  for (auto _ : s) {
    benchmark::DoNotOptimize(F(x));
    x += stride;
    if (x > limit) x -= limit;
  }
}

long double ourSin(long double x) {
  return numeric::sin(x).value();
}
long double ourCos(long double x) {
  return numeric::cos(x).value();
}
long double libSin(long double x) {
  return ::sinl(x);
}
long double libCos(long double x) {
  return ::cosl(x);
}

BENCHMARK(run<ourSin>)->Name("sin")->Arg(1)->Arg(100000)->Arg(100000000);
BENCHMARK(run<libSin>)->Name("sinl")->Arg(1)->Arg(100000)->Arg(100000000);
BENCHMARK(run<ourCos>)->Name("cos")->Arg(100000);
BENCHMARK(run<libCos>)->Name("cosl")->Arg(100000);

double doubleSin(long double x) {
  return std::sin(static_cast<double>(x));
}
double boundedSin(long double x) {
  return numeric::bounded_sine::sineOf(x).value;
}

BENCHMARK(run<doubleSin>)->Name("sin_double_libm")->Arg(100000);
BENCHMARK(run<boundedSin>)->Name("sin_double_bounded")->Arg(100000);

// 64 phases at a time, independent of each other, as a group of steps'
// sensor readings are formed.
void boundedSinBatch(benchmark::State& s) {
  long double phases[64];
  for (int k = 0; k < 64; ++k) phases[k] = 0.1L + k * 1567.3L;
  double values[64];
  for (auto _ : s) {
    for (int k = 0; k < 64; ++k) values[k] = numeric::bounded_sine::sineOf(phases[k]).value;
    benchmark::DoNotOptimize(values);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations() * 64);
}
BENCHMARK(boundedSinBatch)->Name("sin_double_bounded_batch64");

// The same 64 phases two at a time, side by side in pairs of doubles.
void boundedSinPairs(benchmark::State& s) {
  long double phases[64];
  for (int k = 0; k < 64; ++k) phases[k] = 0.1L + k * 1567.3L;
  double values[64];
  for (auto _ : s) {
    for (int k = 0; k < 64; k += 2) {
      numeric::bounded_sine::Estimate a, b;
      numeric::bounded_sine::sinesOf(phases[k], phases[k + 1], a, b);
      values[k] = a.value;
      values[k + 1] = b.value;
    }
    benchmark::DoNotOptimize(values);
    benchmark::ClobberMemory();
  }
  s.SetItemsProcessed(s.iterations() * 64);
}
BENCHMARK(boundedSinPairs)->Name("sin_double_bounded_pairs_batch64");

}  // namespace
