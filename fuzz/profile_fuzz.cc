// Fuzzes the load profile reader: no input may crash, hang or hit undefined
// behaviour; a refusal is a ProfileError naming a line; and a log the check
// accepts streams through a run's cursor without being refused again. The
// seeds hold the header forms of cyclers, drive cycles and loggers, comment
// headers, headerless files, date-time columns and equal times.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "core/formats/profile.h"
#include "core/model/schedule.h"
#include "core/numeric/numeric.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the options, the rest is the file.
  formats::profile::Options options;
  options.chargePositive = (data[0] & 1) != 0;
  options.capacityAh = (data[0] & 2) != 0 ? 2.5L : 0;
  options.dischargePositive = (data[0] & 8) != 0 && !options.chargePositive;
  // The columns option: names in order, or picks by number and by name.
  constexpr std::string_view kColumns[] = {"", "time_s,current_A,-,temperature_C",
                                           "current_mA=2,time_s=1", "time_s=Zeit,Date_Time=3"};
  options.columns = kColumns[(data[0] >> 4) & 3];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  formats::profile::Summary summary;
  try {
    std::istringstream in(text);
    summary = formats::profile::check(in, options);
  } catch (const formats::profile::ProfileError& e) {
    if (e.line() < 1) std::abort();
    return 0;
  }
  if (summary.rows < 2 || !(summary.lastTime > summary.firstTime)) std::abort();

  formats::profile::Source source([&text] { return std::make_unique<std::istringstream>(text); },
                                  options, summary);
  // Looping a log shorter than a step would read it over and over within
  // each step; the run refuses that before it starts.
  const bool repeat = (data[0] & 4) != 0 && summary.lastTime - summary.firstTime >= 1;
  model::schedule::Cursor cursor(source, repeat);
  try {
    long double t = 0;
    for (int step = 0; step < 200 && !cursor.endedAt(t); ++step) {
      std::array<long double, 10> times{};
      for (int i = 1; i <= 10; ++i) times[i - 1] = t + i / 10.0L;
      cursor.step(t, 1, t + 1, times);
      t += 1;
    }
  } catch (const numeric::FloatingPointError&) {
    // An absurd current times a duration overflows, as it would in a run.
  } catch (const formats::profile::ProfileError&) {
    std::abort();  // the same bytes were accepted a moment ago
  }
  return 0;
}
