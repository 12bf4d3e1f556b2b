// The parsed codes of the IR databases as frames: a Flipper .ir file's
// parsed signals (protocol, address, command) and the rows of the IRDB
// tables (protocol, device, subdevice, function), each mapped onto the
// bytes of one of the protocols here.

#include "ir_frame.h"

#include "aeha.h"

#include <strings.h>

namespace {

// This marks a row without a subdevice, which is different from subdevice 0. It is the one
// negative value that passes the range check in ir_add_irdb_frames; each protocol then picks its
// own default.
constexpr int32_t NO_SUBDEVICE = -1;

// Kaseikyo's fields in a Flipper address: id << 24 | vendor << 8 |
// genre 1 << 4 | genre 2; the command has 10 bits.
constexpr uint32_t KASEIKYO_ID_SHIFT = 24;
constexpr uint32_t KASEIKYO_VENDOR_SHIFT = 8;
// Two bits of id. The shift that extracts it has no mask, so any address bit above bit 25 makes
// the id larger than 3 and the address is refused.
constexpr uint32_t KASEIKYO_ID_MAX = 3;
constexpr uint32_t KASEIKYO_COMMAND_MAX = 0x3FF;

// Panasonic's vendor code in the Kaseikyo frame.
constexpr uint8_t PANASONIC_VENDOR_LOW = 0x02;
constexpr uint8_t PANASONIC_VENDOR_HIGH = 0x20;

// The 32-bit media-centre form's first two bytes: the long-customer flag
// with the vendor, and the default of the subdevice.
constexpr uint8_t MCE_OEM1 = 0x80;
constexpr uint8_t MCE_OEM2 = 0x0F;

// Compares whole names without regard to case, so "RC5" does not match "RC5X" and the order of the
// tests below does not matter.
bool named(const char *name, const char *expected) {
    return strcasecmp(name, expected) == 0;
}

uint8_t low(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// Bits 16 and up are dropped silently, as low() drops bits 8 and up. Callers must therefore check
// the range first, or a value too large would go out as another code.
uint8_t high(uint32_t value) {
    return static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The inversion runs on 32 bits and sets the upper 24 for small values; the mask brings 0x04 to
// 0xFB instead of 0xFFFFFFFB, which add_nec would refuse as an address byte.
uint8_t complement(uint32_t value) {
    return static_cast<uint8_t>(~value & 0xFF);
}

uint8_t add(IrTransmission &transmission, uint8_t protocol, const uint8_t *bytes, uint8_t count,
            uint32_t gap_before_us) {
    return ir_add_protocol_frame(transmission, protocol, bytes, count, gap_before_us);
}

uint8_t add_kaseikyo(IrTransmission &transmission, uint32_t address, uint32_t command,
                     uint32_t gap_before_us) {
    const uint32_t id = address >> KASEIKYO_ID_SHIFT;
    // Only id and command need a check: vendor and both genres are masked to their width below,
    // and together with the id they use up all 32 address bits.
    if (id > KASEIKYO_ID_MAX || command > KASEIKYO_COMMAND_MAX) {
        return IR_BAD_PARAMETER;
    }
    // Address 0x01200280 splits into id 1, vendor 0x2002, genre 1 of 8 and genre 2 of 0. The
    // initialisers follow the order of the struct's members, which is vendor, the genres, command,
    // id.
    const KaseikyoFields fields = {
        static_cast<uint16_t>((address >> KASEIKYO_VENDOR_SHIFT) & 0xFFFF),
        static_cast<uint8_t>((address >> 4) & 0x0F), static_cast<uint8_t>(address & 0x0F),
        static_cast<uint16_t>(command), static_cast<uint8_t>(id)};
    uint8_t bytes[6];
    kaseikyo_bytes(fields, bytes);
    return add(transmission, IR_PROTOCOL_KASEIKYO, bytes, sizeof bytes, gap_before_us);
}

// A SIRC frame: the 7-bit command, then the device's bits (and the
// extension's), least significant first.
uint8_t add_sirc(IrTransmission &transmission, uint8_t protocol, uint32_t device_bits,
                 uint32_t device_max, uint32_t command, uint32_t gap_before_us) {
    // The caller's device_max sets the width that is left after the 7 command bits: 0x1F gives 5
    // bits for SIRC12, 0xFF gives 8 for SIRC15 and 0x1FFF gives 13 for SIRC20.
    if (device_bits > device_max || command > 0x7F) {
        return IR_BAD_PARAMETER;
    }
    const uint8_t bytes[3] = {low(command), low(device_bits), high(device_bits)};
    // Only SIRC20 has device bits beyond the eighth. For the two shorter forms the limit above
    // keeps the third byte 0, so leaving it out loses nothing.
    const uint8_t count = protocol == IR_PROTOCOL_SIRC20 ? 3 : 2;
    return add(transmission, protocol, bytes, count, gap_before_us);
}

// Address and command of at most `address_max` and `command_max`.
uint8_t add_pair(IrTransmission &transmission, uint8_t protocol, uint32_t address,
                 uint32_t address_max, uint32_t command, uint32_t command_max,
                 uint32_t gap_before_us) {
    // Checked at full width, before low() cuts both values to a byte; otherwise a command of 0x101
    // would pass as 0x01.
    if (address > address_max || command > command_max) {
        return IR_BAD_PARAMETER;
    }
    const uint8_t bytes[2] = {low(address), low(command)};
    return add(transmission, protocol, bytes, 2, gap_before_us);
}

// NEC's bytes as on the air: an 8-bit address with its complement or a
// 16-bit one, the command and its complement.
uint8_t add_nec(IrTransmission &transmission, uint8_t protocol, uint32_t address_low,
                uint32_t address_high, uint32_t command, uint32_t gap_before_us) {
    // The arguments stay 32 bits wide up to here so that this test sees the caller's whole value.
    // A Flipper NEC address of 0x1234 has a complement that fits a byte, and is refused for its
    // own size.
    if (address_low > 0xFF || address_high > 0xFF || command > 0xFF) {
        return IR_BAD_PARAMETER;
    }
    // Address 0x04 with its complement and command 0x08 give 04 FB 08 F7.
    const uint8_t bytes[4] = {low(address_low), low(address_high), low(command),
                              complement(command)};
    return add(transmission, protocol, bytes, 4, gap_before_us);
}

// Takes signed values so that negative table entries are refused before the casts to unsigned turn
// them into large numbers.
bool fits(int32_t value, int32_t max) {
    return value >= 0 && value <= max;
}

} // namespace

// Each branch hands the gap on unchanged and returns the status of the add, so a refused signal
// leaves the transmission's frame count as it was. A signal adds one frame here; repeats are the
// business of ir_apply_repeat_rule.
uint8_t ir_add_flipper_frame(IrTransmission &transmission, const char *protocol, uint32_t address,
                             uint32_t command, uint32_t gap_before_us) {
    if (named(protocol, "NEC")) {
        return add_nec(transmission, IR_PROTOCOL_NEC, address, complement(address), command,
                       gap_before_us);
    }
    // Here the command already holds both of its bytes, so no complement is made: address 0xBF00
    // and command 0xF20D give 00 BF 0D F2. add_nec would overwrite the last byte.
    if (named(protocol, "NECext")) {
        if (address > 0xFFFF || command > 0xFFFF) {
            return IR_BAD_PARAMETER;
        }
        const uint8_t bytes[4] = {low(address), high(address), low(command), high(command)};
        return add(transmission, IR_PROTOCOL_NEC, bytes, 4, gap_before_us);
    }
    // The address byte is sent twice, not complemented: address 0x07 and command 0x02 give 07 07
    // 02 FD.
    if (named(protocol, "Samsung32")) {
        return add_nec(transmission, IR_PROTOCOL_SAMSUNG32, address, address, command,
                       gap_before_us);
    }
    if (named(protocol, "SIRC")) {
        return add_sirc(transmission, IR_PROTOCOL_SIRC12, address, 0x1F, command, gap_before_us);
    }
    if (named(protocol, "SIRC15")) {
        return add_sirc(transmission, IR_PROTOCOL_SIRC15, address, 0xFF, command, gap_before_us);
    }
    // The 13 address bits are taken as they stand, with the 5-bit device lowest and the 8-bit
    // extension above it, the same layout that the Sony20 branch below puts together from two
    // columns.
    if (named(protocol, "SIRC20")) {
        return add_sirc(transmission, IR_PROTOCOL_SIRC20, address, 0x1FFF, command, gap_before_us);
    }
    if (named(protocol, "RC5")) {
        return add_pair(transmission, IR_PROTOCOL_RC5, address, 0x1F, command, 0x3F, gap_before_us);
    }
    if (named(protocol, "RC5X")) {
        return add_pair(transmission, IR_PROTOCOL_RC5X, address, 0x1F, command, 0x7F,
                        gap_before_us);
    }
    if (named(protocol, "RC6")) {
        return add_pair(transmission, IR_PROTOCOL_RC6, address, 0xFF, command, 0xFF, gap_before_us);
    }
    if (named(protocol, "Kaseikyo")) {
        return add_kaseikyo(transmission, address, command, gap_before_us);
    }
    return IR_UNKNOWN_PROTOCOL;
}

uint8_t ir_add_irdb_frames(IrTransmission &transmission, const char *protocol, int32_t device,
                           int32_t subdevice, int32_t function, uint32_t gap_before_us) {
    const bool has_subdevice = subdevice != NO_SUBDEVICE;
    // All three columns are checked before the name is looked at, so an unknown protocol with a
    // bad number reports the number. A missing subdevice skips its test.
    if (!fits(device, 0xFF) || !fits(function, 0xFF) || (has_subdevice && !fits(subdevice, 0xFF))) {
        return IR_BAD_PARAMETER;
    }
    const auto d = static_cast<uint32_t>(device);
    const auto f = static_cast<uint32_t>(function);
    // Without a subdevice this wraps to 0xFFFFFFFF, so a branch may use it only behind
    // has_subdevice.
    const auto s = static_cast<uint32_t>(subdevice);
    // An absent subdevice becomes the complement of the device, as in NEC's 8-bit address form; a
    // given one, 0 included, is sent as it is.
    if (named(protocol, "NEC") || named(protocol, "NEC1") || named(protocol, "NEC2")) {
        return add_nec(transmission, IR_PROTOCOL_NEC, d, has_subdevice ? s : complement(d), f,
                       gap_before_us);
    }
    // The NEC bits under a 4.5 ms leader mark: Samsung's form.
    if (named(protocol, "NECx1") || named(protocol, "NECx2") || named(protocol, "Samsung32")) {
        return add_nec(transmission, IR_PROTOCOL_SAMSUNG32, d, has_subdevice ? s : d, f,
                       gap_before_us);
    }
    if (named(protocol, "Sony12")) {
        return add_sirc(transmission, IR_PROTOCOL_SIRC12, d, 0x1F, f, gap_before_us);
    }
    if (named(protocol, "Sony15")) {
        return add_sirc(transmission, IR_PROTOCOL_SIRC15, d, 0xFF, f, gap_before_us);
    }
    if (named(protocol, "Sony20")) {
        // The device needs its own check because the combined limit cannot catch it: bit 5 of a
        // larger device would fall onto the lowest bit of the subdevice and the sum could still be
        // within 0x1FFF.
        if (d > 0x1F) {
            return IR_BAD_PARAMETER;
        }
        // Device 0x1A and subdevice 0x2A combine to 0x540 | 0x1A = 0x55A, which add_sirc splits
        // into the bytes 0x5A and 0x05.
        return add_sirc(transmission, IR_PROTOCOL_SIRC20, d | ((has_subdevice ? s : 0) << 5),
                        0x1FFF, f, gap_before_us);
    }
    if (named(protocol, "RC5")) {
        // A function from 0x40 up needs the seventh command bit, which only RC5X has. The common
        // limit of 0x7F is enough for both, since plain RC5 is chosen only up to 0x3F.
        const uint8_t rc5 = f > 0x3F ? IR_PROTOCOL_RC5X : IR_PROTOCOL_RC5;
        return add_pair(transmission, rc5, d, 0x1F, f, 0x7F, gap_before_us);
    }
    if (named(protocol, "RC6")) {
        return add_pair(transmission, IR_PROTOCOL_RC6, d, 0xFF, f, 0xFF, gap_before_us);
    }
    if (named(protocol, "MCE")) {
        if (d > 0x7F) {
            return IR_BAD_PARAMETER; // the toggle takes the eighth bit
        }
        const uint8_t bytes[4] = {MCE_OEM1, has_subdevice ? low(s) : MCE_OEM2, low(d), low(f)};
        return add(transmission, IR_PROTOCOL_RC6_MCE, bytes, 4, gap_before_us);
    }
    if (named(protocol, "JVC")) {
        return add_pair(transmission, IR_PROTOCOL_JVC, d, 0xFF, f, 0xFF, gap_before_us);
    }
    if (named(protocol, "Sharp")) {
        return add_pair(transmission, IR_PROTOCOL_SHARP, d, 0x1F, f, 0xFF, gap_before_us);
    }
    if (named(protocol, "Denon")) {
        return add_pair(transmission, IR_PROTOCOL_DENON, d, 0x1F, f, 0xFF, gap_before_us);
    }
    if (named(protocol, "Panasonic")) {
        const uint32_t sub = has_subdevice ? s : 0;
        // The last byte is the XOR of device, subdevice and function, without the vendor bytes,
        // and must follow any change to them: device 0x80, no subdevice and function 0x3D give 02
        // 20 80 00 3D BD.
        const uint8_t bytes[6] = {
            PANASONIC_VENDOR_LOW, PANASONIC_VENDOR_HIGH, low(d), low(sub), low(f),
            low(d ^ sub ^ f)};
        return add(transmission, IR_PROTOCOL_KASEIKYO, bytes, sizeof bytes, gap_before_us);
    }
    return IR_UNKNOWN_PROTOCOL;
}
