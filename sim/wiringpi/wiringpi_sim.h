// Every setting the wiringPi stand-in reads, for tests that start each case
// from none of them (sim/README.md says what each one does).
#pragma once

inline constexpr const char *WIRINGPI_SIM_SETTINGS[] = {
    "TAVI_SIM_TRACE",          "TAVI_SIM_CALLS",        "TAVI_SIM_RECORD",
    "TAVI_SIM_RECORD_ENTRIES", "TAVI_SIM_REALTIME",     "TAVI_SIM_SETUP_RESULT",
    "TAVI_SIM_SIGNAL",         "TAVI_SIM_SIGNAL_AFTER", "TAVI_SIM_POLICY"};
