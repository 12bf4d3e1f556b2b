/* The sysfs GPIO stand-in's own C API, for unit tests that link the library
 * directly instead of preloading it. Everything else it offers is the C
 * library's interface, intercepted. */
#ifndef TAVISIM_H
#define TAVISIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rereads the TAVI_SIM_* environment and starts over: clock, ports, counts,
 * open files and waveform. A setting that cannot be used ends the process
 * with status 98, as it does at start-up. */
void tavisim_reset(void);

/* The virtual clock, in microseconds since the epoch. */
int64_t tavisim_now_us(void);

/* Value-file samples taken since start or since the last reset. */
int64_t tavisim_sample_count(void);

/* Every setting the stand-in reads, for tests that start each case from
 * none of them. */
static const char *const TAVISIM_SETTINGS[] = {
    "TAVI_SIM_WAVE",       "TAVI_SIM_WAVE_START_US",   "TAVI_SIM_SAMPLE_US",
    "TAVI_SIM_CLOCK_US",   "TAVI_SIM_LAYOUT",          "TAVI_SIM_EXPORTED",
    "TAVI_SIM_FAIL",       "TAVI_SIM_DIRECTION_AFTER", "TAVI_SIM_VALUE_EMPTY",
    "TAVI_SIM_VALUE_TEXT", "TAVI_SIM_VANISH_AFTER",    "TAVI_SIM_SYSTEM_STATUS",
    "TAVI_SIM_TOOLS",      "TAVI_SIM_MAX_SAMPLES",     "TAVI_SIM_LOG",
    "TAVI_SIM_LINE_FILE",  "TAVI_SIM_POLICY"};

#ifdef __cplusplus
}
#endif

#endif
