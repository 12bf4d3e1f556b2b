#include "demodulator.h"

#include <algorithm>
#include <cinttypes>

namespace {

void emit(const Demodulator &d, const char *kind, uint64_t us) {
    if (d.out != nullptr) {
        std::fprintf(d.out, "%s %" PRIu64 "\n", kind, us);
    }
}

// A lit stretch [rise, fall) has ended.
void lit_stretch(Demodulator &d, uint64_t rise, uint64_t fall) {
    if (fall == rise) {
        return; // no time lit, no light
    }
    if (d.in_mark && rise - d.mark_end_us < CARRIER_GAP_MAX_US) {
        d.mark_end_us = fall;
        return;
    }
    // Each carrier cycle starts dark: the mark began one dark half, taken as
    // long as the lit half, before the first lit half; never before the
    // previous mark ended, nor before the clock started.
    const uint64_t floor_us = d.in_mark ? d.mark_end_us : 0;
    const uint64_t start = rise - std::min(fall - rise, rise - floor_us);
    if (d.in_mark && start == d.mark_end_us) {
        d.mark_end_us = fall; // no dark time left between them
        return;
    }
    if (d.in_mark) {
        emit(d, "pulse", d.mark_end_us - d.mark_start_us);
        emit(d, "space", start - d.mark_end_us);
    }
    d.in_mark = true;
    d.mark_start_us = start;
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
    emit(d, "pulse", d.mark_end_us - d.mark_start_us);
    if (now_us > d.mark_end_us) {
        emit(d, "space", now_us - d.mark_end_us);
    }
    d.in_mark = false;
}
