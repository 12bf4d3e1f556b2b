/*
 * Draws a waveform and the frames found in it as one SVG picture, built up as text. make_axis
 * first decides which parts of long spaces to leave out, and the TimeAxis it returns turns a time
 * into an x coordinate for everything drawn afterwards. Signal, frames and time axis are then
 * appended in that order, each as a group of its own. Since they share the one axis, a cut moves
 * all of them alike. A picture that would be too wide is refused before any SVG is written.
 */
#include "svg_plot.h"

#include "bench_run.h"
#include "ir_format.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// The rows from top to bottom, in px: title, caption, leader box, byte labels, bit labels, signal,
// time axis with its tick labels. They are fixed, so only the width depends on the waveform.
constexpr double MARGIN_LEFT = 40;
constexpr double MARGIN_RIGHT = 40;
constexpr double TITLE_Y = 22;
constexpr double CAPTION_Y = 40;
constexpr double LEADER_TOP = 50;
constexpr double LEADER_HEIGHT = 18;
constexpr double BYTE_LABEL_Y = 86;
constexpr double BIT_LABEL_Y = 106;
constexpr double BIT_EDGE_TOP = 94;
constexpr double SIGNAL_HIGH_Y = 116;
constexpr double SIGNAL_LOW_Y = 156;
constexpr double AXIS_Y = 176;
constexpr double TICK_LENGTH = 6;
constexpr double MINOR_TICK_LENGTH = 3;
constexpr double TICK_LABEL_Y = 192;
constexpr double HEIGHT = 204;
constexpr double LABEL_SPACING_MIN_PX = 50;
constexpr double MINOR_SPACING_MIN_PX = 4;
constexpr double MIN_WIDTH = 320;
// Room for a label in small type: a gap's length, a leader's name.
constexpr double GAP_LABEL_PX = 140;
// An estimate of the mean character width, as the real one depends on the viewer's font.
constexpr double SMALL_CHAR_PX = 6.5;
// The "//" drawn where a long space is cut.
constexpr double BREAK_GAP_PX = 2.5;
constexpr double BREAK_SLANT_PX = 2;
constexpr double BREAK_HALF_HEIGHT_PX = 5;

// The selectors are the class names that the drawing functions below pass as cls or write into
// their elements; a name changed in one place loses its style unless it is changed in the other.
constexpr const char *STYLE = R"(
  .background { fill: #ffffff; }
  text { font-family: sans-serif; fill: #222222; }
  .title { font-size: 15px; font-weight: bold; }
  .caption { font-size: 11px; fill: #555555; }
  .mark { fill: #f6c8c0; }
  .level { fill: none; stroke: #b0301c; stroke-width: 1.5; }
  .leader { fill: #d8e4f8; stroke: #4a6fa5; }
  .leader-label, .stop-label, .gap-label { font-size: 11px; }
  .byte-boundary { stroke: #4a6fa5; stroke-dasharray: 4 3; }
  .byte-label { font-size: 11px; font-weight: bold; fill: #2b4c7e; }
  .bit { font-size: 10px; font-family: monospace; }
  .bit-edge { stroke: #aaaaaa; }
  .axis-line, .tick { stroke: #444444; }
  .break { stroke: #444444; stroke-width: 1.5; }
  .tick-label { font-size: 10px; }
)";

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Goes character by character, so the '&' of an entity just written is not escaped again. The
// result fits both element text and double-quoted attributes.
std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The part of a long space that is not drawn: [start_us, end_us).
struct Cut {
    uint64_t start_us;
    uint64_t end_us;
};

// Maps waveform time to x, leaving out the cuts of long spaces.
struct TimeAxis {
    uint64_t first_us; // the time drawn at the left margin
    uint64_t last_us;  // the time drawn at the right margin
    double px_per_us;
    std::vector<Cut> cuts; // inside (first_us, last_us), in time order
    // Times outside the drawn range land on the margins. With first_us 0 and one cut [1000, 5000),
    // t = 7000 is drawn where 3000 would be without the cut, and every time inside the cut falls
    // on the x of 1000.
    double x(uint64_t t) const {
        const uint64_t clipped = t < first_us ? first_us : (t > last_us ? last_us : t);
        uint64_t left_out = 0;
        for (const Cut &c : cuts) {
            // The cuts are in time order, so no later one can start before this time either.
            if (clipped <= c.start_us) {
                break;
            }
            left_out += (clipped < c.end_us ? clipped : c.end_us) - c.start_us;
        }
        return MARGIN_LEFT + static_cast<double>(clipped - first_us - left_out) * px_per_us;
    }
};

// How much of a long space is drawn: at either end PLOT_EDGE_SPACE_MAX_US,
// inside PLOT_CUT_SPACE_DRAWN_US, or enough for its label at small scales.
uint64_t space_kept_us(double px_per_us, bool edge) {
    // At 0.1 px per us a label of 140 px needs 1400 us of space.
    const double for_label = GAP_LABEL_PX / px_per_us;
    const uint32_t kept = edge ? PLOT_EDGE_SPACE_MAX_US : PLOT_CUT_SPACE_DRAWN_US;
    return for_label > kept ? static_cast<uint64_t>(for_label) : kept;
}

// make_axis and draw_signal both ask this function, so a space is labelled as cut exactly when the
// axis shortens it. Its strict comparisons also guarantee that a cut space is longer than what is
// kept of it, which the unsigned subtractions in make_axis rely on.
bool is_cut(const Waveform &wave, size_t k, double px_per_us) {
    const WaveElement &e = wave[k];
    const bool edge = k == 0 || k + 1 == wave.size();
    if (e.mark) {
        return false;
    }
    // An inner space has to pass two limits: long enough to be worth cutting, and longer than the
    // piece that would remain.
    return edge ? e.us > space_kept_us(px_per_us, true)
                : e.us > PLOT_INNER_SPACE_MAX_US && e.us > space_kept_us(px_per_us, false);
}

TimeAxis make_axis(const Waveform &wave, double px_per_ms) {
    TimeAxis axis{0, wave_duration_us(wave), px_per_ms / 1000.0, {}};
    const uint64_t edge_kept = space_kept_us(axis.px_per_us, true);
    const uint64_t inner_kept = space_kept_us(axis.px_per_us, false);
    uint64_t t = 0;
    for (size_t k = 0; k < wave.size(); ++k) {
        const WaveElement &e = wave[k];
        if (is_cut(wave, k, axis.px_per_us)) {
            if (k == 0) {
                // A leading space loses its beginning, so that the part next to the signal stays;
                // a trailing one loses its end below. Neither needs a Cut, as x() clips to the
                // drawn range.
                axis.first_us = e.us - edge_kept;
            } else if (k + 1 == wave.size()) {
                axis.last_us -= e.us - edge_kept;
            } else {
                // Half of the kept length stays at either end: a space of 90000 us from t = 10000
                // with 4000 kept is cut over [12000, 98000).
                axis.cuts.push_back({t + inner_kept / 2, t + e.us - inner_kept / 2});
            }
        }
        t += e.us;
    }
    return axis;
}

// Escapes the text itself, so callers pass it raw; cls and anchor are written as they are.
void text_element(std::string &svg, const char *cls, double x, double y, const std::string &text,
                  const char *anchor = "middle") {
    svg += "  <text class=\"" + std::string(cls) + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" text-anchor=\"" + anchor + "\">" + escape(text) + "</text>\n";
}

void line_element(std::string &svg, const char *cls, double x1, double y1, double x2, double y2) {
    svg += "  <line class=\"" + std::string(cls) + "\" x1=\"" + number(x1) + "\" y1=\"" +
           number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) + "\"/>\n";
}

// "//" across a line where a long space is cut.
void draw_break(std::string &svg, double x, double y) {
    // Two parallel strokes, 2.5 px left and right of x, each rising 10 px while it moves 4 px to
    // the right.
    for (const double dx : {-BREAK_GAP_PX, BREAK_GAP_PX}) {
        line_element(svg, "break", x + dx - BREAK_SLANT_PX, y + BREAK_HALF_HEIGHT_PX,
                     x + dx + BREAK_SLANT_PX, y - BREAK_HALF_HEIGHT_PX);
    }
}

void draw_signal(std::string &svg, const Waveform &wave, const TimeAxis &axis) {
    svg += "<g class=\"signal\">\n";
    // Starts low, so that a waveform beginning with a mark shows its rising edge.
    std::string path = "M " + number(axis.x(0)) + " " + number(SIGNAL_LOW_Y);
    uint64_t t = 0;
    for (size_t k = 0; k < wave.size(); ++k) {
        const WaveElement &e = wave[k];
        const double x0 = axis.x(t);
        const double x1 = axis.x(t + e.us);
        const double y = e.mark ? SIGNAL_HIGH_Y : SIGNAL_LOW_Y;
        if (e.mark) {
            svg += "  <rect class=\"mark\" x=\"" + number(x0) + "\" y=\"" + number(SIGNAL_HIGH_Y) +
                   "\" width=\"" + number(x1 - x0) + "\" height=\"" +
                   number(SIGNAL_LOW_Y - SIGNAL_HIGH_Y) + "\"/>\n";
        }
        // V draws the edge to this element's level and H its length; between two elements of the
        // same level V moves nothing.
        path += " V " + number(y) + " H " + number(x1);
        if (is_cut(wave, k, axis.px_per_us)) {
            const double middle = (x0 + x1) / 2;
            text_element(svg, "gap-label", middle, SIGNAL_LOW_Y - 6,
                         "space " + std::to_string(e.us) + " us (cut)");
            // Only an inner cut has drawn time on both sides and needs the break, on the signal
            // and on the axis; a space at either end is just shorter.
            if (k > 0 && k + 1 < wave.size()) {
                draw_break(svg, middle, SIGNAL_LOW_Y);
                draw_break(svg, middle, AXIS_Y);
            }
        }
        t += e.us;
    }
    // Lets the line fall after a final mark.
    path += " V " + number(SIGNAL_LOW_Y);
    svg += "  <path class=\"level\" d=\"" + path + "\"/>\n</g>\n";
}

void draw_frame(std::string &svg, const FrameNote &frame, const TimeAxis &axis) {
    svg += "<g class=\"frame\" data-format=\"" + std::string(format_name(frame.format)) + "\">\n";
    const double lx0 = axis.x(frame.start_us);
    const double lx1 = axis.x(frame.leader_end_us);
    svg += "  <rect class=\"leader\" x=\"" + number(lx0) + "\" y=\"" + number(LEADER_TOP) +
           "\" width=\"" + number(lx1 - lx0) + "\" height=\"" + number(LEADER_HEIGHT) + "\"/>\n";
    // The leader is a mark and a space, and the note holds only its end and the mark's length, so
    // the space is what remains.
    const uint64_t leader_space_us = frame.leader_end_us - frame.start_us - frame.leader_mark_us;
    const std::string leader = std::string(format_name(frame.format)) + " leader " +
                               std::to_string(frame.leader_mark_us) + " + " +
                               std::to_string(leader_space_us) + " us";
    // Inside the box when it fits, else just after it.
    if (static_cast<double>(leader.size()) * SMALL_CHAR_PX < lx1 - lx0) {
        text_element(svg, "leader-label", (lx0 + lx1) / 2, LEADER_TOP + 13, leader);
    } else {
        text_element(svg, "leader-label", lx1 + 4, LEADER_TOP + 13, leader, "start");
    }
    for (size_t b = 0; b < frame.bytes.size(); ++b) {
        const ByteNote &byte = frame.bytes[b];
        const double x0 = axis.x(byte.start_us);
        const double x1 = axis.x(byte.end_us);
        // Each byte draws its left boundary and only the last its right one too, so adjoining
        // bytes do not get the same dashed line twice.
        line_element(svg, "byte-boundary", x0, BYTE_LABEL_Y - 14, x0, SIGNAL_LOW_Y);
        if (b + 1 == frame.bytes.size()) {
            line_element(svg, "byte-boundary", x1, BYTE_LABEL_Y - 14, x1, SIGNAL_LOW_Y);
        }
        std::string label = "byte " + std::to_string(b) + ": " + hex_byte(byte.value);
        // The first SIRC byte is complete with SIRC_COMMAND_BITS bits; any other byte without 8
        // bits gets its bit count in the label.
        const bool whole =
            byte.bits == 8 || (frame.format == IR_SIRC && b == 0 && byte.bits == SIRC_COMMAND_BITS);
        if (!whole) {
            label += " (" + std::to_string(byte.bits) + " bits)";
        }
        text_element(svg, "byte-label", (x0 + x1) / 2, BYTE_LABEL_Y, label);
    }
    for (const BitNote &bit : frame.bits) {
        const double x0 = axis.x(bit.start_us);
        const double x1 = axis.x(bit.end_us);
        line_element(svg, "bit-edge", x0, BIT_EDGE_TOP, x0, BIT_LABEL_Y + 2);
        text_element(svg, "bit", (x0 + x1) / 2, BIT_LABEL_Y, bit.value != 0 ? "1" : "0");
    }
    if (frame.has_stop_mark) {
        // Shares the row of the leader's name and begins at the stop mark, running to the right of
        // it.
        text_element(svg, "stop-label", axis.x(frame.stop_start_us), LEADER_TOP + 13, "stop",
                     "start");
    }
    svg += "</g>\n";
}

// A tick spacing from the 1-2-5 series that keeps labels readable.
uint64_t label_step_us(double px_per_us) {
    constexpr uint64_t series[] = {1, 2, 5};
    // Steps are tried in rising order, so the first that fits is the smallest. At 0.08 px per us
    // 500 us give 40 px, too few, and 1000 us give 80, so the labels stand 1 ms apart.
    for (uint64_t decade = 100; decade <= 100'000'000'000ULL; decade *= 10) {
        for (uint64_t m : series) {
            if (static_cast<double>(m * decade) * px_per_us >= LABEL_SPACING_MIN_PX) {
                return m * decade;
            }
        }
    }
    return 1'000'000'000'000ULL;
}

std::string ms_label(uint64_t us) {
    char text[32];
    if (us % 1000 == 0) {
        std::snprintf(text, sizeof text, "%llu ms", static_cast<unsigned long long>(us / 1000));
    } else {
        // Label steps are multiples of 100 us, so one decimal is exact: 500 us reads 0.5 ms.
        std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(us) / 1000.0);
    }
    return text;
}

void draw_ticks(std::string &svg, const TimeAxis &axis, uint64_t from_us, uint64_t to_us) {
    const uint64_t step = label_step_us(axis.px_per_us);
    // Divides evenly, as the smallest step is 100 us; so each labelled time is also a multiple of
    // minor and the loop meets it.
    const uint64_t minor = step / 5;
    const bool draw_minor = static_cast<double>(minor) * axis.px_per_us >= MINOR_SPACING_MIN_PX;
    const uint64_t stride = draw_minor ? minor : step;
    // Rounds from_us up to a multiple of stride, which ties ticks to waveform time and not to the
    // start of the stretch: from 1250 with a stride of 100 the first is at 1300.
    for (uint64_t t = (from_us + stride - 1) / stride * stride; t <= to_us; t += stride) {
        const double x = axis.x(t);
        if (t % step == 0) {
            line_element(svg, "tick", x, AXIS_Y, x, AXIS_Y + TICK_LENGTH);
            text_element(svg, "tick-label", x, TICK_LABEL_Y, ms_label(t));
        } else {
            line_element(svg, "tick", x, AXIS_Y, x, AXIS_Y + MINOR_TICK_LENGTH);
        }
    }
}

// Ticks on the drawn stretches of time only, none inside a cut.
void draw_axis(std::string &svg, const TimeAxis &axis) {
    svg += "<g class=\"axis\">\n";
    line_element(svg, "axis-line", axis.x(axis.first_us), AXIS_Y, axis.x(axis.last_us), AXIS_Y);
    // Each pass covers the stretch from the end of the last cut to the start of the next; the call
    // after the loop covers the rest, or the whole axis when there are no cuts.
    uint64_t from = axis.first_us;
    for (const Cut &c : axis.cuts) {
        draw_ticks(svg, axis, from, c.start_us);
        from = c.end_us;
    }
    draw_ticks(svg, axis, from, axis.last_us);
    svg += "</g>\n";
}

std::string headline(const std::vector<FrameNote> &frames, const std::string &title) {
    std::string text = title.empty() ? "" : title + ": ";
    if (frames.empty()) {
        return text + "no frame of a known format";
    }
    // Only the first frame is described; the number added for several counts that one too.
    text += describe_frame(frames.front());
    if (frames.size() > 1) {
        text += ", " + std::to_string(frames.size()) + " frames";
    }
    return text;
}

} // namespace

bool render_svg(const Waveform &wave, const std::vector<FrameNote> &frames,
                const PlotOptions &options, std::string &svg, std::string &error) {
    // Everything below takes its x from this axis, so it has to be complete, cuts included, before
    // anything is measured or drawn.
    const TimeAxis axis = make_axis(wave, options.px_per_ms);
    double width = axis.x(axis.last_us) + MARGIN_RIGHT;
    if (width < MIN_WIDTH) {
        width = MIN_WIDTH;
    }
    if (width > PLOT_WIDTH_MAX_PX) {
        // Taking the margins off leaves the width that grows with the scale, and dividing by the
        // scale gives the milliseconds really drawn, without the cuts.
        const double drawn_ms = (width - MARGIN_LEFT - MARGIN_RIGHT) / options.px_per_ms;
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.1f",
                      std::floor((PLOT_WIDTH_MAX_PX - MARGIN_LEFT - MARGIN_RIGHT) / drawn_ms * 10) /
                          10);
        error = "the picture would be " + number(width) + " px wide, more than " +
                number(PLOT_WIDTH_MAX_PX) + ": draw it at --scale " + scale + " or less";
        return false;
    }
    const std::string head = headline(frames, options.title);
    svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
           number(HEIGHT) + "\" viewBox=\"0 0 " + number(width) + " " + number(HEIGHT) + "\">\n";
    // Written without text_element, so the title has to be escaped here.
    svg += "<title>" + escape(head) + "</title>\n";
    svg += "<style>" + std::string(STYLE) + "</style>\n";
    svg += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + number(width) + "\" height=\"" +
           number(HEIGHT) + "\"/>\n";
    text_element(svg, "title", MARGIN_LEFT, TITLE_Y, head, "start");
    text_element(svg, "caption", MARGIN_LEFT, CAPTION_Y,
                 "marks (carrier on) high and shaded, spaces low; bits least significant first; " +
                     number(options.px_per_ms) + " px per ms",
                 "start");
    // SVG paints in document order: the signal comes after the background, and the frames after
    // the signal, so that byte boundaries stay visible over the shaded marks.
    draw_signal(svg, wave, axis);
    for (const FrameNote &frame : frames) {
        draw_frame(svg, frame, axis);
    }
    draw_axis(svg, axis);
    svg += "</svg>\n";
    return true;
}
