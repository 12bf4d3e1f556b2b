// The parsed codes of the IR databases as frames: a Flipper .ir file's
// parsed signals (protocol, address, command) and the rows of the IRDB
// tables (protocol, device, subdevice, function), each mapped onto the
// bytes of one of the protocols here.

#include "ir_databases.h"

#include "aeha.h"
#include "ir_press.h"
#include "nec.h"
#include "philips.h"

#include <strings.h>

namespace {

constexpr int32_t NO_SUBDEVICE = -1;

// Kaseikyo's fields in a Flipper address: id << 24 | vendor << 8 |
// genre 1 << 4 | genre 2; the command has 10 bits.
constexpr uint32_t KASEIKYO_ID_SHIFT = 24;
constexpr uint32_t KASEIKYO_VENDOR_SHIFT = 8;
constexpr uint32_t KASEIKYO_ID_MAX = 3;
constexpr uint32_t KASEIKYO_COMMAND_MAX = 0x3FF;

// Panasonic's vendor code in the Kaseikyo frame.
constexpr uint8_t PANASONIC_VENDOR_LOW = 0x02;
constexpr uint8_t PANASONIC_VENDOR_HIGH = 0x20;

// NEC42: a 13-bit address; the extended form's 26 bits are the address and
// the 13 bits after it.
constexpr uint32_t NEC42_ADDRESS_MAX = (1U << NEC42_ADDRESS_BITS) - 1;
constexpr uint32_t NEC42_EXT_ADDRESS_MAX = (1U << (2 * NEC42_ADDRESS_BITS)) - 1;

// The 32-bit media-centre form's first two bytes: the long-customer flag
// with the vendor, and the default of the subdevice.
constexpr uint8_t MCE_OEM1 = 0x80;
constexpr uint8_t MCE_OEM2 = 0x0F;

bool named(const char *name, const char *expected) {
    return strcasecmp(name, expected) == 0;
}

uint8_t low(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

uint8_t high(uint32_t value) {
    return static_cast<uint8_t>((value >> 8) & 0xFF);
}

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
    if (id > KASEIKYO_ID_MAX || command > KASEIKYO_COMMAND_MAX) {
        return IR_BAD_PARAMETER;
    }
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
    if (device_bits > device_max || command > 0x7F) {
        return IR_BAD_PARAMETER;
    }
    const uint8_t bytes[3] = {low(command), low(device_bits), high(device_bits)};
    const uint8_t count = protocol == IR_PROTOCOL_SIRC20 ? 3 : 2;
    return add(transmission, protocol, bytes, count, gap_before_us);
}

// Address and command of at most `address_max` and `command_max`.
uint8_t add_pair(IrTransmission &transmission, uint8_t protocol, uint32_t address,
                 uint32_t address_max, uint32_t command, uint32_t command_max,
                 uint32_t gap_before_us) {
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
    if (address_low > 0xFF || address_high > 0xFF || command > 0xFF) {
        return IR_BAD_PARAMETER;
    }
    const uint8_t bytes[4] = {low(address_low), low(address_high), low(command),
                              complement(command)};
    return add(transmission, protocol, bytes, 4, gap_before_us);
}

// NEC42's bytes: the 13-bit address and the 13 bits after it, two bytes
// each, the command and its complement.
uint8_t add_nec42(IrTransmission &transmission, uint32_t address, uint32_t second,
                  uint32_t command_low, uint32_t command_high, uint32_t gap_before_us) {
    const uint8_t bytes[6] = {low(address), high(address),    low(second),
                              high(second), low(command_low), low(command_high)};
    return add(transmission, IR_PROTOCOL_NEC42, bytes, sizeof bytes, gap_before_us);
}

// `bits` bits of `value` in the other order.
uint32_t reversed(uint32_t value, uint32_t bits) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        out = (out << 1) | ((value >> i) & 1U);
    }
    return out;
}

bool fits(int32_t value, int32_t max) {
    return value >= 0 && value <= max;
}

} // namespace

uint8_t ir_add_flipper_frame(IrTransmission &transmission, const char *protocol, uint32_t address,
                             uint32_t command, uint32_t gap_before_us) {
    if (named(protocol, "NEC")) {
        return add_nec(transmission, IR_PROTOCOL_NEC, address, complement(address), command,
                       gap_before_us);
    }
    if (named(protocol, "NECext")) {
        if (address > 0xFFFF || command > 0xFFFF) {
            return IR_BAD_PARAMETER;
        }
        const uint8_t bytes[4] = {low(address), high(address), low(command), high(command)};
        return add(transmission, IR_PROTOCOL_NEC, bytes, 4, gap_before_us);
    }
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
    if (named(protocol, "SIRC20")) {
        return add_sirc(transmission, IR_PROTOCOL_SIRC20, address, 0x1FFF, command, gap_before_us);
    }
    if (named(protocol, "RC5")) {
        return add_pair(transmission, IR_PROTOCOL_RC5, address, 0x1F, command, 0x3F, gap_before_us);
    }
    if (named(protocol, "RC5X")) {
        // Flipper's RC5X command is the 6 bits after the address; the
        // seventh, RC5X_COMMAND_BIT, is what makes it RC5X.
        if (command >= RC5X_COMMAND_BIT) {
            return IR_BAD_PARAMETER;
        }
        return add_pair(transmission, IR_PROTOCOL_RC5X, address, 0x1F, command | RC5X_COMMAND_BIT,
                        0x7F, gap_before_us);
    }
    if (named(protocol, "RC6")) {
        return add_pair(transmission, IR_PROTOCOL_RC6, address, 0xFF, command, 0xFF, gap_before_us);
    }
    if (named(protocol, "Kaseikyo")) {
        return add_kaseikyo(transmission, address, command, gap_before_us);
    }
    if (named(protocol, "NEC42")) {
        if (address > NEC42_ADDRESS_MAX || command > 0xFF) {
            return IR_BAD_PARAMETER;
        }
        return add_nec42(transmission, address, ~address & NEC42_ADDRESS_MAX, command,
                         complement(command), gap_before_us);
    }
    if (named(protocol, "NEC42ext")) {
        if (address > NEC42_EXT_ADDRESS_MAX || command > 0xFFFF) {
            return IR_BAD_PARAMETER;
        }
        return add_nec42(transmission, address & NEC42_ADDRESS_MAX, address >> NEC42_ADDRESS_BITS,
                         low(command), high(command), gap_before_us);
    }
    if (named(protocol, "Pioneer")) {
        return add_nec(transmission, IR_PROTOCOL_PIONEER, address, complement(address), command,
                       gap_before_us);
    }
    if (named(protocol, "RCA")) {
        // Flipper reads RCA's fields least significant bit first; the frame
        // here holds them as the protocol sends them, most significant first.
        if (address > 0x0F || command > 0xFF) {
            return IR_BAD_PARAMETER;
        }
        return add_pair(transmission, IR_PROTOCOL_RCA, reversed(address, RCA_ADDRESS_BITS), 0x0F,
                        reversed(command, RCA_COMMAND_BITS), 0xFF, gap_before_us);
    }
    return IR_UNKNOWN_PROTOCOL;
}

namespace {

// Flipper's RC5X carries the low six bits of the command: the seventh is
// the cleared second start bit that makes it RC5X.
constexpr uint32_t RC5X_FIELD_MASK = 0x3F;

// The fields that stand for the code, before they are checked.
bool flipper_fields_of(const IrCode &code, IrFlipperFields &f) {
    const uint8_t *b = code.bytes;
    const bool command_complemented = b[3] == complement(b[2]);
    switch (code.protocol) {
    case IR_PROTOCOL_NEC:
        if (b[1] == complement(b[0]) && command_complemented) {
            f = {"NEC", b[0], b[2]};
        } else {
            f = {"NECext", b[0] | uint32_t{b[1]} << 8, b[2] | uint32_t{b[3]} << 8};
        }
        return true;
    case IR_PROTOCOL_SAMSUNG32:
        f = {"Samsung32", b[0], b[2]};
        return true;
    case IR_PROTOCOL_SIRC12:
        f = {"SIRC", b[1], b[0]};
        return true;
    case IR_PROTOCOL_SIRC15:
        f = {"SIRC15", b[1], b[0]};
        return true;
    case IR_PROTOCOL_SIRC20:
        f = {"SIRC20", b[1] | uint32_t{b[2]} << 8, b[0]};
        return true;
    case IR_PROTOCOL_RC5:
        f = {"RC5", b[0], b[1]};
        return true;
    case IR_PROTOCOL_RC5X:
        f = {"RC5X", b[0], b[1] & RC5X_FIELD_MASK};
        return true;
    case IR_PROTOCOL_RC6:
        f = {"RC6", b[0], b[1]};
        return true;
    case IR_PROTOCOL_PIONEER:
        f = {"Pioneer", b[0], b[2]};
        return true;
    case IR_PROTOCOL_RCA:
        f = {"RCA", reversed(b[0], RCA_ADDRESS_BITS), reversed(b[1], RCA_COMMAND_BITS)};
        return true;
    case IR_PROTOCOL_NEC42: {
        const uint32_t address = b[0] | uint32_t{b[1]} << 8;
        const uint32_t second = b[2] | uint32_t{b[3]} << 8;
        if (second == (~address & NEC42_ADDRESS_MAX) && b[5] == complement(b[4])) {
            f = {"NEC42", address, b[4]};
        } else {
            f = {"NEC42ext", address | second << NEC42_ADDRESS_BITS, b[4] | uint32_t{b[5]} << 8};
        }
        return true;
    }
    case IR_PROTOCOL_KASEIKYO: {
        KaseikyoFields k{};
        if (!kaseikyo_fields(code.bytes, code.byte_count, k)) {
            return false;
        }
        f = {"Kaseikyo",
             uint32_t{k.id} << KASEIKYO_ID_SHIFT | uint32_t{k.vendor} << KASEIKYO_VENDOR_SHIFT |
                 uint32_t{k.genre1} << 4 | k.genre2,
             k.command};
        return true;
    }
    default:
        return false;
    }
}

// One frame at a time, to read the fields back.
IrTransmission read_back;

} // namespace

bool ir_flipper_fields(const IrCode &code, IrFlipperFields &fields) {
    IrFlipperFields f{};
    if (!flipper_fields_of(code, f)) {
        return false;
    }
    // Only what the reader turns back into this very code.
    ir_clear(read_back);
    if (ir_add_flipper_frame(read_back, f.protocol, f.address, f.command, 0) != IR_OK ||
        !ir_same_button_code(read_back.frames[0], code)) {
        return false;
    }
    fields = f;
    return true;
}

namespace {

// An IRDB row's values, each checked to fit in a byte.
struct IrdbRow {
    uint32_t device;
    uint32_t subdevice;
    bool has_subdevice;
    uint32_t function;
};

uint8_t irdb_nec(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_nec(t, IR_PROTOCOL_NEC, r.device,
                   r.has_subdevice ? r.subdevice : complement(r.device), r.function, gap);
}

// The NEC bits under a 4.5 ms leader mark: Samsung's form.
uint8_t irdb_necx(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_nec(t, IR_PROTOCOL_SAMSUNG32, r.device, r.has_subdevice ? r.subdevice : r.device,
                   r.function, gap);
}

uint8_t irdb_sony12(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_sirc(t, IR_PROTOCOL_SIRC12, r.device, 0x1F, r.function, gap);
}

uint8_t irdb_sony15(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_sirc(t, IR_PROTOCOL_SIRC15, r.device, 0xFF, r.function, gap);
}

// The 5-bit device, then the 8-bit subdevice.
uint8_t irdb_sony20(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    if (r.device > 0x1F) {
        return IR_BAD_PARAMETER;
    }
    const uint32_t after_command = r.device | ((r.has_subdevice ? r.subdevice : 0) << 5);
    return add_sirc(t, IR_PROTOCOL_SIRC20, after_command, 0x1FFF, r.function, gap);
}

uint8_t irdb_rc5(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    const uint8_t protocol = r.function > 0x3F ? IR_PROTOCOL_RC5X : IR_PROTOCOL_RC5;
    return add_pair(t, protocol, r.device, 0x1F, r.function, 0x7F, gap);
}

uint8_t irdb_rc6(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_pair(t, IR_PROTOCOL_RC6, r.device, 0xFF, r.function, 0xFF, gap);
}

uint8_t irdb_mce(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    if (r.device > 0x7F) {
        return IR_BAD_PARAMETER; // the toggle takes the eighth bit
    }
    const uint8_t bytes[4] = {MCE_OEM1, r.has_subdevice ? low(r.subdevice) : MCE_OEM2,
                              low(r.device), low(r.function)};
    return add(t, IR_PROTOCOL_RC6_MCE, bytes, 4, gap);
}

uint8_t irdb_jvc(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_pair(t, IR_PROTOCOL_JVC, r.device, 0xFF, r.function, 0xFF, gap);
}

uint8_t irdb_sharp(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_pair(t, IR_PROTOCOL_SHARP, r.device, 0x1F, r.function, 0xFF, gap);
}

uint8_t irdb_denon(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_pair(t, IR_PROTOCOL_DENON, r.device, 0x1F, r.function, 0xFF, gap);
}

uint8_t irdb_pioneer(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_nec(t, IR_PROTOCOL_PIONEER, r.device,
                   r.has_subdevice ? r.subdevice : complement(r.device), r.function, gap);
}

uint8_t irdb_rca(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    return add_pair(t, IR_PROTOCOL_RCA, r.device, 0x0F, r.function, 0xFF, gap);
}

// Kaseikyo with Panasonic's vendor code: device, subdevice, function and
// their exclusive-or.
uint8_t irdb_panasonic(IrTransmission &t, const IrdbRow &r, uint32_t gap) {
    const uint32_t sub = r.has_subdevice ? r.subdevice : 0;
    const uint8_t bytes[6] = {PANASONIC_VENDOR_LOW, PANASONIC_VENDOR_HIGH,
                              low(r.device),        low(sub),
                              low(r.function),      low(r.device ^ sub ^ r.function)};
    return add(t, IR_PROTOCOL_KASEIKYO, bytes, sizeof bytes, gap);
}

struct IrdbProtocol {
    const char *name;
    uint8_t (*add)(IrTransmission &transmission, const IrdbRow &row, uint32_t gap_before_us);
};

constexpr IrdbProtocol IRDB_PROTOCOLS[] = {
    {"NEC", irdb_nec},       {"NEC1", irdb_nec},
    {"NEC2", irdb_nec},      {"NECx1", irdb_necx},
    {"NECx2", irdb_necx},    {"Samsung32", irdb_necx},
    {"Sony12", irdb_sony12}, {"Sony15", irdb_sony15},
    {"Sony20", irdb_sony20}, {"RC5", irdb_rc5},
    {"RC6", irdb_rc6},       {"MCE", irdb_mce},
    {"JVC", irdb_jvc},       {"Sharp", irdb_sharp},
    {"Denon", irdb_denon},   {"Panasonic", irdb_panasonic},
    {"RCA", irdb_rca},       {"Pioneer", irdb_pioneer},
};

} // namespace

uint8_t ir_add_irdb_frames(IrTransmission &transmission, const char *protocol, int32_t device,
                           int32_t subdevice, int32_t function, uint32_t gap_before_us) {
    const bool has_subdevice = subdevice != NO_SUBDEVICE;
    if (!fits(device, 0xFF) || !fits(function, 0xFF) || (has_subdevice && !fits(subdevice, 0xFF))) {
        return IR_BAD_PARAMETER;
    }
    const IrdbRow row = {static_cast<uint32_t>(device),
                         has_subdevice ? static_cast<uint32_t>(subdevice) : 0, has_subdevice,
                         static_cast<uint32_t>(function)};
    for (const IrdbProtocol &p : IRDB_PROTOCOLS) {
        if (named(protocol, p.name)) {
            return p.add(transmission, row, gap_before_us);
        }
    }
    return IR_UNKNOWN_PROTOCOL;
}
