#include "core/numeric.h"

namespace numeric {

const char* faultMessage(FpFault fault) {
  switch (fault) {
    case FpFault::DivisionByZero:
      return "Floating point division by zero";
    case FpFault::InvalidOperation:
      return "Invalid floating point operation";
    case FpFault::Overflow:
      return "Floating point overflow";
  }
  return "Invalid floating point operation";
}

void raise(FpFault fault) { throw FloatingPointError(fault); }

Ext exp(Ext x) { return Ext(checkedResult(::expl(x.value()))); }

Ext ln(Ext x) {
  if (x == 0) raise(FpFault::DivisionByZero);
  if (x < 0) raise(FpFault::InvalidOperation);
  return Ext(::logl(x.value()));
}

namespace {
constexpr long double kTwoTo63 = 0x1p63L;
}

Ext sin(Ext x) {
  if (!(std::fabs(x.value()) < kTwoTo63)) return Ext(0);
  return Ext(::sinl(x.value()));
}

Ext cos(Ext x) {
  if (!(std::fabs(x.value()) < kTwoTo63)) return Ext(0);
  return Ext(::cosl(x.value()));
}

single toSingle(Ext x) {
  // Values at or beyond the midpoint between the largest single and 2^128
  // round to infinity.
  constexpr long double kLimit = 0x1p128L - 0x1p103L;
  if (!(std::fabs(x.value()) < kLimit)) raise(FpFault::Overflow);
  return static_cast<single>(x.value());
}

double toDouble(Ext x) {
  constexpr long double kLimit = 0x1p1024L - 0x1p970L;
  if (!(std::fabs(x.value()) < kLimit)) raise(FpFault::Overflow);
  return static_cast<double>(x.value());
}

std::int64_t truncToInt64(Ext x) {
  if (!(x.value() >= -0x1p63L && x.value() < 0x1p63L)) raise(FpFault::InvalidOperation);
  return static_cast<std::int64_t>(x.value());
}

}  // namespace numeric
