/* A coulomb counter that misbehaves on request, to show that each fault
 * ends its gauge alone. The parameter text names one fault and the sample
 * index at which it strikes: "crash=N" (SIGSEGV), "abort=N", "exit=N"
 * (exit status 3), "hang=N" (spins for ever), "print=N" (writes to
 * standard output), "eprint=N" (to standard error), "nan=N", "negative=N" (invalid estimates), "fail=N"
 * (sample returns 7), "alloc=N" (touches 2 GiB), "leak=N" (takes 1 MiB
 * blocks while there are any, then writes through the null it got),
 * "huge=N" (asks for 2^62 bytes, more than any machine maps, and writes
 * through the null it got), "refuse" (create refuses), "hang_create" (create
 * spins for ever). Built twice more with TEST_ABI and TEST_TABLE_SIZE set, for a
 * table of another interface version and a table that is too short.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gaugelab/gauge_plugin.h"

#ifndef TEST_ABI
#define TEST_ABI GAUGELAB_GAUGE_ABI
#endif
#ifndef TEST_TABLE_SIZE
#define TEST_TABLE_SIZE sizeof(gaugelab_gauge_api)
#endif

typedef struct gauge {
  char fault[16];
  unsigned long long at;
  double remaining;
} gauge;

static void *create(const gaugelab_gauge_config *config, char *error, size_t error_size) {
  if (strcmp(config->params, "refuse") == 0) {
    snprintf(error, error_size, "this gauge refuses every config");
    return NULL;
  }
  if (strcmp(config->params, "hang_create") == 0)
    for (volatile int spinning = 1; spinning;) {
    }
  gauge *g = calloc(1, sizeof *g);
  if (!g) return NULL;
  g->remaining = config->full_charge_CAs;
  const char *eq = strchr(config->params, '=');
  if (eq && (size_t)(eq - config->params) < sizeof g->fault) {
    memcpy(g->fault, config->params, (size_t)(eq - config->params));
    g->at = strtoull(eq + 1, NULL, 10);
  }
  return g;
}

static int sample(void *state, const gaugelab_gauge_sample *in, gaugelab_gauge_estimate *out) {
  gauge *g = state;
  g->remaining -= in->current_CA * in->dt_s;
  out->remaining_CAs = g->remaining > 0 ? g->remaining : 0;
  out->flags = 0;
  if (g->fault[0] == '\0' || in->index != g->at) return 0;
  if (strcmp(g->fault, "crash") == 0) {
    volatile int *nowhere = NULL;
    *nowhere = 1;
  } else if (strcmp(g->fault, "abort") == 0) {
    abort();
  } else if (strcmp(g->fault, "exit") == 0) {
    exit(3);
  } else if (strcmp(g->fault, "hang") == 0) {
    for (volatile int spin = 0;; spin = spin + 1) {
    }
  } else if (strcmp(g->fault, "print") == 0) {
    printf("debug: sample %llu\n", (unsigned long long)in->index);
  } else if (strcmp(g->fault, "eprint") == 0) {
    fprintf(stderr, "warning: sample %llu\n", (unsigned long long)in->index);
  } else if (strcmp(g->fault, "nan") == 0) {
    out->remaining_CAs = 0.0 / 0.0;
  } else if (strcmp(g->fault, "negative") == 0) {
    out->remaining_CAs = -1.5;
  } else if (strcmp(g->fault, "fail") == 0) {
    return 7;
  } else if (strcmp(g->fault, "alloc") == 0) {
    size_t size = (size_t)2 << 30;
    char *block = malloc(size);
    /* Past the memory limit there is nothing: writing to it crashes. */
    if (!block) block = (char *)8;
    for (size_t i = 0; i < size; i += 4096) block[i] = 1;
    free(block);
  } else if (strcmp(g->fault, "leak") == 0) {
    /* A leak in small steps: the blocks are kept, one page of each
     * touched, until the allocator has none left. */
    char *block;
    while ((block = malloc((size_t)1 << 20)) != NULL) *(volatile char *)block = 1;
    volatile char *nowhere = block;
    *nowhere = 1;
  } else if (strcmp(g->fault, "huge") == 0) {
    volatile size_t size = (size_t)1 << 62;
    volatile char *block = malloc(size);
    *block = 1;
    free((void *)block);
  }
  return 0;
}

static void destroy(void *state) { free(state); }

static const gaugelab_gauge_api table = {
    TEST_ABI, TEST_TABLE_SIZE, "misbehaving", "0.1", create, sample, destroy, NULL,
};

const gaugelab_gauge_api *gaugelab_gauge_entry(uint32_t host_abi_version) {
  (void)host_abi_version;
  return &table;
}
