#include "gauges/wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace gauges::wire {

namespace {

template <typename T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Reads a payload front to back; running past its end is a ProtocolError.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T get() {
    T value;
    need(sizeof value);
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string text() {
    const auto size = get<std::uint32_t>();
    need(size);
    std::string value(bytes_.substr(at_, size));
    at_ += size;
    return value;
  }
  void end() const {
    if (at_ != bytes_.size()) throw ProtocolError("a reply longer than its kind");
  }

 private:
  void need(std::size_t n) const {
    if (bytes_.size() - at_ < n) throw ProtocolError("a reply shorter than its kind");
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The fractions of second of a one-second step's sub-samples: row 0 for
// the step at second 0, row E + 1 for a step at a second N with
// 2^E <= N < 2^(E+1), E < 52. Within a row the time of sub-sample i is
// N + fraction: N + i/10 is rounded to extended and then to double at
// places below the units (2^(E−63) and 2^(E−52)), where only the bits of
// i/10 lie, and either tie would be decided by such a bit too; so the
// rounded sum is N plus a rounded fraction that is the same for every N of
// the row, and that sum is exact in double (it has at most 53 bits from
// 2^E down). The row is formed from N = 2^E, the way stretchTime forms a
// time, and the subtraction of 2^E is exact.
struct WholeSecondFractions {
  double row[StretchTimes::kRows][StretchTimes::kSubSamples + 1] = {};
  WholeSecondFractions() {
    for (int r = 0; r < StretchTimes::kRows; ++r) {
      const long double start = r == 0 ? 0 : std::ldexp(1.0L, r - 1);
      for (unsigned i = 1; i <= StretchTimes::kSubSamples; ++i) {
        const long double time = start + (static_cast<long double>(i) * 1.0L) / 10;
        row[r][i] = static_cast<double>(time) - static_cast<double>(start);
      }
    }
  }
};

const WholeSecondFractions& wholeSecondFractions() {
  static const WholeSecondFractions fractions;
  return fractions;
}

}  // namespace

StretchTimes::StretchTimes() : fractions_(wholeSecondFractions().row) {}

unsigned StretchTimes::formInFull(const Stretch& s, const Span& span, double* times) {
  if (!offsetsValid_ || !(s.dt == offsetsDt_)) {
    // The sub-samples' offsets in the step, (i·dt)/10, as stretchTime
    // forms them: the same for every step of the same length.
    for (unsigned i = 1; i <= kSubSamples; ++i)
      offsets_[i] = (static_cast<long double>(i) * s.dt) / 10;
    offsetsDt_ = s.dt;
    offsetsValid_ = true;
  }
  const long double stepStart = s.stepStart;
  for (unsigned j = 0; j < span.count; ++j)
    times[j] = static_cast<double>(stepStart + offsets_[span.first + j]);
  return span.count;
}

std::string frame(Type type, std::string_view payload) {
  std::string out;
  out.reserve(8 + payload.size());
  put(out, static_cast<std::uint32_t>(type));
  put(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

std::string createFrame(const Config& c) {
  std::string p;
  put(p, c.fullChargeCAs);
  put(p, c.capacityAh);
  put(p, c.samplePeriodS);
  put(p, c.adcEnabled);
  put(p, c.adcBits);
  put(p, c.adcLsbCA);
  putText(p, c.params);
  put(p, c.sampleBatches);
  return frame(Type::Create, p);
}

std::string samplesFrame(const Stretch* stretches, std::size_t count) {
  return frame(Type::Samples,
               std::string_view(reinterpret_cast<const char*>(stretches), count * sizeof(Stretch)));
}

std::string loadedFrame(const Loaded& loaded) {
  std::string p;
  putText(p, loaded.name);
  putText(p, loaded.version);
  return frame(Type::Loaded, p);
}

std::string refusedFrame(const Refused& refused) {
  std::string p;
  putText(p, refused.reason);
  return frame(Type::Refused, p);
}

std::string estimatesFrame(const Estimates& e) {
  std::string p;
  put(p, e.processed);
  put(p, static_cast<std::uint32_t>(e.status));
  put(p, e.failedIndex);
  put(p, e.returned);
  put(p, e.remainingCAs);
  put(p, e.flags);
  return frame(Type::Estimates, p);
}

Config readConfig(std::string_view payload) {
  Cursor in(payload);
  Config c;
  c.fullChargeCAs = in.get<double>();
  c.capacityAh = in.get<double>();
  c.samplePeriodS = in.get<double>();
  c.adcEnabled = in.get<std::uint32_t>();
  c.adcBits = in.get<std::uint32_t>();
  c.adcLsbCA = in.get<double>();
  c.params = in.text();
  c.sampleBatches = in.get<std::uint32_t>();
  in.end();
  return c;
}

std::vector<Stretch> readStretches(std::string_view payload) {
  if (payload.size() % sizeof(Stretch) != 0) throw ProtocolError("a batch of broken samples");
  std::vector<Stretch> stretches(payload.size() / sizeof(Stretch));
  if (!stretches.empty()) std::memcpy(stretches.data(), payload.data(), payload.size());
  for (const Stretch& s : stretches)
    if (s.count == 0 || s.firstSub < 1 || s.firstSub + s.count > 11)
      throw ProtocolError("a stretch outside its step");
  return stretches;
}

std::optional<std::pair<Type, std::string>> takeFrame(std::string& buffer) {
  if (buffer.size() < 8) return std::nullopt;
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  std::memcpy(&type, buffer.data(), 4);
  std::memcpy(&size, buffer.data() + 4, 4);
  if (size > kMaxPayload) throw ProtocolError("a frame of " + std::to_string(size) + " bytes");
  if (buffer.size() - 8 < size) return std::nullopt;
  std::pair<Type, std::string> result{static_cast<Type>(type), buffer.substr(8, size)};
  buffer.erase(0, 8 + std::size_t{size});
  return result;
}

std::optional<Reply> ReplyReader::next() {
  std::optional<std::pair<Type, std::string>> f = takeFrame(buffer_);
  if (!f) return std::nullopt;
  Cursor in(f->second);
  switch (f->first) {
    case Type::Loaded: {
      Loaded loaded;
      loaded.name = in.text();
      loaded.version = in.text();
      in.end();
      return loaded;
    }
    case Type::Refused: {
      Refused refused{in.text()};
      in.end();
      return refused;
    }
    case Type::Created:
      in.end();
      return Created{};
    case Type::Estimates: {
      Estimates e;
      e.processed = in.get<std::uint64_t>();
      const auto status = in.get<std::uint32_t>();
      if (status > static_cast<std::uint32_t>(BatchStatus::InvalidEstimate))
        throw ProtocolError("a batch status of " + std::to_string(status));
      e.status = static_cast<BatchStatus>(status);
      e.failedIndex = in.get<std::uint64_t>();
      e.returned = in.get<std::int32_t>();
      e.remainingCAs = in.get<double>();
      e.flags = in.get<std::uint32_t>();
      in.end();
      return e;
    }
    default:
      throw ProtocolError("a reply of unknown kind " +
                          std::to_string(static_cast<std::uint32_t>(f->first)));
  }
}

}  // namespace gauges::wire
