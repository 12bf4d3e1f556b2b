// A protocol frame's code as every protocol family reads and writes it: the
// protocol's number and its bytes. What the families share without knowing
// one another or the table that lists them (protocol_table.h).
#pragma once

#include <cstdint>

// The longest protocol frame: air conditioners send up to some 40 bytes.
inline constexpr uint8_t IR_FRAME_MAX_BYTES = 64;
// The most marks and spaces of one protocol frame: a leader, a mark and a
// space for each bit of the longest, a stop mark.
inline constexpr uint16_t IR_FRAME_MAX_DURATIONS = 2 + 2 * 8 * IR_FRAME_MAX_BYTES + 1;

// A frame's protocol, and the layout of its bytes (what tavirecv prints and
// tavisend takes; docs/protocols.md). IR_RAW frames carry marks and spaces
// instead of bytes.
enum IrProtocol : uint8_t {
    IR_RAW = 0,
    IR_PROTOCOL_AEHA,       // 3 or more bytes as on the air (AEHA check nibble in byte 2)
    IR_PROTOCOL_KASEIKYO,   // AEHA's 6 bytes of a vendor, genres, command, id and parity
    IR_PROTOCOL_NEC,        // 4 bytes as on the air (extended address included)
    IR_PROTOCOL_NEC_REPEAT, // NEC's repeat code: no bytes
    IR_PROTOCOL_SAMSUNG32,  // 4 bytes as on the air
    IR_PROTOCOL_SIRC,       // the classic SIRC format: 7 + 8 x (bytes - 1) bits
    IR_PROTOCOL_SIRC12,     // command (7 bits), device (5 bits)
    IR_PROTOCOL_SIRC15,     // command, device (8 bits)
    IR_PROTOCOL_SIRC20,     // command, the 13 bits after it little-endian
    IR_PROTOCOL_RC5,        // address (5 bits), command (6 bits), [toggle]
    IR_PROTOCOL_RC5X,       // address, command (64 to 127), [toggle]
    IR_PROTOCOL_RC6,        // mode 0: address, command, [toggle]
    IR_PROTOCOL_RC6_MCE,    // mode 6A, 32 bits as on the air, most significant first
    IR_PROTOCOL_JVC,        // address, command
    IR_PROTOCOL_SHARP,      // address (5 bits), command, [trailing bits 1 or, in the twin, 2]
    IR_PROTOCOL_DENON,      // address (5 bits), command, [trailing bits 0 or, in the twin, 3]
    IR_PROTOCOL_NEC42,      // address, its complement (13 bits, 2 bytes each), command, ~command
    IR_PROTOCOL_PIONEER,    // NEC's 4 bytes, at Pioneer's 40 kHz
    IR_PROTOCOL_RCA,        // address (4 bits), command
    IR_PROTOCOL_COUNT
};

struct IrCode {
    uint8_t protocol = IR_RAW;
    uint8_t byte_count = 0;
    uint8_t bytes[IR_FRAME_MAX_BYTES] = {};
};

// Why a code or a transmission could not be built, decoded or encoded.
enum IrStatus : uint8_t {
    IR_OK = 0,
    IR_TOO_MANY_FRAMES,    // more than IR_TRANSMISSION_MAX_FRAMES
    IR_TOO_MANY_DURATIONS, // more than IR_TRANSMISSION_MAX_DURATIONS
    IR_DURATION_OUT_OF_RANGE,
    IR_RAW_SHAPE,     // a raw frame that does not begin and end with a mark
    IR_BYTE_COUNT,    // too few or too many bytes for the protocol
    IR_BAD_PARAMETER, // a byte the protocol cannot carry (a 5-bit field above 31, ...)
    IR_CARRIER_OUT_OF_RANGE,
    IR_DUTY_OUT_OF_RANGE,
    IR_UNKNOWN_PROTOCOL,
};
