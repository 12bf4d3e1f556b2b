// Draws a waveform as an SVG picture on a time axis: marks and spaces to
// scale, and for each recognised frame its leader, every bit's value and the
// byte boundaries.
#pragma once

#include "annotate.h"
#include "waveform.h"

#include <string>
#include <vector>

inline constexpr double PLOT_SCALE_DEFAULT_PX_PER_MS = 20;

struct PlotOptions {
    double px_per_ms = PLOT_SCALE_DEFAULT_PX_PER_MS;
    std::string title; // shown above the drawing, e.g. the file name
};

inline constexpr double PLOT_SCALE_MIN_PX_PER_MS = 0.1;
inline constexpr double PLOT_SCALE_MAX_PX_PER_MS = 1000;
// A leading or trailing space longer than this is drawn cut to this length
// (or to the width of its label, at small scales), labelled with its real
// one, so that a long silence does not dwarf the code.
inline constexpr uint32_t PLOT_EDGE_SPACE_MAX_US = 5000;
// A space inside the waveform longer than this (more than any gap between
// the repeated frames of a protocol) is drawn broken: PLOT_CUT_SPACE_DRAWN_US
// of it (or the width of its label), with a break mark and its real length.
inline constexpr uint32_t PLOT_INNER_SPACE_MAX_US = 50'000;
inline constexpr uint32_t PLOT_CUT_SPACE_DRAWN_US = 10'000;
// No wider picture is drawn: some 4 MB of SVG at the most.
inline constexpr double PLOT_WIDTH_MAX_PX = 200'000;

// The picture into svg; false with a reason (and the --scale that would
// do) when it would be wider than PLOT_WIDTH_MAX_PX.
bool render_svg(const Waveform &wave, const std::vector<FrameNote> &frames,
                const PlotOptions &options, std::string &svg, std::string &error);
