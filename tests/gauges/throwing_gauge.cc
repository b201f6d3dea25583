// A gauge written in C++ whose sample throws at sample 50: the exception
// leaves the plugin uncaught, as a firmware port's might. With the
// parameter text "allocate" the exception is std::bad_alloc, from a 2 GiB
// operator new beyond the memory limit.
#include <cstring>
#include <new>
#include <stdexcept>

#include "gaugelab/gauge_plugin.h"

namespace {

double remaining = 0;
bool allocate = false;

void* create(const gaugelab_gauge_config* config, char*, size_t) {
  remaining = config->full_charge_CAs;
  allocate = std::strcmp(config->params, "allocate") == 0;
  return &remaining;
}

int sample(void*, const gaugelab_gauge_sample* in, gaugelab_gauge_estimate* out) {
  if (in->index == 50 && allocate) {
    // A call of operator new itself, which the compiler may not drop.
    void* block = ::operator new (std::size_t{2} << 30);
    static_cast<volatile char*>(block)[0] = 1;
    ::operator delete(block);
  } else if (in->index == 50) {
    throw std::runtime_error("the firmware's table ran out");
  }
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
