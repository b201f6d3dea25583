// The fast paths of the stimulus generators against the full evaluation:
// the same bits, signed zeros included, and the same errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/model/run_caches.h"
#include "core/model/stimulus.h"
#include "core/numeric/numeric.h"
#include "support/row_name.h"
#include "support/test_host.h"

namespace {

bool sameBits(long double a, long double b) {
  return std::memcmp(&a, &b, 10) == 0;
}

// The result, or the error's message.
struct Outcome {
  long double value = 0;
  std::optional<std::string> error;
  bool operator==(const Outcome& o) const {
    return error == o.error && (error || sameBits(value, o.value));
  }
};

using Generator = std::function<long double(model::stimulus::BuiltInGenerators&)>;

// One evaluation on generators that have just evaluated the same time (so
// that the fast generators' phase memo is in play).
Outcome evaluate(model::engine::State& state, const Generator& f,
                 model::stimulus::Evaluation evaluation) {
  model::stimulus::BuiltInGenerators generators(state, evaluation);
  Outcome outcome;
  const std::uint32_t seed = state.randSeed;
  try {
    f(generators);
    state.randSeed = seed;
    outcome.value = f(generators);
  } catch (const numeric::FloatingPointError& e) {
    outcome.error = e.what();
  }
  // Compare both on the same random draw; the fast one moves on.
  if (evaluation == model::stimulus::Evaluation::Full) state.randSeed = seed;
  return outcome;
}

struct Settings {
  const char* name;
  long double loadFreq, loadMag, loadDCbias, tempMag, tempDC;
};

using testing_support::rowName;

const Settings kSettings[] = {
    {"defaults", 0.01L, 0, 0.00001L, 10, 50},
    {"no load sine, no temperature sine", 0.01L, 0, 0.003L, 0, 25},
    {"negative zero bias", 0.01L, 0, -0.0L, 0, -0.0L},
    {"zero bias", 0.01L, 0, 0, 0, 0},
    {"negative bias", 0.01L, 0, -0.002L, 0, -5},
    {"sine load", 1 / 600.0L, 0.005L, 0.003L, 10, 50},
    {"phase overflows", 1e4930L, 0, 0.001L, 0, 20},
};

class GeneratorRows : public testing::TestWithParam<std::tuple<Settings, bool>> {};

TEST_P(GeneratorRows, GiveTheFullEvaluationsBits) {
  const auto& [c, schmitt] = GetParam();
  model::engine::Model model;
  model::engine::State& state = model.state;
  state.loadFreq = c.loadFreq;
  state.loadMag = c.loadMag;
  state.loadDCbias = c.loadDCbias;
  state.tempFreq = 1 / 300.0L;
  state.tempMag = c.tempMag;
  state.tempDC = c.tempDC;
  state.schmitt = schmitt;
  state.schmittTh = 0.00099L;
  for (long double t : {0.0L, 0.3L, 17.0L, 1234.5L, 7.07e6L}) {
    const auto same = [&](const Generator& f) {
      const Outcome full = evaluate(state, f, model::stimulus::Evaluation::Full);
      EXPECT_TRUE(evaluate(state, f, model::stimulus::Evaluation::Fast) == full)
          << static_cast<double>(t);
    };
    same([t](auto& g) { return g.loadLevel(t); });
    same([t](auto& g) { return g.loadCurrent(t); });
    same([t](auto& g) { return g.stepCharge(t, 1); });
    same([t](auto& g) { return g.temperature(t, g.drawTemperature()); });
    state.randomTempFreq = !state.randomTempFreq;
    same([t](auto& g) { return g.temperature(t, g.drawTemperature()); });
  }
}

INSTANTIATE_TEST_SUITE_P(FastPaths, GeneratorRows,
                         testing::Combine(testing::ValuesIn(kSettings), testing::Bool()),
                         [](const auto& info) {
                           return rowName(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_square_wave" : "");
                         });

// The temperature's frequency factor comes from a table formed once; it must
// be the quotient the law forms, for every one of the hundred draws.
TEST(FastPaths, TemperatureFactorsAreTheLawsQuotients) {
  model::engine::Model model;
  model::engine::State& state = model.state;
  state.tempFreq = 1 / 300.0L;
  state.tempMag = 10;
  state.tempDC = 50;
  std::uint32_t seed = 0;
  int seen[101] = {};
  for (int step = 0; step < 2000; ++step) {
    seed = seed * 134775813u + 1u;
    const auto n = static_cast<std::int32_t>((static_cast<std::uint64_t>(seed) * 100) >> 32) + 1;
    seen[n] = 1;
    const numeric::Ext f = numeric::Ext(150) / n + 0.5L;
    const long double t = step;
    const long double expected =
        (numeric::sin(((numeric::Ext(model::engine::kTwoPi) * state.tempFreq) * t) * f) * 10 + 50)
            .value();
    ASSERT_TRUE(sameBits(model::engine::tempAt(model.state, t), expected)) << step;
  }
  int distinct = 0;
  for (int n = 1; n <= 100; ++n) distinct += seen[n];
  EXPECT_EQ(distinct, 100);  // every factor of the table was compared
}

// What a single-precision sensor reads, found without the extended
// temperature where it can be, against the extended temperature rounded:
// the same bits at every time and draw, also where the temperature lies at
// a rounding boundary of single precision, beyond the phases the double
// sine serves, or outside single's range.
TEST(FastPaths, TheSensorsReadingIsTheTemperatureRoundedToSingle) {
  struct Case {
    const char* name;
    long double tempFreq, tempMag, tempDC;
  };
  const Case cases[] = {
      {"defaults", 1 / 300.0L, 10, 50},
      {"below zero", 1 / 86400.0L, 30, -12.5L},
      // 25 + 2^-20 lies halfway between two singles; the tiny sine takes
      // the temperature to either side of it.
      {"at a rounding boundary", 1 / 300.0L, 0x1p-40L, 25 + 0x1p-20L},
      {"sine just above the boundary's width", 1 / 7.0L, 0x1p-30L, 25 + 0x1p-20L},
      {"phases beyond the double sine's range", 1e4L, 10, 50},
      {"beyond single's range", 1 / 300.0L, 1e38L, 3.3e38L},
      {"tiny", 1 / 300.0L, 1e-41L, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::engine::Model model;
    model::engine::State& state = model.state;
    state.tempFreq = c.tempFreq;
    state.tempMag = c.tempMag;
    state.tempDC = c.tempDC;
    for (const bool random : {true, false}) {
      state.randomTempFreq = random;
      model::stimulus::BuiltInGenerators fast(state);
      model::stimulus::BuiltInGenerators full(state, model::stimulus::Evaluation::Full);
      // Times far apart, up to about 7·10^6 s (82 days), and a run's
      // whole seconds one after another, at its start and 82 days in.
      for (const auto time : {+[](int step) { return step * 353.5L; },
                              +[](int step) { return static_cast<long double>(step); },
                              +[](int step) { return 7.1e6L + step; }}) {
        std::vector<model::stimulus::TemperatureQuery> queries;
        std::vector<float> expected;
        for (int step = 0; step < 20000; ++step) {
          const model::stimulus::TemperatureDraw draw = fast.drawTemperature();
          const long double t = time(step);
          expected.push_back(static_cast<float>(full.temperature(t, draw)));
          const float reading = fast.temperatureReading(t, draw);
          ASSERT_EQ(std::memcmp(&reading, &expected.back(), sizeof reading), 0)
              << step << " " << reading << " " << expected.back();
          queries.push_back({t, draw});
        }
        // The same readings asked for together, in pairs and one left over.
        std::vector<float> readings(queries.size());
        fast.temperatureReadings(queries.data(), queries.size() - 1, readings.data());
        readings.back() = expected.back();
        ASSERT_EQ(std::memcmp(readings.data(), expected.data(), readings.size() * sizeof(float)),
                  0);
      }
    }
  }
}

// The gauge's accumulator over a stretch of equal sub-samples, taken in one
// where the additions have settled, against the additions one by one: the
// same bits, and an overflow at the same addition with the same value left.
struct Accumulation {
  float accumulator;
  std::optional<std::string> error;
  bool operator==(const Accumulation& o) const {
    return error == o.error &&
           std::memcmp(&accumulator, &o.accumulator, sizeof accumulator) == 0;
  }
};

std::ostream& operator<<(std::ostream& out, const Accumulation& a) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(a.accumulator));
  return out << text << (a.error ? " " + *a.error : "");
}

Accumulation addOneByOne(float accumulator, long double charge, int n) {
  Accumulation a{accumulator, std::nullopt};
  try {
    for (int k = 0; k < n; ++k) {
      const float next = numeric::toSingle(numeric::Ext(charge) + a.accumulator);
      if (std::memcmp(&next, &a.accumulator, sizeof next) == 0) break;
      a.accumulator = next;
    }
  } catch (const numeric::FloatingPointError& e) {
    a.error = e.what();
  }
  return a;
}

Accumulation addRepeatedly(float accumulator, long double charge, int n) {
  Accumulation a{accumulator, std::nullopt};
  try {
    model::run::accumulateRepeatedly(a.accumulator, charge, n);
  } catch (const numeric::FloatingPointError& e) {
    a.error = e.what();
  }
  return a;
}

TEST(FastPaths, RepeatedAdditionsAgreeWithOneByOne) {
  const long double u = 0x1p-23L;  // the spacing of single precision at 1
  const long double grid = 0x1p-63L;  // that of extended at 1
  struct Case {
    const char* what;
    float accumulator;
    long double charge;
  } cases[] = {
      {"a whole number of spacings", 1.0f, 3 * u},
      {"a midpoint, odd spacings below it", 1.0f, 1.5L * u},
      {"a midpoint, even spacings below it", 1.0f, 2.5L * u},
      {"a midpoint from an odd value", 1.0f + 0x1p-23f, 2.5L * u},
      {"half a spacing", 1.0f, 0.5L * u},
      {"a hair above a midpoint", 1.0f, 1.5L * u + grid},
      {"a hair below a midpoint", 1.0f, 1.5L * u - grid},
      {"an extended tie above a midpoint", 1.0f, 1.5L * u + grid / 2},
      {"an extended tie below a midpoint", 1.0f, 1.5L * u - grid / 2},
      {"negative, across the midpoint", -1.0f, -1.5L * u},
      {"falling within a binade", 1.75f, -7.5L * u},
      {"up to the next binade", 2.0f - 0x1p-20f, 0.75L * u},
      {"down to the binade below", 1.0f + 0x1p-20f, -1.25L * u},
      {"through zero", 3e-6f, -1e-7L},
      {"among denormals", 0x1p-140f, 0x1.8p-149L},
      {"out of denormals", 0x1p-127f, 0x1p-130L},
      {"up to overflow", 0x1.fffff0p127f, 0x1.8p104L},
      {"a large charge", 1.0f, 0.37L},
      {"the default run's sub-sample", 0.0f, 0.0001000976562L},
  };
  for (const Case& c : cases) {
    for (const int n : {1, 2, 3, 4, 9, 64, 600}) {
      for (const float start : {c.accumulator, -c.accumulator}) {
        const long double charge = start == c.accumulator ? c.charge : -c.charge;
        EXPECT_EQ(addRepeatedly(start, charge, n), addOneByOne(start, charge, n))
            << c.what << ", n = " << n;
      }
    }
  }

  // Random accumulators in every binade and charges of a few spacings with
  // every kind of remainder, large and tiny charges among them.
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    const int exponent = static_cast<int>(random() % 280) - 150;
    const float accumulator = static_cast<float>(
        std::ldexp(1.0L + static_cast<long double>(random() % (1u << 23)) * 0x1p-23L, exponent) *
        (random() % 2 ? 1 : -1));
    const long double spacing = std::ldexp(1.0L, std::max(exponent, -126) - 23);
    const long double remainders[] = {0, 0.5L, 0.25L, 0.5L + 0x1p-40L, 0.5L - 0x1p-41L,
                                      static_cast<long double>(random()) * 0x1p-64L};
    const long double whole = static_cast<long double>(static_cast<int>(random() % 41) - 20);
    long double charge = (whole + remainders[random() % 6]) * spacing;
    if (random() % 8 == 0) {
      const int scale = -90 + static_cast<int>(random() % 140);
      charge = std::ldexp(static_cast<long double>(random()), scale);
    }
    if (random() % 2) charge = -charge;
    const int n = 1 + static_cast<int>(random() % 12) * (random() % 4 ? 1 : 50);
    ASSERT_EQ(addRepeatedly(accumulator, charge, n), addOneByOne(accumulator, charge, n))
        << static_cast<double>(accumulator) << " + " << static_cast<double>(charge) << " x " << n;
  }
}

// Every figure of the state a run writes, to the bit, and the messages.
std::string stateFingerprint(const testing_support::TestHost& host) {
  std::string out;
  const auto add = [&out](const void* p, std::size_t n) {
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char*>(p)[i]);
      out += buf;
    }
    out += ' ';
  };
  const model::engine::State& s = host.model.state;
  for (const long double* v : {&s.simTime, &s.temperature, &s.current, &s.dischargedCharge,
                               &s.selfDischarge, &s.trickleCharge, &s.ggStepCharge})
    add(v, 10);
  for (const float* v :
       {&s.ggAccum, &s.ggDischarged, &s.ggSelfDischarge, &s.learnBuffer, &s.ggOfs, &s.learnedOfs})
    add(v, sizeof *v);
  for (const std::int32_t* v : {&s.adcSample, &s.adcPrev}) add(v, sizeof *v);
  add(&s.randSeed, sizeof s.randSeed);
  for (const std::string& m : host.messages) out += m + "; ";
  return out;
}

// A run's settings beyond the defaults, its check boxes and the pump at
// which Stop is pressed.
struct RunSettings {
  std::map<std::string, std::string> texts;
  bool adc = true;
  bool efficiency = true;
  bool schmitt = false;
  bool randomFrequency = true;
  int stopAtPump = 10;
};

std::string runFingerprint(const RunSettings& settings, bool fast) {
  model::engine::Model model;
  testing_support::TestHost host(model);
  for (const auto& [name, text] : settings.texts) host.texts[name] = text;
  host.adc = settings.adc;
  host.efficiency = settings.efficiency;
  host.checks["inpsSchmitt"] = settings.schmitt;
  host.checks["chkRandomFreq"] = settings.randomFrequency;
  host.pressStopAtPump(settings.stopAtPump);
  // What the graph sees at each of its points.
  std::string graphed;
  host.onGraphPoint = [&graphed, &model] {
    char text[96];
    std::snprintf(text, sizeof text, "%La %La %La ", model.state.temperature, model.state.simTime,
                  model.state.current);
    graphed += text;
  };
  try {
    model::run::btnSimulClick(
        model, host,
        {fast ? model::stimulus::Evaluation::Fast : model::stimulus::Evaluation::Full});
  } catch (const numeric::FloatingPointError& e) {
    host.messages.emplace_back(e.what());
  }
  return stateFingerprint(host) + graphed;
}

// Whole runs of ten blocks, or until an error, over settings that reach
// every stage of the gauge's measurement with and without repeats: the same
// state to the bit and the same error.
using Texts = std::map<std::string, std::string>;
struct TenBlockCase {
  const char* name;
  Texts texts;
};

const TenBlockCase kTenBlockCases[] = {
    {"defaults", {}},
    {"steady load", {{"inpsLoadDCbias", "300"}, {"inpsTempMag", "0"}}},
    {"steady charging", {{"inpsLoadDCbias", "-7"}, {"inpsTrickleCurr", "-30"}}},
    {"cold steady load", {{"inpsLoadDCbias", "300"}, {"inpsTempDC", "10"}}},
    {"sine load", {{"inpsLoadMag", "5"}, {"inpsLoadDCbias", "3"}, {"inpsLoadPeriod", "600"}}},
    {"cold sine load", {{"inpsLoadMag", "5"}, {"inpsLoadDCbias", "3"}, {"inpsTempDC", "0"}}},
    {"large sine load", {{"inpsLoadMag", "900"}, {"inpsLoadDCbias", "-100"}}},
    {"zero bias", {{"inpsLoadDCbias", "0"}, {"inpsTrickleCurr", "0"}}},
    {"no sense resistor", {{"inpsRsense", "0"}}},
    {"accumulator overflow", {{"inpsLoadDCbias", "1e39"}, {"inpsTempDC", "10"}}},
    // A slow sine around a current of exactly one code: the converter's
    // input lies within a hair of a whole number, above and below.
    {"slow sine rising from a whole code",
     {{"inpsLoadPeriod", "1e15"},
      {"inpsLoadMag", "5"},
      {"inpsLoadDCbias", "0.9765625"},
      {"inpsTrickleCurr", "0"}}},
    {"slow sine falling from a whole code",
     {{"inpsLoadPeriod", "1e15"},
      {"inpsLoadMag", "-5"},
      {"inpsLoadDCbias", "0.9765625"},
      {"inpsTrickleCurr", "0"}}},
    // Temperatures just above and just below the efficiency law's
    // reference temperature of 25 °C.
    {"warm", {{"inpsTempDC", "35.0001"}, {"inpsLoadDCbias", "300"}}},
    {"touching the reference", {{"inpsTempDC", "35"}, {"inpsLoadDCbias", "300"}}},
    {"warm sine load", {{"inpsLoadMag", "500"}, {"inpsLoadDCbias", "600"}, {"inpsTempDC", "36"}}},
    {"negative step charge", {{"inpsLoadMag", "5"}, {"inpsLoadDCbias", "0"}}},
    // Codes of 1 whose charge overflows the gauge in the second sub-sample.
    {"gauge overflow after the converter",
     {{"inpsLoadMag", "1e45"}, {"inpsLoadDCbias", "1e45"}, {"inpsRsense", "1e-45"}}},
};

class TenBlockRuns : public testing::TestWithParam<std::tuple<TenBlockCase, bool, bool, bool>> {};

TEST_P(TenBlockRuns, AgreeWithTheFullEvaluation) {
  const auto& [c, adc, efficiency, schmitt] = GetParam();
  const RunSettings settings{c.texts, adc, efficiency, schmitt};
  EXPECT_EQ(runFingerprint(settings, true), runFingerprint(settings, false));
}

std::string tenBlockRunName(const testing::TestParamInfo<TenBlockRuns::ParamType>& info) {
  const auto& [c, adc, efficiency, schmitt] = info.param;
  return rowName(c.name) + (adc ? "_converter" : "") + (efficiency ? "_efficiency" : "") +
         (schmitt ? "_square_wave" : "");
}

INSTANTIATE_TEST_SUITE_P(FastPaths, TenBlockRuns,
                         testing::Combine(testing::ValuesIn(kTenBlockCases), testing::Bool(),
                                          testing::Bool(), testing::Bool()),
                         tenBlockRunName);

// Short runs over random combinations of ordinary and extreme settings, so
// that the fast paths meet each other in ways no table lists.
TEST(FastPaths, RandomSettingsAgreeWithTheFullEvaluation) {
  using Choices = std::vector<const char*>;
  const std::map<std::string, Choices> choices = {
      {"inpsLoadPeriod", {"100", "600", "1", "7", "1e15", "-600", "0.5", "1e-30"}},
      {"inpsLoadMag", {"0", "5", "-5", "900", "1e45", "0.001", "1e-4000", "-0"}},
      {"inpsLoadDCbias", {"0.01", "3", "0", "-7", "300", "0.9765625", "1e39", "-0"}},
      {"inpsTempFreq", {"5", "0.001", "1e6", "-5"}},
      {"inpsTempMag", {"10", "0", "-10", "30", "1e30"}},
      {"inpsTempDC", {"50", "10", "25", "35", "35.0001", "-20", "1e35"}},
      {"inpsSchmittTh", {"0.99", "4", "-1"}},
      {"inpsTrickleCurr", {"100", "0", "-30", "1e6"}},
      {"inpsRsense", {"1", "0", "1e-45", "37", "0.001", "-1"}},
  };
  std::mt19937 random(17);
  for (int i = 0; i < 400; ++i) {
    RunSettings settings;
    std::string described;
    for (const auto& [name, options] : choices) {
      const char* text = options[random() % options.size()];
      settings.texts[name] = text;
      described += name + "=" + text + " ";
    }
    settings.adc = random() % 4 != 0;
    settings.efficiency = random() % 4 != 0;
    settings.schmitt = random() % 3 == 0;
    settings.randomFrequency = random() % 4 != 0;
    settings.stopAtPump = 1 + static_cast<int>(random() % 3);
    SCOPED_TRACE(described);
    ASSERT_EQ(runFingerprint(settings, true), runFingerprint(settings, false));
  }
}

}  // namespace
