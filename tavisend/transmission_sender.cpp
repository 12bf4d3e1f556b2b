#include "transmission_sender.h"

#include "hold_rule.h"
#include "send_clock.h"
#include "stop_request.h"
#include "wiring_pi_calls.h"

#include <cinttypes>
#include <cstdio>

namespace {

// One frame's lengths at a time, for every source.
uint32_t frame_lengths[IR_TRANSMISSION_MAX_DURATIONS];

// The send's sleeps on its nominal time line, for the frames counted in
// cycles.
HoldAccount send_account;

// After a stop the pin stays dark for longer than the gaps between the
// frames of one button press (up to 144 ms in real remotes' captures), so
// that to any receiver the broken frame and the new send are two presses.
// In steps: the library sleeps through long delays, and a signal that cuts
// one short is seen before the next. Longer than HOLD_GIVE_BACK_US, so the
// new attempt may hold the core as a fresh send does.
constexpr uint32_t RESTART_GAP_US = 150000;
constexpr uint32_t RESTART_GAP_STEP_US = 10000;
static_assert(RESTART_GAP_US % RESTART_GAP_STEP_US == 0);
static_assert(RESTART_GAP_US >= HOLD_GIVE_BACK_US);

void keep_dark_before_restart() {
    for (uint32_t dark = 0; dark < RESTART_GAP_US && send_goes_on(); dark += RESTART_GAP_STEP_US) {
        delayMicroseconds(RESTART_GAP_STEP_US);
    }
}

// After each attempt, with the pin dark: true when a stop broke it; the
// process has then been stopped and continued, and the pin has stayed dark
// for the restart gap since.
bool start_over_after_stop() {
    if (!take_stop()) {
        return false;
    }
    keep_dark_before_restart();
    return true;
}

int64_t counted_us(const SendFrame &frame) {
    int64_t cycles = 0;
    for (uint16_t i = 0; i < frame.count; ++i) {
        cycles += frame.lengths[i];
    }
    return cycles * carrier_period_us(frame.cycle);
}

// Busy from its first cycle to its last. No frame is ever split: one
// longer than the rule allows goes out whole.
bool send_counted(const SendFrame &frame, uint8_t index) {
    const int64_t busy = counted_us(frame);
    if (index > 0 && !hold_keeps_rule(send_account, busy)) {
        if (!carrier_sleep_until(send_clock_us() + HOLD_GIVE_BACK_US)) {
            return false;
        }
        hold_sleep(send_account, HOLD_GIVE_BACK_US);
    }
    for (uint16_t i = 0; i < frame.count; ++i) {
        if (!carrier_cycles(frame.lengths[i], frame.cycle, i % 2 == 0)) {
            return false;
        }
    }
    hold_busy(send_account, busy);
    return true;
}

// Each gap is timed from where the frame before it really ended, so that
// no frame's rounding is carried into the gap after it.
bool send_timed(const SendFrame &frame, uint8_t index, CarrierTimeline &line) {
    if (index > 0) {
        carrier_timeline_from_now(line);
        if (!carrier_dark(line, frame.gap_before_us, frame.cycle)) {
            return false;
        }
    }
    return carrier_send(frame.lengths, frame.count, frame.cycle, line);
}

bool send_attempt(const FrameSource &source) {
    send_account = {};
    CarrierTimeline line;
    carrier_timeline_start(line);
    for (uint8_t i = 0; i < source.frame_count; ++i) {
        SendFrame frame;
        // Encoded before its gap, so that the gap ends where the frame starts.
        if (!source.frame(source.context, i, frame_lengths, IR_TRANSMISSION_MAX_DURATIONS, frame)) {
            return false;
        }
        const bool went_on =
            frame.unit == FrameUnit::CYCLES ? send_counted(frame, i) : send_timed(frame, i, line);
        if (!went_on) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- transmissions

uint8_t encode(const IrTransmission &transmission, const IrFrame &frame, uint32_t *buffer,
               uint16_t capacity, uint16_t &count) {
    const uint8_t status = ir_encode_frame(transmission, frame, buffer, capacity, count);
    if (status == IR_OK && count % 2 == 0) {
        return IR_RAW_SHAPE;
    }
    return status;
}

// The first mark of the encoded frame that is shorter than one cycle of
// the frame's carrier.
ShortMark first_short_mark(const IrFrame &frame, uint16_t count) {
    const uint32_t cycle_us =
        carrier_period_us(carrier_cycle(frame.carrier_hz, frame.duty_percent));
    for (uint16_t i = 0; i < count; i += 2) {
        if (frame_lengths[i] < cycle_us) {
            return {static_cast<uint16_t>(i + 1), frame_lengths[i], cycle_us, frame.carrier_hz};
        }
    }
    return {};
}

bool transmission_frame(const void *context, uint8_t index, uint32_t *buffer, uint16_t capacity,
                        SendFrame &out) {
    const auto &transmission = *static_cast<const IrTransmission *>(context);
    const IrFrame &frame = transmission.frames[index];
    uint16_t count = 0;
    if (encode(transmission, frame, buffer, capacity, count) != IR_OK) {
        return false;
    }
    out = {.unit = FrameUnit::MICROSECONDS,
           .cycle = carrier_cycle(frame.carrier_hz, frame.duty_percent),
           .gap_before_us = frame.gap_before_us,
           .lengths = buffer,
           .count = count};
    return true;
}

// The transmission's busy stretches and sleeps as the carrier will make
// them, and the first stretch that ends against the rule.
struct HoldWalk {
    HoldAccount account;
    HoldBreach breach;
    uint8_t stretch_frame = 0;
};

HoldWalk walk;

void end_stretch(HoldWalk &w, uint8_t frame) {
    if (w.breach.found || hold_keeps_rule(w.account)) {
        return;
    }
    w.breach = {.found = true,
                .first_frame = w.stretch_frame,
                .frame = frame,
                .stretch_us = hold_stretch_us(w.account),
                .given_back_us = hold_given_back_us(w.account)};
}

void walk_busy(HoldWalk &w, uint32_t us, uint8_t frame) {
    if (!w.account.busy) {
        w.stretch_frame = frame;
    }
    hold_busy(w.account, us);
}

void walk_dark(HoldWalk &w, uint32_t us, uint8_t frame) {
    if (!dark_is_slept(us)) {
        walk_busy(w, us, frame);
        return;
    }
    end_stretch(w, frame);
    hold_dark(w.account, us);
    w.stretch_frame = frame; // its awake end leads into what follows
}

void walk_frame(HoldWalk &w, const uint32_t *durations, uint16_t count, uint8_t frame) {
    for (uint16_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            walk_busy(w, durations[i], frame);
        } else {
            walk_dark(w, durations[i], frame);
        }
    }
}

// The reason a transmission that breaks the hold rule is refused.
void hold_breach_text(const HoldBreach &breach, char *text, size_t size) {
    const bool one = breach.first_frame == breach.frame;
    char frames[32];
    if (one) {
        std::snprintf(frames, sizeof frames, "frame %u", breach.frame + 1U);
    } else {
        std::snprintf(frames, sizeof frames, "frames %u to %u", breach.first_frame + 1U,
                      breach.frame + 1U);
    }
    if (breach.stretch_us > HOLD_MAX_US) {
        std::snprintf(text, size,
                      "%s: %" PRId64 " us of marks and spaces without a dark stretch of %" PRIu32
                      " us or more, longer than the %" PRId64 " us a send may hold the core",
                      frames, breach.stretch_us, DARK_SLEEP_MIN_US, HOLD_MAX_US);
        return;
    }
    std::snprintf(text, size,
                  "%s %s with only %" PRId64 " us asleep in the %" PRId64
                  " us before, less than the %" PRId64 " us of every %" PRId64
                  " us a send gives the core back",
                  frames, one ? "ends" : "end", breach.given_back_us, HOLD_WINDOW_US,
                  HOLD_GIVE_BACK_US, HOLD_WINDOW_US);
}

} // namespace

void send_frames(const FrameSource &source) {
    hold_stop_requests();
    do {
        (void)send_attempt(source);
    } while (start_over_after_stop());
    release_stop_requests();
}

TransmissionCheck check_transmission(const IrTransmission &transmission) {
    TransmissionCheck check;
    walk = {};
    for (; check.frame < transmission.frame_count; ++check.frame) {
        const IrFrame &frame = transmission.frames[check.frame];
        uint16_t count = 0;
        check.status =
            encode(transmission, frame, frame_lengths, IR_TRANSMISSION_MAX_DURATIONS, count);
        if (check.status != IR_OK) {
            return check;
        }
        if (check.short_mark.element == 0) {
            check.short_mark = first_short_mark(frame, count);
            if (check.short_mark.element != 0) {
                return check;
            }
        }
        if (check.frame > 0) {
            walk_dark(walk, frame.gap_before_us, check.frame);
        }
        walk_frame(walk, frame_lengths, count, check.frame);
        check.length_us += frame.gap_before_us;
        for (uint16_t i = 0; i < count; ++i) {
            check.length_us += frame_lengths[i];
        }
    }
    if (check.frame > 0) {
        end_stretch(walk, static_cast<uint8_t>(check.frame - 1));
    }
    check.hold = walk.breach;
    return check;
}

bool prepare_press(IrTransmission &transmission, ToggleMemory &toggle, HoldBreach &hold, char *why,
                   size_t capacity) {
    if (const uint8_t status = ir_apply_repeat_rule(transmission); status != IR_OK) {
        std::snprintf(why, capacity, "%s", ir_status_text(status));
        return false;
    }
    const TransmissionCheck check = check_transmission(transmission);
    if (check.status != IR_OK) {
        std::snprintf(why, capacity, "frame %u: %s", check.frame + 1U,
                      ir_status_text(check.status));
        return false;
    }
    if (const ShortMark &mark = check.short_mark; mark.element != 0) {
        std::snprintf(
            why, capacity,
            "frame %u: mark %u of %" PRIu32 " us is shorter than one cycle of its %" PRIu32
            " Hz carrier (%" PRIu32 " us)",
            check.frame + 1U, unsigned{mark.element}, mark.us, mark.carrier_hz, mark.cycle_us);
        return false;
    }
    if (check.length_us > TRANSMISSION_MAX_US) {
        std::snprintf(why, capacity,
                      "%" PRIu64 " us in all, more than the %" PRIu64 " us a transmission may last",
                      check.length_us, TRANSMISSION_MAX_US);
        return false;
    }
    hold = check.hold;
    toggle_new_press(transmission, toggle);
    return true;
}

bool carrier_may_send(const HoldBreach &hold, char *why, size_t capacity) {
    if (hold.found) {
        hold_breach_text(hold, why, capacity);
    }
    return !hold.found;
}

void send_transmission(const IrTransmission &transmission) {
    send_frames({transmission.frame_count, transmission_frame, &transmission});
}
