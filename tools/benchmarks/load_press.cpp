#include "load_press.h"

#include "bench_run.h"
#include "ir_frame.h"
#include "protocol_table.h"
#include "record_reader.h"
#include "transmission_decoder.h"
#include "wave_import.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

namespace {

constexpr const char *PORT = "18";
constexpr int HELD_NEC_REPEATS = 27; // 28 frames 108 ms apart: 3 s
constexpr int RAW_FRAMES = 20;
constexpr uint32_t NEC_PERIOD_US = 108'000;
constexpr int HEAVY_FRAMES = 10;
constexpr int HEAVY_PAIRS = 87;

// One frame of a press as the waveform shows it: where it starts (from the
// first mark), the dark before it, its code where it decodes.
struct Part {
    int64_t start_us = 0;
    int64_t gap_before_us = 0;
    std::vector<uint32_t> durations;
    bool decoded = false;
    IrFrame code;
};

// Split at every space of IR_FRAME_GAP_MIN_US or more, each part decoded on
// its own (none of the presses here needs a neighbour to decode).
std::vector<Part> parts_of(const Waveform &wave) {
    std::vector<Part> parts;
    std::vector<uint32_t> durations;
    int64_t at = 0;    // where the element under way starts
    int64_t start = 0; // the part under way
    int64_t gap = 0;   // the dark before it
    const auto close = [&] {
        if (!durations.empty() && durations.size() % 2 == 0) {
            durations.pop_back(); // the dark after the last mark
        }
        if (durations.empty()) {
            return;
        }
        Part p;
        p.start_us = start;
        p.gap_before_us = gap;
        p.decoded =
            ir_decode_frame(durations.data(), static_cast<uint16_t>(durations.size()), p.code);
        p.durations.swap(durations);
        parts.push_back(p);
    };
    for (const WaveElement &e : wave) {
        if (e.mark) {
            start = durations.empty() ? at : start;
            durations.push_back(e.us);
        } else if (!durations.empty() && e.us >= IR_FRAME_GAP_MIN_US) {
            close();
            gap = e.us;
        } else if (!durations.empty()) {
            durations.push_back(e.us);
        }
        at += e.us;
    }
    close();
    return parts;
}

// A frame that no protocol names came back when each of its marks and
// spaces did, within 1 ms: this shared virtual machine stalls for up to a
// few hundred µs now and then, and a kernel's cut lasts some 50 ms.
constexpr uint32_t RAW_TOLERANCE_US = 1000;

bool same_frame(const Part &sent, const Part &got) {
    if (sent.decoded) {
        return got.decoded && ir_codes_equal(sent.code, got.code);
    }
    if (sent.durations.size() != got.durations.size()) {
        return false;
    }
    for (size_t i = 0; i < sent.durations.size(); ++i) {
        const int64_t off = static_cast<int64_t>(got.durations[i]) - sent.durations[i];
        if (std::abs(off) > RAW_TOLERANCE_US) {
            return false;
        }
    }
    return true;
}

// The longest the pin stayed lit, and the longest time between two
// switches of the pin with no sleep between them: how long the program was
// kept from the core while it held the carrier's timing (a kernel's cut
// comes out at some 50 ms).
// A stall of the board this long or longer between two switches is one that
// the program itself never makes at real-time priority: the machine took
// the core (an interrupt, or the host of this virtual machine).
constexpr int64_t MACHINE_STALL_NS = 50'000;
// A lost frame met such a stall when one lies within this of it.
constexpr int64_t STALL_REACH_US = 1000;

struct Holds {
    int64_t longest_lit_ns = 0;
    int64_t longest_stall_ns = 0;
    // The stalls of MACHINE_STALL_NS or more, in us after the first mark's
    // start, the waveform's 0.
    std::vector<int64_t> stalls_at_us;
};

Holds holds_of(const SwitchRecord &record) {
    Holds h;
    int64_t lit_since = -1;
    int64_t last_write = -1;
    bool slept = false;
    bool after_setup_low = false;
    int32_t pin = -1;
    int64_t first_lit = -1;
    std::vector<int64_t> stalls_ns;
    for (const SwitchEntry &e : record.entries) {
        const auto at = static_cast<int64_t>(e.time_ns);
        if (e.kind == SWITCH_PIN_MODE) {
            pin = e.pin;
        } else if (e.kind == SWITCH_SLEEP) {
            slept = true;
        } else if (e.kind == SWITCH_WRITE && e.pin == pin) {
            // From the set-up's low to the first cycle the program locks its
            // memory and takes the priority: no carrier is timed there.
            if (last_write >= 0 && !slept && !after_setup_low) {
                h.longest_stall_ns = std::max(h.longest_stall_ns, at - last_write);
                if (at - last_write >= MACHINE_STALL_NS) {
                    stalls_ns.push_back(last_write);
                }
            }
            first_lit = first_lit < 0 && e.value != 0 ? at : first_lit;
            after_setup_low = last_write < 0;
            last_write = at;
            slept = false;
            if (e.value != 0 && lit_since < 0) {
                lit_since = at;
            } else if (e.value == 0 && lit_since >= 0) {
                h.longest_lit_ns = std::max(h.longest_lit_ns, at - lit_since);
                lit_since = -1;
            }
        }
    }
    // The waveform's first mark starts a dark part before its first lit one.
    for (int64_t at : stalls_ns) {
        h.stalls_at_us.push_back((at - first_lit) / NS_PER_US + CARRIER_HALF_US);
    }
    return h;
}

bool stall_near(const Holds &h, int64_t from_us, int64_t to_us) {
    return std::any_of(h.stalls_at_us.begin(), h.stalls_at_us.end(), [&](int64_t at) {
        return at >= from_us - STALL_REACH_US && at <= to_us + STALL_REACH_US;
    });
}

double cpu_of(const std::vector<pid_t> &pids) {
    double total = 0;
    for (pid_t p : pids) {
        total += static_cast<double>(cpu_time_ns(p));
    }
    return total;
}

struct PressTrial {
    bool recorded = false;
    int decoded = 0;
    int lost_without_stall = 0;     // lost frames that met no stall of the machine
    std::vector<size_t> lost_index; // of the frames sent
    std::vector<Part> lost_near;
    size_t parts = 0; // recorded
    int64_t worst_gap_error_ns = 0;
    int64_t worst_period_error_ns = 0;
    Holds holds;
    double share = -1;
};

// Each frame sent is looked for among the parts recorded after the last one
// found. The gap and the period before it count where the frame before it
// was the part just before.
void compare(const std::vector<Part> &sent, const std::vector<Part> &got, PressTrial &t) {
    size_t next = 0;
    size_t last_found = SIZE_MAX; // the part the frame before was found in
    // The last frame found, sent and recorded (at first, both presses'
    // starts): a part stands for a frame of the same code when it lies where
    // that frame was due from there, within half a frame period, so that a
    // repeat code is not taken for the one before it that was lost.
    int64_t anchor_sent_us = 0;
    int64_t anchor_got_us = 0;
    const auto in_place = [&](size_t i, size_t j) {
        const size_t other = i > 0 ? i - 1 : i + 1;
        const int64_t period =
            other < sent.size() ? std::abs(sent[i].start_us - sent[other].start_us) : INT64_MAX;
        const int64_t due = sent[i].start_us - anchor_sent_us;
        const int64_t came = got[j].start_us - anchor_got_us;
        return std::abs(came - due) <= period / 2;
    };
    for (size_t i = 0; i < sent.size(); ++i) {
        size_t found = SIZE_MAX;
        for (size_t j = next; j < got.size(); ++j) {
            if (same_frame(sent[i], got[j]) && in_place(i, j)) {
                found = j;
                anchor_sent_us = sent[i].start_us;
                anchor_got_us = got[j].start_us;
                break;
            }
        }
        if (found == SIZE_MAX) {
            // Where it was due: the press keeps its timing with the priority.
            uint32_t length = 0;
            for (uint32_t d : sent[i].durations) {
                length += d;
            }
            if (!stall_near(t.holds, sent[i].start_us, sent[i].start_us + length)) {
                ++t.lost_without_stall;
                t.lost_index.push_back(i);
                // The part recorded nearest to where it was due, for --verbose.
                const Part *near = nullptr;
                for (const Part &g : got) {
                    if (near == nullptr || std::abs(g.start_us - sent[i].start_us) <
                                               std::abs(near->start_us - sent[i].start_us)) {
                        near = &g;
                    }
                }
                t.lost_near.push_back(near == nullptr ? Part{} : *near);
            }
            last_found = SIZE_MAX;
            continue;
        }
        ++t.decoded;
        if (i > 0 && last_found != SIZE_MAX && found == last_found + 1) {
            const int64_t gap = std::abs(got[found].gap_before_us - sent[i].gap_before_us);
            const int64_t period = std::abs((got[found].start_us - got[last_found].start_us) -
                                            (sent[i].start_us - sent[i - 1].start_us));
            t.worst_gap_error_ns = std::max(t.worst_gap_error_ns, gap * NS_PER_US);
            t.worst_period_error_ns = std::max(t.worst_period_error_ns, period * NS_PER_US);
        }
        last_found = found;
        next = found + 1;
    }
}

PressTrial run_press_trial(const SendSetup &setup, const PressCase &press,
                           const std::vector<Part> &sent, Priority priority,
                           const BusyProcesses &load, const ScratchDir &scratch) {
    PressTrial t;
    const std::string path = scratch.file("press.record");
    const double cpu_before = cpu_of(load.pids());
    const int64_t from = monotonic_ns();
    const bool ran = send_args_in_real_time(setup, press.args, priority, path);
    const int64_t took = monotonic_ns() - from;
    if (!load.pids().empty() && took > 0) {
        t.share = (cpu_of(load.pids()) - cpu_before) / static_cast<double>(took);
    }
    SwitchRecord record;
    std::string error;
    Waveform wave;
    if (!ran || !read_switch_record(path, record, error) ||
        !parse_waveform(record_trace(record), "record", wave, error)) {
        return t;
    }
    t.recorded = true;
    t.holds = holds_of(record);
    const std::vector<Part> got = parts_of(wave);
    t.parts = got.size();
    compare(sent, got, t);
    return t;
}

std::vector<std::string> repeated(const std::vector<std::string> &words, int times,
                                  const char *between) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i) {
        if (i > 0 && between != nullptr) {
            out.insert(out.end(), {"gap", between});
        }
        out.insert(out.end(), words.begin(), words.end());
    }
    return out;
}

std::string median_share(std::vector<double> shares) {
    if (shares.empty()) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.0f / %.0f", 100 * percentile(shares, 0.5),
                  100 * percentile(shares, 0.0));
    return text;
}

} // namespace

std::vector<PressCase> press_cases() {
    const std::vector<std::string> ac_frame = {"aeha", "02", "20", "E0", "04", "00",
                                               "48",   "3C", "80", "AF", "00"};
    PressCase ac{"AC press: 3 AEHA frames, gap 29640", {PORT}};
    const std::vector<std::string> frames = repeated(ac_frame, 3, "29640");
    ac.args.insert(ac.args.end(), frames.begin(), frames.end());

    PressCase held{"NEC held 3 s: a frame and 27 repeat codes",
                   {PORT, "nec", "04", "FB", "08", "F7"}};
    for (int i = 0; i < HELD_NEC_REPEATS; ++i) {
        held.args.emplace_back("nec-repeat");
    }

    // The same button's first frames as a recording gives them: the frame
    // and repeat codes, raw, 108 ms from start to start.
    PressCase raw{"20 raw frames: NEC and its repeat codes", {PORT}};
    const std::vector<uint32_t> frame = [] {
        std::vector<uint32_t> d = {9000, 4500};
        const uint8_t bytes[] = {0x04, 0xFB, 0x08, 0xF7};
        for (uint8_t b : bytes) {
            for (int bit = 0; bit < 8; ++bit) {
                d.insert(d.end(), {560, ((b >> bit) & 1U) != 0 ? 1690U : 560U});
            }
        }
        d.push_back(560);
        return d;
    }();
    const std::vector<uint32_t> repeat = {9000, 2250, 560};
    uint32_t last_length = 0;
    for (int f = 0; f < RAW_FRAMES; ++f) {
        const std::vector<uint32_t> &d = f == 0 ? frame : repeat;
        if (f > 0) {
            raw.args.insert(raw.args.end(), {"gap", std::to_string(NEC_PERIOD_US - last_length)});
        }
        raw.args.emplace_back("raw");
        last_length = 0;
        for (size_t i = 0; i < d.size(); ++i) {
            raw.args.push_back((i % 2 == 0 ? "+" : "-") + std::to_string(d[i]));
            last_length += d[i];
        }
    }
    // Near the most that the hold rule lets through: 789 ms busy at a
    // stretch (the last 1 ms of each gap included), 109 ms asleep.
    PressCase heavy{"10 raw frames of 788 ms, gap 110000", {PORT}};
    for (int f = 0; f < HEAVY_FRAMES; ++f) {
        if (f > 0) {
            heavy.args.insert(heavy.args.end(), {"gap", "110000"});
        }
        heavy.args.emplace_back("raw");
        for (int i = 0; i < HEAVY_PAIRS; ++i) {
            heavy.args.insert(heavy.args.end(), {"+5000", "-4000"});
        }
        heavy.args.emplace_back("+5000");
    }
    return {ac, held, raw, heavy};
}

bool run_press_rows(const SendSetup &setup, std::vector<PressRows> &presses,
                    const ScratchDir &scratch, std::string &error) {
    // What each press is on the idle virtual stand-in: the frames and gaps
    // that the real-time ones are held against.
    std::vector<std::vector<Part>> nominal;
    for (const PressRows &p : presses) {
        const std::string trace = scratch.file("press.trace");
        const ChildRun sent = send_through(setup.paths, p.press.args, trace);
        Waveform wave;
        if (!sent.started || sent.status != 0 || !load_waveform(trace, wave, error)) {
            error = p.press.name + ": not sent on the virtual stand-in " + error;
            return false;
        }
        nominal.push_back(parts_of(wave));
    }
    for (int trial = 0; trial < setup.trials; ++trial) {
        for (size_t i = 0; i < presses.size(); ++i) {
            for (PressRow &row : presses[i].rows) {
                const BusyProcesses load(row.busy, setup.core);
                const PressTrial t = run_press_trial(setup, presses[i].press, nominal[i],
                                                     row.priority, load, scratch);
                row.frames_sent += static_cast<int>(nominal[i].size());
                row.frames_decoded += t.decoded;
                row.lost_without_stall += t.lost_without_stall;
                row.worst_gap_error_ns = std::max(row.worst_gap_error_ns, t.worst_gap_error_ns);
                row.worst_period_error_ns =
                    std::max(row.worst_period_error_ns, t.worst_period_error_ns);
                row.longest_lit_ns = std::max(row.longest_lit_ns, t.holds.longest_lit_ns);
                row.longest_stall_ns = std::max(row.longest_stall_ns, t.holds.longest_stall_ns);
                if (t.share >= 0) {
                    row.neighbour_share.push_back(t.share);
                }
                if (setup.verbose && t.decoded < static_cast<int>(nominal[i].size())) {
                    std::fprintf(stderr,
                                 "tavisend, %d busy, %s: %s: %s%d of %zu frames, %zu parts\n",
                                 row.busy, PRIORITY_NAMES[static_cast<int>(row.priority)],
                                 presses[i].press.name.c_str(), t.recorded ? "" : "no record, ",
                                 t.decoded, nominal[i].size(), t.parts);
                    for (size_t k = 0; k < t.lost_index.size(); ++k) {
                        const Part &near = t.lost_near[k];
                        const Part &due = nominal[i][t.lost_index[k]];
                        std::fprintf(stderr,
                                     "  lost without a stall near: the frame due at %lld us; "
                                     "recorded nearest at %lld us, %zu marks and spaces, "
                                     "decoded %d:",
                                     static_cast<long long>(due.start_us),
                                     static_cast<long long>(near.start_us), near.durations.size(),
                                     near.decoded ? 1 : 0);
                        for (size_t e = 0; e < near.durations.size() && e < 8; ++e) {
                            std::fprintf(stderr, " %u", near.durations[e]);
                        }
                        for (size_t e = 0; e < near.durations.size() && e < due.durations.size();
                             ++e) {
                            if (std::abs(static_cast<int64_t>(near.durations[e]) -
                                         due.durations[e]) > RAW_TOLERANCE_US) {
                                std::fprintf(stderr, "; element %zu is %u, not %u", e,
                                             near.durations[e], due.durations[e]);
                                break;
                            }
                        }
                        std::fprintf(stderr, "\n");
                    }
                }
            }
        }
        std::fprintf(stderr, "load_bench: presses round %d of %d done\n", trial + 1, setup.trials);
    }
    return true;
}

std::string press_table_of(const std::vector<PressRows> &presses) {
    std::ostringstream t;
    t << "| press | busy processes | real-time priority | frames decoded "
         "| lost without a stall of the machine near | worst gap error (µs) "
         "| worst frame period error (µs) | longest lit (µs) | longest stall (µs) "
         "| busy processes' share of the core, median / lowest (%) |\n"
      << "|---|---|---|---|---|---|---|---|---|---|\n";
    for (const PressRows &p : presses) {
        for (const PressRow &r : p.rows) {
            t << "| " << p.press.name << " | " << r.busy << " | "
              << PRIORITY_NAMES[static_cast<int>(r.priority)] << " | "
              << rate(r.frames_decoded, r.frames_sent) << " | " << r.lost_without_stall << " | "
              << microseconds(r.worst_gap_error_ns) << " | "
              << microseconds(r.worst_period_error_ns) << " | " << microseconds(r.longest_lit_ns)
              << " | " << microseconds(r.longest_stall_ns) << " | "
              << median_share(r.neighbour_share) << " |\n";
        }
    }
    return t.str();
}
