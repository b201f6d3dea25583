/* A plain coulomb counter as a gaugelab gauge plugin: it starts full and
 * subtracts every sample's charge, current · dt, from what it believes the
 * cell holds. No efficiency correction, no self-discharge estimate: the
 * simplest gauge there is, and a baseline to compare a real one with.
 *
 * Parameters (--gauge-param=TEXT): "start_pct=N" starts the count at N % of
 * the full charge instead of 100 %.
 */
#include <stdlib.h>
#include <string.h>

#include "gaugelab/gauge_plugin.h"

typedef struct counter {
  double full_CAs;
  double remaining_CAs;
} counter;

static void *counter_create(const gaugelab_gauge_config *config, char *error, size_t error_size) {
  double start_pct = 100.0;
  const char *start = strstr(config->params, "start_pct=");
  if (start) {
    char *end = NULL;
    start_pct = strtod(start + strlen("start_pct="), &end);
    if (end == start + strlen("start_pct=") || start_pct < 0 || start_pct > 100) {
      /* The reason goes back to the host, which shows it. */
      strncpy(error, "start_pct takes a number from 0 to 100", error_size - 1);
      error[error_size - 1] = '\0';
      return NULL;
    }
  }
  counter *c = malloc(sizeof *c);
  if (!c) return NULL;
  c->full_CAs = config->full_charge_CAs;
  c->remaining_CAs = config->full_charge_CAs * start_pct / 100.0;
  return c;
}

/* One sample's count: the same arithmetic for sample and sample_batch. */
static double counter_count(double remaining, double full, const gaugelab_gauge_sample *in) {
  /* Positive current is discharge. */
  remaining -= in->current_CA * in->dt_s;
  if (remaining < 0) remaining = 0;
  if (remaining > full) remaining = full;
  return remaining;
}

static void counter_estimate(const counter *c, gaugelab_gauge_estimate *out) {
  out->remaining_CAs = c->remaining_CAs;
  out->flags = 0;
  if (c->remaining_CAs <= 0) out->flags |= GAUGELAB_GAUGE_EMPTY;
  if (c->remaining_CAs >= c->full_CAs) out->flags |= GAUGELAB_GAUGE_FULL;
}

static int counter_sample(void *gauge, const gaugelab_gauge_sample *in,
                          gaugelab_gauge_estimate *out) {
  counter *c = gauge;
  c->remaining_CAs = counter_count(c->remaining_CAs, c->full_CAs, in);
  counter_estimate(c, out);
  return 0;
}

/* The same count over a batch of samples, in one call from the host.
 * While the count stays within 0 ... full the two limits change nothing, so
 * the batch is first counted without them, watching the lowest and highest
 * count on the side; only a batch that left that range is counted again
 * with the limits. The result is the same to the bit, and the long chain of
 * subtractions no longer waits on a limit after each one. */
static int counter_sample_batch(void *gauge, const gaugelab_gauge_sample *in, size_t count,
                                gaugelab_gauge_estimate *out) {
  counter *c = gauge;
  double remaining = c->remaining_CAs;
  double lowest = remaining, highest = remaining;
  for (size_t k = 0; k < count; ++k) {
    remaining -= in[k].current_CA * in[k].dt_s;
    lowest = remaining < lowest ? remaining : lowest;
    highest = remaining > highest ? remaining : highest;
  }
  if (!(lowest >= 0 && highest <= c->full_CAs)) {
    remaining = c->remaining_CAs;
    for (size_t k = 0; k < count; ++k) remaining = counter_count(remaining, c->full_CAs, &in[k]);
  }
  c->remaining_CAs = remaining;
  counter_estimate(c, out);
  return 0;
}

static void counter_destroy(void *gauge) { free(gauge); }

static const gaugelab_gauge_api counter_api = {
    GAUGELAB_GAUGE_ABI, sizeof(gaugelab_gauge_api), "coulomb-counter", "1.0.0",
    counter_create,     counter_sample,             counter_destroy,
    counter_sample_batch,
};

const gaugelab_gauge_api *gaugelab_gauge_entry(uint32_t host_abi_version) {
  (void)host_abi_version;
  return &counter_api;
}
