/* gaugelab's built-in gauge, re-implemented as a plugin: single-precision
 * charge counting through the converter (each code averaged with the one
 * before), the single-precision efficiency correction, and the
 * self-discharge estimate booked every 600 s block. The arithmetic is the
 * program's, step for step: extended precision (long double, the x87
 * format on x86-64) where the program computes in extended, rounded to
 * single where it stores a single. Built without -ffast-math and with
 * -ffp-contract=off, it follows the built-in gauge to the bit where the
 * converter is on (see the README for how close it comes otherwise).
 *
 * Parameters, separated by spaces: "rsense=R" the sense resistor in V/CA
 * (default: from adc_lsb_CA, exact for a power of two such as the default
 * 1), "ofs=X" the self-discharge offset the gauge has learned (default
 * 0.401157, as inpsOfs), "efficiency=0" to count without the efficiency
 * correction (as with M_Efficiency=0).
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gaugelab/gauge_plugin.h"

/* The program's constants of the gauge's laws. */
#define SD_K 0.06973L        /* 1/°C: temperature coefficient of self-discharge */
#define SD_KB 4250.0L        /* days: its time constant at 0 °C */
#define EFF_TREF 25.0L       /* °C: reference temperature of the efficiency law */
#define EFF_EDT_K 0.0023L    /* slope of the log-current term */
#define EFF_EDT_DC 0.0145L   /* constant of that term */
#define EFF_RATE_K 0.1L      /* 1/CA: discharge-rate coefficient */
#define EFF_THRESHOLD 0.001L /* CA: below it the temperature factor is 1 */
#define BLOCK_S 600.0L       /* s: the gauge books its count every block */

typedef struct builtin {
  long double full_CAs;
  long double converter_scale; /* Rsense · 2^bits */
  int adc;
  int efficiency;
  float ofs;
  long double dt; /* s: the step, ten sample periods */
  uint64_t samples_per_block;
  int32_t adc_prev;
  float accum;          /* CA·s counted in the block under way */
  float discharged;     /* CA·s booked */
  float self_discharge; /* CA·s estimated */
} builtin;

/* The value after "key=" in the parameter text, or NULL. */
static const char *param(const char *params, const char *key) {
  size_t n = strlen(key);
  for (const char *p = params; (p = strstr(p, key)) != NULL; p += n)
    if ((p == params || p[-1] == ' ') && p[n] == '=') return p + n + 1;
  return NULL;
}

static void *builtin_create(const gaugelab_gauge_config *config, char *error, size_t error_size) {
  builtin *g = calloc(1, sizeof *g);
  if (!g) return NULL;
  const char *text;
  g->full_CAs = config->full_charge_CAs;
  g->adc = config->adc_enabled != 0;
  g->converter_scale = (long double)1 / config->adc_lsb_CA;
  if ((text = param(config->params, "rsense")) != NULL)
    g->converter_scale = strtold(text, NULL) * ldexpl(1, (int)config->adc_bits);
  g->ofs = 0.401157f;
  if ((text = param(config->params, "ofs")) != NULL) g->ofs = (float)strtold(text, NULL);
  g->efficiency = 1;
  if ((text = param(config->params, "efficiency")) != NULL) g->efficiency = atoi(text) != 0;
  /* The sample period is a tenth of the step, given in double. */
  g->dt = (double)(10 * (long double)config->sample_period_s);
  g->samples_per_block = (uint64_t)llroundl(BLOCK_S / config->sample_period_s);
  if (!(g->converter_scale > 0) || g->samples_per_block == 0) {
    strncpy(error, "the converter or the sample period is out of range", error_size - 1);
    error[error_size - 1] = '\0';
    free(g);
    return NULL;
  }
  return g;
}

static float eff_temp(float t, float i) {
  if (EFF_TREF < t || EFF_THRESHOLD >= i) return 1;
  const float a = (float)(logl(i) * EFF_EDT_K + EFF_EDT_DC);
  const long double x = ((long double)t - EFF_TREF) * a;
  return (float)(1 - x * x);
}

static float eff_total(float t, float i) {
  const float p = eff_temp(t, i);
  const float rate = (float)(1 - EFF_RATE_K * i);
  return (float)((long double)rate * p);
}

static float sd_rate(float t, float days, float ofs) {
  const float tau = (float)(expl(-(long double)t * SD_K) * SD_KB);
  const float g = (float)(1 / (1 - (long double)ofs));
  return (float)(expl(-(long double)days / tau) * ((1 / (long double)tau) * g));
}

static int builtin_sample(void *gauge, const gaugelab_gauge_sample *in,
                          gaugelab_gauge_estimate *out) {
  builtin *g = gauge;
  long double charge;
  if (g->adc) {
    int64_t sum = (int64_t)g->adc_prev + in->adc_code;
    if (sum > INT32_MAX) sum = INT32_MAX;
    if (sum < INT32_MIN) sum = INT32_MIN;
    const int32_t mean = (int32_t)sum / 2;
    charge = (long double)mean / g->converter_scale;
    charge = (g->dt / 10) * charge;
    g->adc_prev = in->adc_code;
  } else {
    charge = (g->dt / 10) * (long double)in->current_CA;
  }
  /* The efficiency law describes discharge; a charge is counted as measured. */
  if (g->efficiency && charge >= 0) {
    const float t = (float)in->temperature_C;
    const float i = (float)(charge * 10);
    charge = charge / eff_total(t, i);
  }
  g->accum = (float)(charge + g->accum);
  if ((in->index + 1) % g->samples_per_block == 0) {
    /* The block's bookings, at its last sample's time and temperature. */
    g->discharged = (float)((long double)g->discharged + g->accum);
    g->accum = 0;
    const long double days = (long double)in->time_s / 86400;
    const float t = (float)in->temperature_C;
    g->self_discharge = (float)(((long double)sd_rate(t, (float)days, g->ofs) * g->full_CAs) / 144 +
                                g->self_discharge);
    /* A real gauge resets to full at the end of a charge. */
    if ((g->full_CAs - g->discharged) - g->self_discharge > g->full_CAs)
      g->discharged = -g->self_discharge;
  }
  const long double remaining = (g->full_CAs - g->discharged) - g->self_discharge;
  out->remaining_CAs = remaining > 0 ? (double)remaining : 0.0;
  out->flags = remaining <= 0 ? GAUGELAB_GAUGE_EMPTY : 0;
  return 0;
}

/* A batch of samples in one call from the host: each counted as sample
 * counts it, and the estimate after the last given. */
static int builtin_sample_batch(void *gauge, const gaugelab_gauge_sample *in, size_t count,
                                gaugelab_gauge_estimate *out) {
  for (size_t k = 0; k < count; ++k) {
    const int returned = builtin_sample(gauge, &in[k], out);
    if (returned != 0) return returned;
  }
  return 0;
}

static void builtin_destroy(void *gauge) { free(gauge); }

static const gaugelab_gauge_api builtin_api = {
    GAUGELAB_GAUGE_ABI, sizeof(gaugelab_gauge_api), "builtin-gauge", "1.0.0",
    builtin_create,     builtin_sample,             builtin_destroy,
    builtin_sample_batch,
};

const gaugelab_gauge_api *gaugelab_gauge_entry(uint32_t host_abi_version) {
  (void)host_abi_version;
  return &builtin_api;
}
