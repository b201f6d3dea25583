// The conversation between the program and a plugin's child process (the
// gauge runner): framed messages on two pipes, written and read by the same
// build on both sides. Every frame is a 4-byte type and a 4-byte payload
// length (host byte order), then the payload. The reader of the runner's
// replies trusts nothing: a reply of an unknown type, of a length beyond
// kMaxPayload, or whose payload does not hold what its type promises is a
// ProtocolError, never a read beyond what arrived.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/numeric/numeric.h"

namespace gauges::wire {

// A frame that cannot be part of the conversation.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Type : std::uint32_t {
  // Program → runner.
  Create = 0x47430001,   // the config; answered by Created or Refused
  Samples = 0x47430002,  // a batch of stretches; answered by Estimates
  Finish = 0x47430003,   // destroy the gauge and exit; no answer
  // Runner → program.
  Loaded = 0x47438001,   // the plugin's name and version, after the ABI checks
  Refused = 0x47438002,  // a reason: the plugin or its create refused
  Created = 0x47438003,
  Estimates = 0x47438004,
};

// The page the program shares with the runner, in 8-byte words: the index
// + 1 of the sample under way (0 before the first), and 1 once an
// allocation was refused beyond the memory limit (see runner_memory.h).
inline constexpr std::size_t kProgressWord = 0;
inline constexpr std::size_t kMemoryLimitReachedWord = 1;

// A batch's frames stay well below this; a longer one is garbage.
inline constexpr std::uint32_t kMaxPayload = 16u << 20;

// A stretch of sub-samples of one step that measure the same: the same
// current, code and temperature at consecutive sub-samples. A steady load
// travels as one stretch a step instead of ten samples. The times are
// formed on the receiving side as the run forms them, from the step's start
// and length in extended precision, so they arrive with the same bits.
struct Stretch {
  long double stepStart;     // s
  long double dt;            // s: the step; a sub-sample spans dt/10
  std::uint64_t firstIndex;  // the plugin's index of the first sub-sample
  double currentCA;
  double temperatureC;
  std::int32_t adcCode;
  std::uint16_t firstSub;  // 1 … 10: the first sub-sample's place in the step
  std::uint16_t count;     // sub-samples in the stretch
};
static_assert(sizeof(Stretch) == 64);

// The time of sub-sample `index` of a stretch (firstIndex <= index <
// firstIndex + count): the end of tenth (firstSub + index − firstIndex) of
// the step, as the run forms it.
inline double stretchTime(const Stretch& s, std::uint64_t index) {
  const auto sub = static_cast<long double>(s.firstSub + (index - s.firstIndex));
  return static_cast<double>(s.stepStart + (sub * s.dt) / 10);
}
// The time between two sub-samples.
inline double stretchPeriod(const Stretch& s) {
  return static_cast<double>(s.dt / 10);
}

namespace detail {

// The tests below read the extended value's bytes (the significand,
// then the sign and exponent) instead of loading it whole into the x87
// unit: a stretch is read just after it was written, and a whole load of
// ten bytes written a moment ago waits until the write has left for the
// cache, where two loads of eight and two bytes are served at once.
inline std::uint64_t significandOf(const long double& x) {
  std::uint64_t significand;
  std::memcpy(&significand, &x, sizeof significand);
  return significand;
}
inline std::uint16_t signAndExponentOf(const long double& x) {
  std::uint16_t signAndExponent;
  std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&x) + 8, sizeof signAndExponent);
  return signAndExponent;
}

inline constexpr long double kOneSecond = 1;

// Whether x is +0 or a whole number from 1 to 2^52 − 1, and which. A
// normal extended value is significand · 2^(exponent − 16383 − 63), its
// leading bit explicit.
inline bool wholeSecondBelow2To52(const long double& x, std::uint64_t& second) {
  const std::uint64_t significand = significandOf(x);
  const unsigned signAndExponent = signAndExponentOf(x);
  if (significand == 0) {
    second = 0;
    return signAndExponent == 0;
  }
  // A negative x, its sign bit set, lands far beyond 51.
  const int exponent = static_cast<int>(signAndExponent) - 16383;
  if (exponent < 0 || exponent > 51 || !(significand >> 63)) return false;
  const int fractionBits = 63 - exponent;
  if ((significand & ((std::uint64_t{1} << fractionBits) - 1)) != 0) return false;
  second = significand >> fractionBits;
  return true;
}

}  // namespace detail

// The times of a stretch's sub-samples with the bits stretchTime gives them.
// A run's steps last one second and start at whole seconds; there the time
// of sub-sample i of the step at second N is N plus a fraction that depends
// only on i and on N's binary order of magnitude (see the .cc), taken from
// a table instead of formed in extended. Other steps are formed in full.
class StretchTimes {
 public:
  static constexpr unsigned kSubSamples = 10;  // a step's sub-samples
  static constexpr int kRows = 53;             // second 0, then 2^0 … 2^51

  StretchTimes();
  // Writes the times of the stretch's sub-samples (those within its step,
  // at most kSubSamples) to `times`; returns how many. Inline: it is called
  // for every stretch.
  unsigned form(const Stretch& s, double* times) {
    const Span span = spanOf(s);
    double start = 0;
    if (const double* fraction = fractionsFrom(s, span, start)) {
      for (unsigned j = 0; j < span.count; ++j) times[j] = start + fraction[j];
      return span.count;
    }
    return formInFull(s, span, times);
  }

  // The stretch's sub-samples within its step: a stretch lies within one.
  struct Span {
    unsigned first;  // the first's place in the step, 1 … 10
    unsigned count;
  };
  static Span spanOf(const Stretch& s) {
    const unsigned first = std::min<unsigned>(s.firstSub, kSubSamples + 1);
    return {first, std::min<unsigned>(s.count, kSubSamples + 1 - first)};
  }
  // For a one-second step at a whole second: that second as a double, and
  // the fractions to add to it from the span's first sub-sample on (the
  // time of the span's sub-sample j is start + fraction[j]); null for any
  // other step, whose times form gives in full.
  const double* fractionsFrom(const Stretch& s, const Span& span, double& start) const {
    std::uint64_t second = 0;
    if (!numeric::sameValue(s.dt, detail::kOneSecond) ||
        !detail::wholeSecondBelow2To52(s.stepStart, second))
      return nullptr;
    start = static_cast<double>(second);
    return fractions_[std::bit_width(second)] + span.first;
  }

  // The span's times formed in extended, as stretchTime forms them.
  unsigned formInFull(const Stretch& s, const Span& span, double* times);

 private:
  const double (*fractions_)[kSubSamples + 1];
  // (i·dt)/10 for sub-sample i of a step of length offsetsDt_.
  long double offsets_[kSubSamples + 1] = {};
  long double offsetsDt_ = 0;
  bool offsetsValid_ = false;
};

struct Config {
  double fullChargeCAs = 0;
  double capacityAh = 0;
  double samplePeriodS = 0;
  std::uint32_t adcEnabled = 0;
  std::uint32_t adcBits = 0;
  double adcLsbCA = 0;
  std::string params;
  // 1: hand samples over by the plugin's sample_batch where it gives one;
  // 0: by sample alone.
  std::uint32_t sampleBatches = 1;
};

// How a batch went in the runner.
enum class BatchStatus : std::uint32_t {
  Ok = 0,
  SampleFailed = 1,     // sample() returned non-zero at failedIndex
  InvalidEstimate = 2,  // the estimate after failedIndex is NaN or negative
};

struct Loaded {
  std::string name;
  std::string version;
};
struct Refused {
  std::string reason;
};
struct Created {};
struct Estimates {
  std::uint64_t processed = 0;  // samples of the batch taken
  BatchStatus status = BatchStatus::Ok;
  std::uint64_t failedIndex = 0;
  std::int32_t returned = 0;  // sample()'s value where it failed
  double remainingCAs = 0;    // the last estimate (or the invalid one)
  std::uint32_t flags = 0;
};
using Reply = std::variant<Loaded, Refused, Created, Estimates>;

// Frames, whole.
std::string frame(Type type, std::string_view payload);
std::string createFrame(const Config& config);
std::string samplesFrame(const Stretch* stretches, std::size_t count);
std::string loadedFrame(const Loaded& loaded);
std::string refusedFrame(const Refused& refused);
std::string estimatesFrame(const Estimates& estimates);

// Payloads, read back. Throw ProtocolError.
Config readConfig(std::string_view payload);
std::vector<Stretch> readStretches(std::string_view payload);

// Takes the runner's bytes as they arrive, in pieces of any size, and
// gives whole replies. Throws ProtocolError at the first byte that cannot
// be one; after that it is of no further use.
class ReplyReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  std::optional<Reply> next();
  // Bytes received but not yet a whole reply.
  std::size_t pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// Splits frames of either direction: the type and payload of the first
// whole frame at the front of `buffer`, removed from it; none while it is
// incomplete. Throws ProtocolError for a length beyond kMaxPayload.
std::optional<std::pair<Type, std::string>> takeFrame(std::string& buffer);

}  // namespace gauges::wire
