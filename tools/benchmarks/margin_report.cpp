#include "margin_report.h"

#include "ir_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string printed(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string limit_text(const MarginRow &row) {
    if (!row.decodes_at_start) {
        return "none";
    }
    return (row.first_failure_found ? "" : "at least ") + knob_text(row.knob, row.found);
}

std::string guarantee_text(const MarginRow &row) {
    if (!row.guarantee.holds_at_start) {
        return "none";
    }
    return (row.guarantee.reason == nullptr ? "at least " : "") +
           knob_text(row.knob, row.guarantee.limit);
}

std::string setting_text(const MarginStudy &study, Knob knob) {
    if (knob == Knob::SamplePeriod) {
        return "no jitter, no stretch";
    }
    return std::string(knob == Knob::Jitter ? "no stretch" : "no jitter") + ", sampled every " +
           std::to_string(study.sample_us) + " µs";
}

// A step of 1, 2 or 5 times a power of ten that cuts [0, top] into a few
// pieces.
double tick_step(double top) {
    const double rough = top / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    return 10 * power;
}

constexpr double PANEL_WIDTH = 300;
constexpr double PANEL_GAP = 30;
constexpr double LABEL_WIDTH = 50;
constexpr double BAR_HEIGHT = 22;
constexpr double ROW_HEIGHT = 44;
constexpr double TOP = 96;
constexpr double MARGIN = 20;

const char *const STYLE = R"(
  text { font-family: sans-serif; fill: #222222; }
  .title { font-size: 15px; font-weight: bold; }
  .caption { font-size: 11px; fill: #555555; }
  .panel-title { font-size: 13px; font-weight: bold; }
  .format { font-size: 12px; }
  .value { font-size: 10px; }
  .bar { fill: #8fb3de; }
  .guarantee { fill: #b0301c; }
  .guarantee-value { font-size: 10px; fill: #b0301c; }
  .axis, .tick { stroke: #444444; }
  .grid { stroke: #dddddd; }
  .tick-label { font-size: 10px; }
)";

std::string svg_number(double v) {
    return printed("%.1f", v);
}

} // namespace

const char *format_name(uint8_t mode) {
    return mode == IR_AEHA ? "AEHA" : mode == IR_NEC ? "NEC" : mode == IR_SIRC ? "SIRC" : "?";
}

const char *knob_name(Knob knob) {
    switch (knob) {
    case Knob::SamplePeriod:
        return "sampling period";
    case Knob::Jitter:
        return "jitter";
    case Knob::Stretch:
        return "pulse stretch";
    }
    return "?";
}

std::string knob_text(Knob knob, double value) {
    if (knob == Knob::Jitter) {
        return printed("%.1f %%", value);
    }
    return printed("%.0f µs", value);
}

bool row_consistent(const MarginRow &row) {
    if (!row.guarantee.holds_at_start) {
        return true;
    }
    return row.decodes_at_start && row.fails_below.empty();
}

std::string row_summary(const MarginRow &row) {
    std::string s = std::string(format_name(row.mode)) + ", " + knob_name(row.knob) + ": all " +
                    std::to_string(row.frames) + " come back up to " + limit_text(row);
    if (row.first_failure_found) {
        s += ", not at " + knob_text(row.knob, row.first_failure);
    }
    s += "; the decoding guarantees " + guarantee_text(row);
    if (row.guarantee.reason != nullptr) {
        s += std::string(" (then ") + row.guarantee.reason + ")";
    }
    for (double v : row.fails_below) {
        s += "; BUT some fail at " + knob_text(row.knob, v);
    }
    if (row.bisected_from >= 0) {
        s += "; bisected above " + knob_text(row.knob, row.bisected_from);
    }
    return s;
}

std::string margin_table(const MarginStudy &study) {
    const std::string n = std::to_string(study.frames);
    std::string t;
    t += "# Decoding margins\n\n";
    t += "Made by `scripts/margins` (" + n + " random frames per format, seed " +
         std::to_string(study.seed) +
         "); do not edit by hand. The picture: [margins.svg](margins.svg).\n\n";
    t += "| Format | Knob | Setting of the others | All " + n +
         " frames come back up to | First failure | The decoding guarantees up to | What "
         "then gives way first |\n";
    t += "|---|---|---|---|---|---|---|\n";
    for (const MarginRow &row : study.rows) {
        t += "| " + std::string(format_name(row.mode)) + " | " + knob_name(row.knob) + " | " +
             setting_text(study, row.knob) + " | " + limit_text(row) + " | " +
             (row.first_failure_found ? knob_text(row.knob, row.first_failure) : "-") + " | " +
             guarantee_text(row) + " | " +
             (row.guarantee.reason != nullptr ? row.guarantee.reason : "-") + " |\n";
    }
    std::string notes;
    for (const MarginRow &row : study.rows) {
        const std::string name = std::string(format_name(row.mode)) + ", " + knob_name(row.knob);
        for (double v : row.fails_below) {
            notes += "- " + name + ": frames failed at " + knob_text(row.knob, v) +
                     ", which the decoding guarantees: the decoder or the model is wrong.\n";
        }
        if (row.bisected_from >= 0) {
            notes += "- " + name + ": the edge above " + knob_text(row.knob, row.bisected_from) +
                     " was bisected, not run step by step; a dip below it could hide.\n";
        }
    }
    if (!notes.empty()) {
        t += "\n" + notes;
    }
    const std::string verified = study.verify == 1   ? std::string("one value")
                                 : study.verify == 0 ? std::string("no value")
                                                     : std::to_string(study.verify) + " values";
    t += R"(
How the figures come about:

- Each frame is a random code of its format (AEHA 3 to 8 bytes with a valid
  check nibble, NEC 4 bytes with byte 3 the complement of byte 2, SIRC 2
  bytes), sent by the real `tavisend` on the wiringPi stand-in and played
  into the real `tavirecv PORT 255 1` (format recognised from the leader) on
  the sysfs stand-in, after a random dark start of 0 to 999 µs so that the
  sampling meets each frame at another phase. A frame comes back when
  `tavirecv` prints its bytes (SIRC: byte 0 without bit 7).
- Jitter scales each mark and space by its own random factor within
  1 ± PCT/100 (the same draws for every PCT, so a frame only gets worse as
  PCT grows); the stretch lengthens every mark and shortens every space by D.
- "Come back up to": every frame came back at this value and at every
  step (1 µs, 0.1 %) below it. Up to the guaranteed limit (the limit itself
  and )" +
         verified + R"( below it are run as a check); above it each step is run
  in turn until a frame fails. A step stops at its first failing frame.
- "The decoding guarantees" is computed, not measured: the largest value up
  to which every frame of the study (any code, any draw, any sampling
  phase) is sure to be taken. Each element must land in its decoder's
  window (bit spaces between the bounds and on their side of the bit
  threshold, bit marks between threshold / 8 and 3 x threshold / 2, the
  leader mark in proportion to the leader space and within AEHA's 2000 to
  6000 µs or NEC's 7000 to 11000 µs, leader spaces of 1200 to 2999 µs and
  3400 to 5600 µs, SIRC marks 226..1799 µs with 900 µs between 0 and 1,
  SIRC spaces 226..1199 µs and within 350 µs of each other, SIRC leader
  marks 1800..3599 µs), and the code, encoded back by its protocol's
  encoder, must reproduce the frame: its length against the encoded one's
  (the frame's scale) within the protocol's unit window, and every element,
  the receiver's skew taken off, within the protocol's share of its encoded
  length plus its share of the unit, at that scale
  ([protocols.md](protocols.md#encoded-back)), and every mark with its
  neighbour, together, within the share of their joint length plus the
  unit's share. The skew (marks longer and spaces shorter by one amount) is
  the median of the errors of the frame's levels of up to two units, held
  to 200 µs. The scale is taken at its worst over every code of the study's
  lengths, and each level, the skew and the scale at their worst apart.
- Levels are timed back to back, each from the sample that ended the one
  before it, so a sampled length is a whole number of sampling periods,
  rounded down or up, and no level needs more than one sample inside it to
  be seen. The leader mark is timed from the wait's sample that found the
  line low; at real-time priority the wait samples every 160 µs and starts
  the timing 80 µs before that sample, which the guarantee allows for too.
- A stretch is a skew: the fit takes up to 200 µs of it off every level,
  and the tolerance holds the rest, so the stretch goes on until a
  decoder's window gives way (AEHA's and NEC's 0 spaces, shortened, reach
  a sixth of the bit threshold; SIRC's 0 marks, lengthened, reach 900 µs).
- Under sampling and jitter the guarantee must allow for one level read or
  drawn one way while most of the short levels go the other: the median
  skew then follows them, and the one level lies twice its error from
  them. Under jitter it must allow too for the leader mark drawn long
  while every other element is drawn short, which moves the frame's scale
  against the leader mark; its tolerance gives way there first. Sampled
  lengths follow one another (what one level loses the next gains), and
  random draws over the 31 to 131 elements of a frame average out, which
  is why every frame comes back well beyond both guarantees.
- SIRC sends each frame three times; a code counts only when the next
  frame of the press is the same code, as SIRC has no check. Its marks
  carry the bits: the skew taken off, a 0 mark must lie within 0.65 to
  1.35 T of the frame's unit T and a 1 mark within 1.5 to 2.5 T, bands
  that never meet, so a 0 mark stretched across the decoder's 900 µs line
  reads as a 1 that does not reproduce, and the frame is refused.
)";
    return t;
}

std::string margin_plot(const MarginStudy &study) {
    const Knob knobs[] = {Knob::SamplePeriod, Knob::Jitter, Knob::Stretch};
    const uint8_t modes[] = {IR_AEHA, IR_NEC, IR_SIRC};
    const double width = 2 * MARGIN + 3 * PANEL_WIDTH + 2 * PANEL_GAP;
    const double plot_height = 3 * ROW_HEIGHT;
    const double height = TOP + plot_height + 34;
    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(width) + "\" height=\"" +
         svg_number(height) + "\" viewBox=\"0 0 " + svg_number(width) + " " + svg_number(height) +
         "\">\n";
    s += "<style>" + std::string(STYLE) + "</style>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<text class=\"title\" x=\"" + svg_number(MARGIN) +
         "\" y=\"22\">Decoding margins: " + std::to_string(study.frames) +
         " random frames per format</text>\n";
    s += "<text class=\"caption\" x=\"" + svg_number(MARGIN) +
         "\" y=\"40\">bars: the largest value up to which all frames came back; red marks: the "
         "limit that the decoding guarantees</text>\n";
    for (size_t k = 0; k < 3; ++k) {
        const Knob knob = knobs[k];
        const double left = MARGIN + static_cast<double>(k) * (PANEL_WIDTH + PANEL_GAP);
        const double axis_left = left + LABEL_WIDTH;
        const double axis_width = PANEL_WIDTH - LABEL_WIDTH - 10;
        double top_value = 0;
        for (const MarginRow &row : study.rows) {
            if (row.knob == knob) {
                top_value = std::max({top_value, row.found, row.guarantee.limit});
            }
        }
        top_value = top_value <= 0 ? 1 : top_value * 1.15;
        const double step = tick_step(top_value);
        const double scale = axis_width / top_value;
        const std::string title =
            std::string(knob_name(knob)) + (knob == Knob::Jitter ? " (%)" : " (µs)");
        s += "<text class=\"panel-title\" x=\"" + svg_number(left) + "\" y=\"" +
             svg_number(TOP - 26) + "\">" + title + "</text>\n";
        s += "<text class=\"caption\" x=\"" + svg_number(left) + "\" y=\"" + svg_number(TOP - 10) +
             "\">" + setting_text(study, knob) + "</text>\n";
        for (double v = 0; v <= top_value + 1e-9; v += step) {
            const double x = axis_left + v * scale;
            s += "<line class=\"grid\" x1=\"" + svg_number(x) + "\" y1=\"" + svg_number(TOP) +
                 "\" x2=\"" + svg_number(x) + "\" y2=\"" + svg_number(TOP + plot_height) + "\"/>\n";
            s += "<text class=\"tick-label\" x=\"" + svg_number(x) + "\" y=\"" +
                 svg_number(TOP + plot_height + 16) + "\" text-anchor=\"middle\">" +
                 printed("%g", v) + "</text>\n";
        }
        s += "<line class=\"axis\" x1=\"" + svg_number(axis_left) + "\" y1=\"" +
             svg_number(TOP + plot_height) + "\" x2=\"" + svg_number(axis_left + axis_width) +
             "\" y2=\"" + svg_number(TOP + plot_height) + "\"/>\n";
        for (size_t m = 0; m < 3; ++m) {
            const double y =
                TOP + static_cast<double>(m) * ROW_HEIGHT + (ROW_HEIGHT - BAR_HEIGHT) / 2;
            s += "<text class=\"format\" x=\"" + svg_number(left) + "\" y=\"" +
                 svg_number(y + BAR_HEIGHT / 2 + 4) + "\">" + format_name(modes[m]) + "</text>\n";
            for (const MarginRow &row : study.rows) {
                if (row.knob != knob || row.mode != modes[m]) {
                    continue;
                }
                const double bar = row.decodes_at_start ? row.found * scale : 0;
                s += "<rect class=\"bar\" x=\"" + svg_number(axis_left) + "\" y=\"" +
                     svg_number(y) + "\" width=\"" + svg_number(bar) + "\" height=\"" +
                     svg_number(BAR_HEIGHT) + "\"><title>" + limit_text(row) + "</title></rect>\n";
                s += "<text class=\"value\" x=\"" + svg_number(axis_left + 4) + "\" y=\"" +
                     svg_number(y + BAR_HEIGHT / 2 + 3) + "\">" + limit_text(row) + "</text>\n";
                if (row.guarantee.holds_at_start) {
                    const double gx = axis_left + row.guarantee.limit * scale;
                    s += "<rect class=\"guarantee\" x=\"" + svg_number(gx - 1.5) + "\" y=\"" +
                         svg_number(y - 4) + "\" width=\"3\" height=\"" +
                         svg_number(BAR_HEIGHT + 8) + "\"><title>guaranteed up to " +
                         guarantee_text(row) + "</title></rect>\n";
                    s += "<text class=\"guarantee-value\" x=\"" +
                         svg_number(std::max(axis_left + bar, gx) + 5) + "\" y=\"" +
                         svg_number(y + BAR_HEIGHT / 2 + 3) + "\">" + guarantee_text(row) +
                         "</text>\n";
                }
            }
        }
    }
    s += "</svg>\n";
    return s;
}
