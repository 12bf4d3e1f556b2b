#include "demodulator.h"

#include <algorithm>
#include <cinttypes>

namespace {

void emit(const Demodulator &d, const char *kind, uint64_t us) {
    if (d.out != nullptr) {
        std::fprintf(d.out, "%s %" PRIu64 "\n", kind, us);
    }
}

// Each carrier cycle starts dark: the mark began one dark part before its
// first lit part; never before the previous mark ended, nor before the clock
// started. Where that leaves no dark time, the two marks are one.
void decide_start(Demodulator &d, uint64_t dark_part_us) {
    const uint64_t floor_us = d.previous ? d.previous_end_us : 0;
    const uint64_t start = d.first_rise_us - std::min(dark_part_us, d.first_rise_us - floor_us);
    d.start_known = true;
    if (d.previous && start == d.previous_end_us) {
        d.mark_start_us = d.previous_start_us;
        d.previous = false;
        return;
    }
    if (d.previous) {
        emit(d, "pulse", d.previous_end_us - d.previous_start_us);
        emit(d, "space", start - d.previous_end_us);
        d.previous = false;
    }
    d.mark_start_us = start;
}

// A lit stretch [rise, fall) has ended.
void lit_stretch(Demodulator &d, uint64_t rise, uint64_t fall) {
    if (fall == rise) {
        return; // no time lit, no light
    }
    if (d.in_mark && rise - d.mark_end_us < CARRIER_GAP_MAX_US) {
        if (!d.start_known) {
            decide_start(d, rise - d.mark_end_us);
        }
        d.mark_end_us = fall;
        return;
    }
    if (d.in_mark) {
        if (!d.start_known) {
            decide_start(d, d.first_lit_us);
        }
        d.previous = true;
        d.previous_start_us = d.mark_start_us;
        d.previous_end_us = d.mark_end_us;
    }
    d.in_mark = true;
    d.start_known = false;
    d.first_rise_us = rise;
    d.first_lit_us = fall - rise;
    d.mark_end_us = fall;
}

} // namespace

void demod_level(Demodulator &d, uint64_t now_us, bool lit) {
    if (lit == d.lit) {
        return;
    }
    d.lit = lit;
    if (lit) {
        d.rise_us = now_us;
    } else {
        lit_stretch(d, d.rise_us, now_us);
    }
}

void demod_finish(Demodulator &d, uint64_t now_us) {
    demod_level(d, now_us, false);
    if (!d.in_mark) {
        return;
    }
    if (!d.start_known) {
        decide_start(d, d.first_lit_us);
    }
    emit(d, "pulse", d.mark_end_us - d.mark_start_us);
    if (now_us > d.mark_end_us) {
        emit(d, "space", now_us - d.mark_end_us);
    }
    d.in_mark = false;
}
