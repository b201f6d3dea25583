// A gauge written in C++ whose sample throws at sample 50: the exception
// leaves the plugin uncaught, as a firmware port's might.
#include <stdexcept>

#include "gaugelab/gauge_plugin.h"

namespace {

double remaining = 0;

void* create(const gaugelab_gauge_config* config, char*, size_t) {
  remaining = config->full_charge_CAs;
  return &remaining;
}

int sample(void*, const gaugelab_gauge_sample* in, gaugelab_gauge_estimate* out) {
  if (in->index == 50) throw std::runtime_error("the firmware's table ran out");
  out->remaining_CAs = remaining;
  out->flags = 0;
  return 0;
}

void destroy(void*) {}

const gaugelab_gauge_api table = {
    GAUGELAB_GAUGE_ABI, sizeof(gaugelab_gauge_api), "throwing", "0.1", create, sample, destroy,
    nullptr,
};

}  // namespace

extern "C" const gaugelab_gauge_api* gaugelab_gauge_entry(uint32_t) {
  return &table;
}
