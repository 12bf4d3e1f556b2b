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

#ifdef __cplusplus
}

/* Every setting's name and default, and the list of them all
 * (TAVISIM_SETTINGS), for tests that start each case from none of them. */
#include "standin_settings.h"
#endif

#endif
