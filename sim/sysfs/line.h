// The input line that the receiver samples. On the virtual line a reading
// of a value file is one sample: it costs the sampling period on the
// virtual clock and shows the waveform's level at the new time. On the
// real-time line (TAVI_SIM_LINE_FILE) the reads of a real file are the
// samples, on the real clock.
#pragma once

#include "kernel.h"
#include "waveform.h"

#include <cstddef>

namespace tavisim {

// Forgets the samples taken and the real-time line's state.
void clear_line();
// Loads the waveform of the settings, or readies the real-time line.
void load_line();

bool on_real_time_line();

// The virtual line's level now: 0 low, 1 high.
int virtual_line_level();
// The waveform the virtual line plays.
const Waveform &line_waveform();

// One sample of the virtual line, also for a refused opening of a value
// file; the sample limit ends the process here.
void count_sample();
// The text that a reading of the value file of `port` shows: the level,
// unless a fault of the settings says otherwise; returns its length.
size_t sample_value(int port, char (&text)[MAX_TEXT]);

} // namespace tavisim
