/* gaugelab gauge plugins: your gauge firmware, run against gaugelab's exact
 * cell under the same converter and load as the built-in gauge.
 *
 * A plugin is a shared library (.so) exporting one function,
 * gaugelab_gauge_entry, which returns a constant table of the plugin's name,
 * version and three functions. This header is all a plugin needs: it is plain
 * C99, has no dependency, and may be copied into a firmware tree as it is.
 *
 * Units and sign, everywhere below:
 *   charge       CA·s  (1 CA for 1 s; a full cell holds full_charge_CAs, 3600)
 *   current      CA    (the current relative to the cell's capacity);
 *                      positive = discharge, negative = charge
 *   time         s     (simulated time since the run started)
 *   temperature  °C
 *
 * Call order, for every run the host makes with the plugin:
 *   1. gaugelab_gauge_entry(GAUGELAB_GAUGE_ABI), once per process. Return
 *      NULL, or a table, whose abi_version and size the host checks: a table
 *      of another ABI version, or smaller than the host needs, is refused
 *      with a message naming both versions.
 *   2. create(config, error, error_size), once at the start of the run.
 *      Return the gauge's state, or NULL after writing a NUL-terminated
 *      reason into error (at most error_size bytes) to refuse the config.
 *   3. sample(gauge, in, out), once per gauge sub-sample of the run, in
 *      order (in->index 0, 1, 2, ...), with the same samples the built-in
 *      gauge sees. Write the estimate after this sample into *out and return
 *      0; any other return value ends the gauge as failed. An estimate must
 *      be a number and not negative.
 *      Or, where the plugin gives sample_batch (below), the host may hand
 *      over a run of consecutive samples in one call instead: see there.
 *   4. destroy(gauge), once at the end of the run.
 * The host reads the estimate where it samples the accuracy (the end of
 * every 600 s block); the estimate of every sample must be valid all the
 * same. Every pointer the host passes is valid only during the call; the
 * plugin allocates and frees its own memory and never frees the host's.
 *
 * By default the plugin runs in a child process of its own: a crash, a hang
 * (no progress in 10 s), memory beyond a limit (1 GiB), anything written to
 * standard output or standard error, or an invalid estimate ends that gauge
 * alone, and the run goes on. A plugin must therefore print nothing.
 *
 * Compatibility: the structures only ever grow at the end. Each begins with
 * its size as its builder compiled it, so that either side can tell which
 * fields the other knows. A plugin built against an older, shorter
 * gaugelab_gauge_api keeps working: the host reads an entry only when the
 * table's size covers it (and it is not NULL), and otherwise does without.
 * A plugin cannot tell which of sample and sample_batch a host will call (a
 * host built before sample_batch calls sample alone, and a host may mix the
 * two within a run), so it gives sample always, and sample_batch where it
 * wants the speed.
 */
#ifndef GAUGELAB_GAUGE_PLUGIN_H
#define GAUGELAB_GAUGE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; raised only when a change is not an
 * addition at the end of a structure. */
#define GAUGELAB_GAUGE_ABI 1u

/* gaugelab_gauge_estimate.flags */
#define GAUGELAB_GAUGE_EMPTY 1u /* the gauge reads the cell empty */
#define GAUGELAB_GAUGE_FULL 2u  /* the gauge reads the cell full */

/* What the gauge is told at its creation. */
typedef struct gaugelab_gauge_config {
  uint32_t size;            /* sizeof as the host built it */
  double full_charge_CAs;   /* the cell's full charge in CA·s (3600) */
  double capacity_Ah;       /* the cell's capacity, 0 when not given */
  double sample_period_s;   /* nominal time between samples (0.1 s) */
  uint32_t adc_enabled;     /* 1: samples carry converter codes */
  uint32_t adc_bits;        /* converter resolution */
  double adc_lsb_CA;        /* current of one converter step, CA: 1 / (Rsense · 2^bits) */
  const char *params;       /* the user's parameter text, "" when none */
} gaugelab_gauge_config;

/* One measurement: the end of one sub-sample (a tenth of a second). */
typedef struct gaugelab_gauge_sample {
  uint32_t size;            /* sizeof as the host built it */
  uint64_t index;           /* 0, 1, 2, ... one per gauge sub-sample */
  double time_s;            /* simulated time of the sample */
  double dt_s;              /* time since the previous sample (sample_period_s) */
  int32_t adc_code;         /* the converter's code, when adc_enabled; 0 when the
                               converter is off. Clipped at 2^adc_bits, no lower
                               limit; the converter's gain and offset errors are
                               in the code */
  double current_CA;        /* measured current in CA, positive = discharge:
                               adc_code · adc_lsb_CA with the converter, else the
                               current itself */
  double temperature_C;     /* what the gauge's temperature sensor reads (a
                               single-precision value) */
} gaugelab_gauge_sample;

/* The gauge's answer to a sample. */
typedef struct gaugelab_gauge_estimate {
  uint32_t size;            /* sizeof as the host built it */
  double remaining_CAs;     /* the charge the gauge believes the cell holds:
                               a number, 0 or more */
  uint32_t flags;           /* GAUGELAB_GAUGE_EMPTY, GAUGELAB_GAUGE_FULL */
} gaugelab_gauge_estimate;

/* The plugin's table, returned by gaugelab_gauge_entry. */
typedef struct gaugelab_gauge_api {
  uint32_t abi_version;     /* GAUGELAB_GAUGE_ABI: the first field, never moves */
  uint32_t size;            /* sizeof(gaugelab_gauge_api) */
  const char *name, *version; /* shown in reports: "mycounter", "1.2.0" */
  void *(*create)(const gaugelab_gauge_config *config, char *error, size_t error_size);
  int (*sample)(void *gauge, const gaugelab_gauge_sample *in, gaugelab_gauge_estimate *out); /* 0 = ok */
  void (*destroy)(void *gauge);
  /* Optional (NULL, or absent from an older table): `count` consecutive
   * samples in one call, in[0] … in[count − 1] in order, count >= 1, with
   * in[k].index == in[0].index + k. It must behave exactly as count calls
   * of sample on the same samples: the same state afterwards, whatever the
   * host's split into batches. Write the estimate after the last sample
   * into *out and return 0; any other return value ends the gauge as
   * failed, reported at the batch's first sample. The host checks only the
   * last estimate of a batch, and reports a crash or a hang within a batch
   * at the batch's first sample. Same units and pointer rules as sample.
   * A call saves the host's per-sample calls, the bulk of a fast plugin's
   * cost. */
  int (*sample_batch)(void *gauge, const gaugelab_gauge_sample *in, size_t count,
                      gaugelab_gauge_estimate *out); /* 0 = ok */
} gaugelab_gauge_api;

/* The one function a plugin exports. host_abi_version: the host's
 * GAUGELAB_GAUGE_ABI. */
const gaugelab_gauge_api *gaugelab_gauge_entry(uint32_t host_abi_version);

/* The exported symbol's name, for hosts that look it up. */
#define GAUGELAB_GAUGE_ENTRY_SYMBOL "gaugelab_gauge_entry"

#ifdef __cplusplus
}
#endif

#endif /* GAUGELAB_GAUGE_PLUGIN_H */
