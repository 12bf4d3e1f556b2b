/*
 * Builds the text of a .ir file in one string, with the durations in waveform order and no mark or
 * space label, so their alternation alone tells them apart.
 */
#include "flipper_ir.h"

#include <cstdio>

std::string write_flipper_ir(const std::string &signal_name, const Waveform &wave,
                             const Carrier &carrier) {
    char duty[32];
    std::snprintf(duty, sizeof duty, "%.6f", carrier.duty_cycle);
    std::string text = "Filetype: IR signals file\nVersion: 1\n#\nname: " + signal_name +
                       "\ntype: raw\nfrequency: " + std::to_string(carrier.hz) +
                       "\nduty_cycle: " + duty + "\ndata:";
    for (const WaveElement &e : wave) {
        text += " " + std::to_string(e.us);
    }
    return text + "\n";
}
