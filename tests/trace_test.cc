// The trace of a run: its last row is where the listing ends.
#include "core/replay/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/text/numtext.h"
#include "support/test_host.h"

namespace {

// A test host that writes the run's trace, as the command-line tool does.
class TracingHost : public testing_support::TestHost {
 public:
  TracingHost(model::engine::Model& model, std::FILE* file)
      : TestHost(model), writer(model.state, file) {}
  void graphPoint() override {
    TestHost::graphPoint();
    writer.graphPoint();
  }
  void runStarted() override {
    tracker.start();
    writer.runStarted();
  }
  void blockEnded(const model::run::BlockEnd& block) override {
    tracker.blockEnded(model.state, block);
    writer.blockEnded(tracker.figures().finalErrorPct);
  }
  replay::trace::Writer writer;
  model::accuracy::Tracker tracker;
};

std::vector<long double> lastRow(const std::string& text) {
  const std::string line = text.substr(text.rfind('\n', text.size() - 2) + 1, std::string::npos);
  std::istringstream in(line.substr(0, line.size() - 1));
  std::vector<long double> values;
  for (std::string field; std::getline(in, field, ',');)
    values.push_back(text::numtext::textToNumber(field));
  return values;
}

// A listing line's figure: the text between the 25-character label and the
// two-letter unit.
long double listed(const std::string& line) {
  return text::numtext::textToNumber(line.substr(25, line.size() - 27));
}

// The rows are taken at the graph points; the block's last point comes
// before the block's accounting, and its row shows the state after it.
TEST(Trace, LastRowIsTheListingsEnd) {
  for (const char* bias : {"500", "0.01"}) {
    SCOPED_TRACE(bias);
    model::engine::Model model;
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    {
      TracingHost host(model, file);
      host.texts["inpsLoadDCbias"] = bias;
      if (std::string(bias) == "0.01") host.pressStopAtPump(5);
      host.clickSimulate();
      ASSERT_TRUE(host.messages.empty());
      host.writer.finish();
      std::fflush(file);
      const std::vector<long double> row = lastRow(std::string(data, size));
      ASSERT_EQ(row.size(), 8u);
      EXPECT_EQ(row[0], model.state.simTime);
      // The trace subtracts trickle and self-discharge in the graph's order,
      // the listing in its own: equal but for the last bits.
      EXPECT_NEAR(row[3], listed(host.listing[9]), 1e-9L);
      EXPECT_EQ(row[4], listed(host.listing[12]));
      EXPECT_NEAR(row[6], host.tracker.figures().finalErrorPct, 1e-12L);
      // One row per graph point.
      EXPECT_EQ(host.writer.rows(), host.graphPoints);
    }
    std::fclose(file);
    std::free(data);
  }
}

}  // namespace
