// The databases' parsed codes as frames: each Flipper protocol and IRDB
// protocol onto its frame's bytes, and the values they cannot carry refused.

#include "ir_databases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The one transmission that every case fills. It outlives each case, so what one leaves in it is
// still there when the next begins, until the test clears it.
IrTransmission transmission;

// One row of the table below serves both databases: flipper picks the mapping function, and the
// numbers keep one meaning per column. Address and command are 64 bits wide so that a column can
// hold a full unsigned Flipper number as well as a negative IRDB one, such as the function -1 that
// must be refused.
struct MappingCase {
    const char *what;
    bool flipper; // else an IRDB row
    const char *protocol;
    int64_t address; // or device
    // Read for IRDB rows alone; Flipper rows put 0 here as a filler. In the irdb_sony20 row device
    // 26 and subdevice 57 make 57 * 32 + 26 = 0x73A, which leaves as the bytes 3A 07, the same as
    // address 0x73A does in the flipper_sirc20 row.
    int32_t subdevice;
    int64_t command; // or function
    // What the mapping must return. Anything but IR_OK also demands that no frame was added.
    uint8_t status;
    // Written just as frame_text writes it, or the comparison fails: one space before each byte,
    // two capital hex digits. A refused row's "" is not looked at. For NEC42 the address 0x1234 is
    // followed by its complement in 13 bits, 0x1FFF - 0x1234 = 0x0DCB, hence 34 12 CB 0D.
    const char *frame; // protocol and bytes
};

// Turns a frame into the table's notation, so that a failed case prints both sides readably. A
// frame without bytes gives the protocol's name alone.
std::string frame_text(const IrFrame &frame) {
    std::string text = ir_protocol_info(frame.protocol).name;
    for (uint8_t i = 0; i < frame.byte_count; ++i) {
        // Holds exactly a blank, two hex digits and the closing NUL.
        char part[4];
        std::snprintf(part, sizeof part, " %02X", frame.bytes[i]);
        text += part;
    }
    return text;
}

// Adds no state of its own; it gives the suite its name and its parameter type.
class Mapping : public testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, GivesTheFrameOrRefuses) {
    const MappingCase &c = GetParam();
    // The frame counts checked below, 1 after a success and 0 after a refusal, hold only when the
    // case starts from an empty transmission.
    ir_clear(transmission);
    // The casts narrow the row's wide numbers to what each function takes. An IRDB -1 stays -1 in
    // 32 signed bits, so the refusal of a negative function is really put to the test.
    const uint8_t status =
        c.flipper ? ir_add_flipper_frame(transmission, c.protocol, static_cast<uint32_t>(c.address),
                                         static_cast<uint32_t>(c.command), 0)
                  : ir_add_irdb_frames(transmission, c.protocol, static_cast<int32_t>(c.address),
                                       c.subdevice, static_cast<int32_t>(c.command), 0);
    // Ends the case on a wrong status, since the checks after it depend on which status came; the
    // message shows the status in words.
    ASSERT_EQ(status, c.status) << ir_status_text(status);
    if (c.status == IR_OK) {
        // An assertion rather than an expectation, because frames[0] is read next and means
        // nothing when no frame was added.
        ASSERT_EQ(transmission.frame_count, 1);
        EXPECT_EQ(frame_text(transmission.frames[0]), c.frame);
        // Neither database row names a carrier, so the frame has to bring its protocol's own.
        EXPECT_EQ(transmission.frames[0].carrier_hz,
                  ir_protocol_info(transmission.frames[0].protocol).carrier_hz);
    } else {
        // A refusal must leave the transmission as it was, without a half-mapped frame in it.
        EXPECT_EQ(transmission.frame_count, 0);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Mapping, testing::Values(
    // Flipper: address and command as little-endian numbers.
    MappingCase{"flipper_nec",          true, "NEC",       0x04,       0, 0x08,   IR_OK, "nec 04 FB 08 F7"},
    MappingCase{"flipper_necext",       true, "NECext",    0x7F80,     0, 0xEF10, IR_OK, "nec 80 7F 10 EF"},
    MappingCase{"flipper_samsung32",    true, "Samsung32", 0x07,       0, 0x02,   IR_OK, "samsung32 07 07 02 FD"},
    MappingCase{"flipper_sirc",         true, "SIRC",      0x01,       0, 0x15,   IR_OK, "sirc12 15 01"},
    MappingCase{"flipper_sirc15",       true, "SIRC15",    0x1A,       0, 0x2F,   IR_OK, "sirc15 2F 1A"},
    MappingCase{"flipper_sirc20",       true, "SIRC20",    0x73A,      0, 0x28,   IR_OK, "sirc20 28 3A 07"},
    MappingCase{"flipper_rc5",          true, "RC5",       0x05,       0, 0x35,   IR_OK, "rc5 05 35"},
    // RC5X's command is the 6 bits after the address: command 0x15 is 0x55.
    MappingCase{"flipper_rc5x",         true, "RC5X",      0x0A,       0, 0x15,   IR_OK, "rc5x 0A 55"},
    MappingCase{"flipper_rc6",          true, "rc6",       0x00,       0, 0x0C,   IR_OK, "rc6 00 0C"},
    MappingCase{"flipper_kaseikyo",     true, "Kaseikyo",  0x00200200, 0, 0x3D,   IR_OK, "kaseikyo 02 20 00 D0 03 D3"},
    MappingCase{"flipper_nec42",        true, "NEC42",     0x1234,     0, 0x0C,   IR_OK, "nec42 34 12 CB 0D 0C F3"},
    MappingCase{"flipper_nec42ext",     true, "NEC42ext",  0x2468ACF,  0, 0xF30C, IR_OK, "nec42 CF 0A 34 12 0C F3"},
    MappingCase{"flipper_pioneer",      true, "Pioneer",   0xA3,       0, 0x9E,   IR_OK, "pioneer A3 5C 9E 61"},
    // Flipper reads RCA least significant bit first: 0x54 is command 0x2A.
    MappingCase{"flipper_rca",          true, "RCA",       0x0E,       0, 0x54,   IR_OK, "rca 07 2A"},
    MappingCase{"flipper_nec_address_9_bits", true, "NEC",  0x100,     0, 0x08,   IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_necext_no_complement", true, "NECext", 0x7F80, 0, 0x1010, IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_sirc_command_8_bits", true, "SIRC", 0x01,     0, 0x80,   IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_rc5_command_7_bits",  true, "RC5",  0x01,     0, 0x40,   IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_rc5x_command_7_bits", true, "RC5X", 0x01,     0, 0x40,   IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_nec42_address_14_bits", true, "NEC42", 0x2000, 0, 0x0C,  IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_nec42ext_no_complement", true, "NEC42ext", 0x1, 0, 0x0C0C, IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_pioneer_address_9_bits", true, "Pioneer", 0x1A3, 0, 0x9E, IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_rca_address_5_bits",  true, "RCA",  0x10,     0, 0x54,   IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_kaseikyo_id_3_bits",  true, "Kaseikyo", 0x04200200, 0, 0x3D, IR_BAD_PARAMETER, ""},
    MappingCase{"flipper_unknown",      true, "NEC48",     0x04,       0, 0x08,   IR_UNKNOWN_PROTOCOL, ""},
    // IRDB: device, subdevice (-1 for none), function.
    MappingCase{"irdb_nec1",            false, "NEC1",      4,   -1, 8,   IR_OK, "nec 04 FB 08 F7"},
    MappingCase{"irdb_nec1_subdevice",  false, "NEC1",      4,    5, 8,   IR_OK, "nec 04 05 08 F7"},
    MappingCase{"irdb_necx2",           false, "NECx2",     7,   -1, 2,   IR_OK, "samsung32 07 07 02 FD"},
    MappingCase{"irdb_sony12",          false, "Sony12",    1,   -1, 21,  IR_OK, "sirc12 15 01"},
    MappingCase{"irdb_sony20",          false, "Sony20",    26,  57, 40,  IR_OK, "sirc20 28 3A 07"},
    MappingCase{"irdb_rc5",             false, "RC5",       5,   -1, 53,  IR_OK, "rc5 05 35"},
    MappingCase{"irdb_rc5_function_7_bits", false, "RC5",   5,   -1, 85,  IR_OK, "rc5x 05 55"},
    MappingCase{"irdb_rc6",             false, "RC6",       0,   -1, 12,  IR_OK, "rc6 00 0C"},
    MappingCase{"irdb_mce",             false, "MCE",       4,   -1, 13,  IR_OK, "rc6-mce 80 0F 04 0D"},
    MappingCase{"irdb_jvc",             false, "JVC",       3,   -1, 9,   IR_OK, "jvc 03 09"},
    MappingCase{"irdb_sharp",           false, "Sharp",     1,   -1, 2,   IR_OK, "sharp 01 02"},
    MappingCase{"irdb_denon",           false, "Denon",     2,   -1, 3,   IR_OK, "denon 02 03"},
    MappingCase{"irdb_panasonic",       false, "Panasonic", 160,  0, 1,   IR_OK, "kaseikyo 02 20 A0 00 01 A1"},
    MappingCase{"irdb_pioneer",         false, "Pioneer",   165, -1, 56,  IR_OK, "pioneer A5 5A 38 C7"},
    MappingCase{"irdb_rca",             false, "RCA",       15,  -1, 42,  IR_OK, "rca 0F 2A"},
    MappingCase{"irdb_rca_device_5_bits", false, "RCA",     16,  -1, 42,  IR_BAD_PARAMETER, ""},
    MappingCase{"irdb_panasonic_device_breaks_parity", false, "Panasonic", 161, 0, 1, IR_BAD_PARAMETER, ""},
    MappingCase{"irdb_function_negative", false, "NEC1",    4,   -1, -1,  IR_BAD_PARAMETER, ""},
    MappingCase{"irdb_sharp_device_6_bits", false, "Sharp", 32,  -1, 2,   IR_BAD_PARAMETER, ""},
    MappingCase{"irdb_unknown",         false, "XMP",       4,   -1, 8,   IR_UNKNOWN_PROTOCOL, ""}),
    [](const testing::TestParamInfo<MappingCase> &info) { return info.param.what; });
// clang-format on

} // namespace
