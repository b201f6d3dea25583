// The extended sine and cosine against the C library's, over the argument
// sizes a run produces (load and temperature phases up to about 1e8).
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/numeric/numeric.h"

namespace {

template <long double (*F)(long double)>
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

}  // namespace
