// The one decoding of a transmission, for every mode of the receiver and for
// recordings read back: fed the line's marks and spaces one at a time, mark
// first, as they are measured, it splits them into frames at every space of
// IR_FRAME_GAP_MIN_US or more and names each frame as soon as it has ended
// (ir_code_decode: exactly one family's structure, every check, and its code
// encoded back reproduces every mark and space). Across frames, a protocol
// whose frames carry no check (SIRC, Sharp, Denon) stands only where a
// neighbour confirms it. Fixed buffers: what does not fit is refused.
#pragma once

#include "ir_frame.h"

#include <cstdint>

// A frame is decided once the dark after it has lasted this long: longer
// than any protocol asks of the quiet after its frames (AEHA's and NEC's
// 7.5 ms), so that no later level can change the decision.
inline constexpr uint32_t IR_FRAME_DECIDED_AFTER_US = 7500;

// A frame of one mark shorter than this is a noise pulse, no remote's: no
// protocol sends one, and no leader is this short. It is passed over, its
// time joined to the dark around it. Long lone marks (the preambles of some
// air conditioners) are kept.
inline constexpr uint32_t IR_NOISE_PULSE_MAX_US = 1800;

// A frame whose levels were timed with the line unseen for longer than
// half its protocol's unit (at the frame's scale) at a stretch, samples
// that far apart, is not named, however well its code reproduces it: a
// level read a period off may then lie nearer another bit's length than
// its own.
inline constexpr uint32_t IR_UNSEEN_MAX_UNIT_PERCENT = 50;

struct IrDecodedFrame {
    uint16_t first = 0; // its first mark among the decoder's durations
    uint16_t count = 0; // its marks and spaces, mark first and last
    uint32_t gap_before_us = 0;
    uint32_t unseen_us = 0; // the longest the line went unseen while it was timed
    IrVerdict verdict = IrVerdict::UNKNOWN;
    IrCode code; // NAMED: its code; CHECK_FAILED: the protocol and bytes read
};

enum IrFeedResult : uint8_t {
    IR_FEED_MORE,        // the frame under way goes on, or the dark between frames
    IR_FEED_FRAME_ENDED, // a frame has been decided: the decoder's last frame
    IR_FEED_OVER_LIMIT,  // more than a transmission holds: `status` says what
};

struct IrTransmissionDecoder {
    uint16_t count = 0; // marks and spaces kept, every frame's
    uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS] = {};
    uint8_t frame_count = 0; // frames decided
    IrDecodedFrame frames[IR_TRANSMISSION_MAX_FRAMES];
    // The frame under way: where it starts, and whether there is one; the
    // dark since its last mark (or since the frame before).
    uint16_t frame_first = 0;
    bool in_frame = false;
    uint32_t dark_us = 0;
    uint32_t gap_before_us = 0;
    // The longest the line went unseen in the frame under way, and in the
    // space after its last mark (which counts only if the frame goes on).
    uint32_t unseen_us = 0;
    uint32_t dark_unseen_us = 0;
    uint8_t status = IR_OK;
};

void ir_transmission_decoder_start(IrTransmissionDecoder &decoder);

// The next level: a mark or a space and how long it lasted; two of one
// level in a row are one level. A space may come in parts (a measurement
// that stopped at its limit, then the rest): the dark adds up. Spaces before
// the first mark are no part of the transmission. `unseen_us`: the longest
// the line went unseen while the level was timed (0 where every edge has a
// time of its own).
IrFeedResult ir_transmission_decoder_feed(IrTransmissionDecoder &decoder, bool mark, uint32_t us,
                                          uint32_t unseen_us = 0);

// The line has gone idle: the frame under way, if any, ends.
IrFeedResult ir_transmission_decoder_end(IrTransmissionDecoder &decoder);

// Whether decided frame `index` stands as its code: named, and where its
// protocol needs a neighbour, confirmed by the frame before or after it.
// (A frame whose neighbour has not been decided yet may still come to
// stand.)
bool ir_frame_stands(const IrTransmissionDecoder &decoder, uint8_t index);

// Decided frame `index` appended, `gap_before_us` after the frame before it:
// as its code where it stands (and not `raw`), else raw.
uint8_t ir_add_decoded_frame(IrTransmission &transmission, const IrTransmissionDecoder &decoder,
                             uint8_t index, uint32_t gap_before_us, bool raw = false);

// The decided frames as a transmission: each frame that stands as its code,
// every other one raw (with `raw`, every frame), with the gaps between them.
uint8_t ir_transmission_of(const IrTransmissionDecoder &decoder, IrTransmission &transmission,
                           bool raw = false);

// One frame's marks and spaces, mark first and last, with nothing after it:
// true when it is named (ir_code_decode), with `frame`'s protocol and bytes
// set; false leaves it for raw. A frame alone is never SIRC, Sharp or
// Denon: those need their neighbours.
bool ir_decode_frame(const uint32_t *durations, uint16_t count, IrFrame &frame);

// A whole recording (mark first, last element a mark) through the decoder:
// its frames, named where they stand and raw otherwise.
uint8_t ir_decode_transmission(const uint32_t *durations, uint16_t count,
                               IrTransmission &transmission);
