/* A gauge that checks the host's side of the call contract and aborts at
 * the first breach: indices 0, 1, 2, ... without a gap, dt_s equal to the
 * configured sample period, time increasing by dt_s (to a rounding of the
 * time's size), every struct's size as this header has it, and, with the
 * converter, the current equal to code · adc_lsb_CA. Its estimate is a
 * plain coulomb count.
 *
 * Built as a plugin from before sample_batch (a shorter table, sample
 * alone), and once more with CONTRACT_BATCH, giving sample_batch too, which
 * checks each sample of a batch as sample does.
 */
#include <math.h>
#include <stddef.h>
#include <stdlib.h>

#include "gaugelab/gauge_plugin.h"

typedef struct gauge {
  gaugelab_gauge_config config;
  unsigned long long next_index;
  double last_time;
  double remaining;
} gauge;

static void *create(const gaugelab_gauge_config *config, char *error, size_t error_size) {
  (void)error;
  (void)error_size;
  if (config->size != sizeof *config || !(config->sample_period_s > 0) ||
      !(config->full_charge_CAs > 0) || config->params == NULL)
    abort();
  gauge *g = calloc(1, sizeof *g);
  if (!g) return NULL;
  g->config = *config;
  g->remaining = config->full_charge_CAs;
  return g;
}

static int sample(void *state, const gaugelab_gauge_sample *in, gaugelab_gauge_estimate *out) {
  gauge *g = state;
  const double period = g->config.sample_period_s;
  if (in->size != sizeof *in || out->size != sizeof *out) abort();
  if (in->index != g->next_index) abort();
  if (in->dt_s != period) abort();
  if (in->index > 0) {
    /* Each time is formed from its step's start, so it may differ from the
     * sum of the periods by a rounding of the time itself. */
    const double step = in->time_s - g->last_time;
    if (!(step > 0) || fabs(step - period) > 1e-9 * (1 + fabs(in->time_s))) abort();
  }
  if (g->config.adc_enabled && in->current_CA != in->adc_code * g->config.adc_lsb_CA) abort();
  if (!g->config.adc_enabled && in->adc_code != 0) abort();
  if (isnan(in->temperature_C) || (float)in->temperature_C != in->temperature_C) abort();
  g->next_index = in->index + 1;
  g->last_time = in->time_s;
  g->remaining -= in->current_CA * in->dt_s;
  if (g->remaining < 0) g->remaining = 0;
  if (g->remaining > g->config.full_charge_CAs) g->remaining = g->config.full_charge_CAs;
  out->remaining_CAs = g->remaining;
  out->flags = 0;
  return 0;
}

static void destroy(void *state) { free(state); }

#ifdef CONTRACT_BATCH
static int sample_batch(void *state, const gaugelab_gauge_sample *in, size_t count,
                        gaugelab_gauge_estimate *out) {
  if (count == 0 || in == NULL) abort();
  for (size_t k = 0; k < count; ++k) sample(state, &in[k], out);
  return 0;
}

static const gaugelab_gauge_api table = {
    GAUGELAB_GAUGE_ABI, sizeof(gaugelab_gauge_api), "contract", "1", create, sample, destroy,
    sample_batch,
};
#else
/* The table as a plugin built before sample_batch has it: shorter, with
 * sample alone, which the host must still serve. */
static const gaugelab_gauge_api table = {
    GAUGELAB_GAUGE_ABI, offsetof(gaugelab_gauge_api, sample_batch), "contract", "1", create, sample,
    destroy, NULL,
};
#endif

const gaugelab_gauge_api *gaugelab_gauge_entry(uint32_t host_abi_version) {
  (void)host_abi_version;
  return &table;
}
