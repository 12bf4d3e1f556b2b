// The transmission text: what parses into which frames (shown by printing
// the result back, which is the receiver's own form), where and why a text
// is refused, the limits, and the command-line form of the same grammar.

#include "transmission_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string printed(const IrTransmission &t, bool name_carrier = false) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    EXPECT_TRUE(ir_write_transmission_text(t, out, name_carrier));
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

IrTransmission transmission; // large: one for all cases

bool parse(const std::string &text, IrTextError &error, IrRawCarrier carrier = {}) {
    return ir_parse_transmission_text(text.data(), text.size(), transmission, error, carrier);
}

struct ReadCase {
    const char *name;
    std::string text;
    std::string canonical; // as the receiver prints it
};

void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << c.name;
}

class Reads : public testing::TestWithParam<ReadCase> {};

TEST_P(Reads, AsTheReceiverPrintsIt) {
    IrTextError error;
    ASSERT_TRUE(parse(GetParam().text, error))
        << error.line << " " << error.token << ": " << error.reason;
    EXPECT_EQ(printed(transmission), GetParam().canonical);
}

const std::string NEC_RAW = "raw +9000 -4500 +560\n";

// clang-format off
const ReadCase READS[] = {
    {"ProtocolFrame",        "nec 04 FB 08 F7",           "nec 04 FB 08 F7\n"},
    {"AnyCase",              "NEC 04 fb 08 F7",           "nec 04 FB 08 F7\n"},
    {"NoBytes",              "nec-repeat",                "nec-repeat\n"},
    {"Raw",                  "raw +9000 -4500 +560",      NEC_RAW},
    {"BareDurations",        "raw 9000 4500 560",         NEC_RAW},
    {"SignsWhereTheyFit",    "RAW 9000 -4500 +560",       NEC_RAW},
    {"LineBreaksDoNotCount", "raw\n+9000\n\n-4500 \t+560\r\n", NEC_RAW},
    {"Comments",             "# a remote\nraw +9000 # the leader\n-4500 +560 #", NEC_RAW},
    {"Frames",               "nec 04 FB 08 F7 gap 40120 nec-repeat",
                             "nec 04 FB 08 F7\ngap 40120\nnec-repeat\n"},
    {"FramesOnLines",        "nec 04 FB 08 F7\ngap 40120\nnec-repeat\n",
                             "nec 04 FB 08 F7\ngap 40120\nnec-repeat\n"},
    {"RawWithoutAGap",       "raw 1000 500 1000 raw 2000",
                             "raw +1000 -500 +1000\ngap 40000\nraw +2000\n"},
    {"CarrierForTheRawAfter", "raw 100 carrier 36000 duty 33 raw 200 raw 300",
                             "raw +100\ngap 40000\ncarrier 36000\nduty 33\nraw +200\ngap 40000\nraw +300\n"},
    {"CarrierBackToDefault", "carrier 56000 raw 100 gap 9 carrier 38000 raw 200",
                             "carrier 56000\nraw +100\ngap 9\ncarrier 38000\nraw +200\n"},
    {"DurationLimits",       "raw 1 10000000 1 gap 10000000 raw +1",
                             "raw +1 -10000000 +1\ngap 10000000\nraw +1\n"},
    {"LeadingZeros",         "raw 0009000 gap 007 raw 1", "raw +9000\ngap 7\nraw +1\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, Reads, testing::ValuesIn(READS),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    std::string text;
    uint32_t line; // 0: at the end of the text
    const char *token;
    const char *reason;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class Refuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refuses, NamingTheLineTheTokenAndWhy) {
    const RefusalCase &c = GetParam();
    IrTextError error;
    ASSERT_FALSE(parse(c.text, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.at_end, c.line == 0);
    EXPECT_STREQ(error.token, c.token);
    EXPECT_STREQ(error.reason, c.reason);
}

// clang-format off
const RefusalCase REFUSALS[] = {
    {"Empty",              "",                       0, "", "no frame"},
    {"OnlyComments",       "# nothing\n",            0, "", "no frame"},
    {"OnlyACarrier",       "carrier 36000",          0, "", "no frame"},
    {"UnknownWord",        "foo 01",                 1, "foo",
     "not a protocol name or a keyword (raw, gap, carrier, duty)"},
    {"BareBytes",          "04 FB 08 F7",            1, "04",
     "not a protocol name or a keyword (raw, gap, carrier, duty)"},
    {"BadByte",            "nec 04\nFB 8 F7",        2, "8",
     "not a byte of two hex digits, a protocol name or a keyword"},
    {"HexPrefix",          "nec 0x04 FB 08 F7",      1, "0x04",
     "not a byte of two hex digits, a protocol name or a keyword"},
    {"TooFewBytes",        "\nnec 04 FB 08",         2, "nec", "nec takes 4 bytes"},
    {"BytesWhereNone",     "nec-repeat 01",          1, "nec-repeat", "nec-repeat takes no bytes"},
    {"TooFewForARange",    "aeha 01",                1, "aeha", "aeha takes 2 to 64 bytes"},
    {"RawWithNothing",     "raw gap 10 raw 1",       1, "raw", "no marks and spaces after it"},
    {"RawEndsWithASpace",  "raw\n+9000 -4500",       1, "raw",
     "its 2 marks and spaces end with a space: a frame ends with a mark"},
    {"SignOutOfTurn",      "raw +9000 +4500 +560",   1, "+4500",
     "a space (-N) is due here: marks and spaces alternate from a mark"},
    {"SpaceFirst",         "raw -9000",              1, "-9000",
     "a mark (+N) is due here: marks and spaces alternate from a mark"},
    {"DurationZero",       "raw 0",                  1, "0",
     "a mark or space of 1 to 10000000 us is due"},
    {"DurationTooLong",    "raw 10000001",           1, "10000001",
     "a mark or space of 1 to 10000000 us is due"},
    {"DurationHuge",       "raw 99999999999999999999", 1, "99999999999999999999",
     "a mark or space of 1 to 10000000 us is due"},
    {"SignAlone",          "raw +",                  1, "+", "not a duration in us"},
    {"NotADuration",       "raw 9000 4.5",           1, "4.5",
     "not a duration in us, a protocol name or a keyword"},
    {"GapFirst",           "gap 100 raw 1",          1, "gap",
     "a gap comes between two frames, not before the first"},
    {"GapLast",            "raw 1\ngap 100\n",       2, "gap",
     "a gap comes between two frames, not after the last"},
    {"TwoGaps",            "raw 1 gap 1 gap 2 raw 1", 1, "gap", "a second gap before the same frame"},
    {"GapWithoutNumber",   "raw 1 gap raw 1",        1, "gap",
     "a gap of 1 to 10000000 us is due after it"},
    {"GapAtTheEnd",        "raw 1 gap",              1, "gap", "a number is due after it"},
    {"GapZero",            "raw 1 gap 0 raw 1",      1, "gap",
     "a gap of 1 to 10000000 us is due after it"},
    {"CarrierTooLow",      "carrier 9999 raw 1",     1, "carrier",
     "a carrier of 10000 to 500000 Hz is due after it"},
    {"CarrierTooHigh",     "carrier 500001 raw 1",   1, "carrier",
     "a carrier of 10000 to 500000 Hz is due after it"},
    {"DutyZero",           "duty 0 raw 1",           1, "duty",
     "a duty cycle of 1 to 99 % is due after it"},
    {"DutyFull",           "duty 100 raw 1",         1, "duty",
     "a duty cycle of 1 to 99 % is due after it"},
    {"NulByte",            std::string("raw 1\0", 6), 1, "\\0", "a NUL byte in the text"},
    {"ControlBytesShown",  "raw\n1 \x01x",           2, "?x",
     "not a duration in us, a protocol name or a keyword"},
    {"LongTokenCut",       "nec 0123456789012345678901234567890123456789X", 1,
     "0123456789012345678901234567890123456789...",
     "not a byte of two hex digits, a protocol name or a keyword"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, Refuses, testing::ValuesIn(REFUSALS),
                         [](const auto &info) { return std::string(info.param.name); });

std::string raw_frame_of(size_t durations) {
    std::string text = "raw";
    for (size_t i = 0; i < durations; ++i) {
        text += " 500";
    }
    return text + "\n";
}

// The limits hold exactly: what fits is taken whole, one more is refused
// with the limit named, never cut.
TEST(TransmissionTextLimits, DurationsFramesAndBytes) {
    IrTextError error;
    const size_t most = IR_TRANSMISSION_MAX_DURATIONS - 1; // an odd count
    ASSERT_TRUE(parse(raw_frame_of(most), error)) << error.reason;
    EXPECT_EQ(transmission.duration_count, most);
    ASSERT_FALSE(parse(raw_frame_of(most) + "raw 1 2 3", error));
    EXPECT_STREQ(error.reason, "more than 4096 marks and spaces in one transmission");
    EXPECT_STREQ(error.token, "2");
    EXPECT_EQ(error.line, 2U);

    std::string frames;
    for (int i = 0; i < IR_TRANSMISSION_MAX_FRAMES; ++i) {
        frames += "raw 100 gap 7000\n";
    }
    ASSERT_FALSE(parse(frames, error)) << "a gap after the last frame";
    frames += "raw 100\n";
    ASSERT_FALSE(parse(frames, error));
    EXPECT_STREQ(error.reason, "more than 64 frames in one transmission");
    EXPECT_EQ(error.line, 65U);
    frames.erase(frames.size() - std::string("gap 7000\nraw 100\n").size());
    ASSERT_TRUE(parse(frames, error)) << error.reason;
    EXPECT_EQ(transmission.frame_count, IR_TRANSMISSION_MAX_FRAMES);

    std::string aeha = "aeha";
    for (int i = 0; i < IR_FRAME_MAX_BYTES; ++i) {
        aeha += " 5A";
    }
    ASSERT_TRUE(parse(aeha, error)) << error.reason;
    EXPECT_EQ(transmission.frames[0].byte_count, IR_FRAME_MAX_BYTES);
    ASSERT_FALSE(parse(aeha + " A5", error));
    EXPECT_STREQ(error.reason, "more than 64 bytes in one frame");
    EXPECT_STREQ(error.token, "A5");
}

// What the text leaves out comes from elsewhere: the caller's carrier for
// raw frames until the text names one, and the protocol's own carrier for
// its frames, whatever the text says. Unwritten gaps: 40 ms after a raw
// frame, NEC's 108 ms start to start after a NEC frame of 68.03 ms.
TEST(TransmissionText, CarriersOfRawAndProtocolFrames) {
    IrTextError error;
    ASSERT_TRUE(parse("raw 100 carrier 40000 nec 04 FB 08 F7 raw 100", error, {36000, 25}));
    ASSERT_EQ(transmission.frame_count, 3);
    EXPECT_EQ(transmission.frames[0].carrier_hz, 36000U);
    EXPECT_EQ(transmission.frames[0].duty_percent, 25);
    EXPECT_EQ(transmission.frames[1].carrier_hz, ir_protocol_info(IR_PROTOCOL_NEC).carrier_hz);
    EXPECT_EQ(transmission.frames[2].carrier_hz, 40000U);
    EXPECT_EQ(transmission.frames[2].duty_percent, 25);
    EXPECT_EQ(printed(transmission, true),
              "carrier 36000\nduty 25\nraw +100\ngap 40000\nnec 04 FB 08 F7\ngap 39970\n"
              "carrier 40000\nraw +100\n");
}

// Two frames given without a gap: the earlier one's protocol spaces them,
// start to start where it has a frame period.
TEST(TransmissionText, FramesWithoutAGapKeepTheirProtocolsPeriod) {
    for (uint8_t p = 1; p < IR_PROTOCOL_COUNT; ++p) {
        const IrProtocolInfo &info = ir_protocol_info(p);
        std::string text = info.name;
        for (uint8_t i = 0; i < info.min_bytes; ++i) {
            text += " 00";
        }
        IrTextError error;
        if (!parse(text + " " + text, error)) {
            continue; // bytes of zeros that the protocol cannot carry
        }
        SCOPED_TRACE(info.name);
        ASSERT_EQ(transmission.frame_count, 2);
        uint32_t durations[IR_TRANSMISSION_MAX_DURATIONS];
        uint16_t count = 0;
        const bool encodes = ir_encode_frame(transmission, transmission.frames[0], durations,
                                             IR_TRANSMISSION_MAX_DURATIONS, count) == IR_OK;
        uint64_t length = 0;
        for (uint16_t i = 0; i < count; ++i) {
            length += durations[i];
        }
        const uint32_t gap = transmission.frames[1].gap_before_us;
        if (encodes && info.frame_period_us > length) {
            EXPECT_EQ(gap + length, info.frame_period_us);
        } else {
            EXPECT_EQ(gap, info.repeat_gap_us > 0 ? info.repeat_gap_us : IR_TEXT_DEFAULT_GAP_US);
        }
    }
}

// On a command line each argument holds one token or several; a refusal
// names the argument, and '#' is no comment there.
TEST(TransmissionTextArgs, TokensAcrossAndWithinArguments) {
    IrTextError error;
    const char *split[] = {"raw", "+9000", "-4500 +560", " gap 100 ", "nec-repeat"};
    ASSERT_TRUE(ir_parse_transmission_args(5, split, transmission, error)) << error.reason;
    EXPECT_EQ(printed(transmission), NEC_RAW + "gap 100\nnec-repeat\n");

    const char *comment[] = {"raw", "100", "#", "x"};
    ASSERT_FALSE(ir_parse_transmission_args(4, comment, transmission, error));
    EXPECT_EQ(error.argument, 2U);
    EXPECT_EQ(error.line, 0U);
    EXPECT_STREQ(error.token, "#");

    const char *inside[] = {"nec", "04 FB 08 zz"};
    ASSERT_FALSE(ir_parse_transmission_args(2, inside, transmission, error));
    EXPECT_EQ(error.argument, 1U);
    EXPECT_STREQ(error.token, "zz");

    const char *none[] = {""};
    ASSERT_FALSE(ir_parse_transmission_args(1, none, transmission, error));
    EXPECT_TRUE(error.at_end);
}

// Everything the programs print starts a transmission where tavisend's mode
// stood: the echo begins with "carrier", a recording may begin with any
// protocol.
TEST(TransmissionTextArgs, WhatStartsATransmission) {
    for (const char *word :
         {"raw", "RAW", "nec", "Nec-Repeat", "sirc12", "aeha", "nec 04 FB", "raw\t500", "carrier",
          "duty", "gap", "Carrier 38000", " nec", "\ncarrier 38000\nduty 50\nraw +100"}) {
        EXPECT_TRUE(ir_text_starts_transmission(word)) << word;
    }
    for (const char *word :
         {"0", "1", "-1", "255", "", " ", "x", "nec,", "raw500", "necc", "carriers", "9", "00 "}) {
        EXPECT_FALSE(ir_text_starts_transmission(word)) << word;
    }
}

// A word near a protocol's name is taken for that name mistyped; the
// keywords are near names only where they are asked for.
TEST(TransmissionTextArgs, NamesNearAMistypedOne) {
    struct Case {
        const char *word;
        bool keywords;
        const char *near;
    };
    const Case cases[] = {
        {"samsung", false, "samsung32"},
        {"necc", false, "nec"},
        {"sony12", false, "sirc12"},
        {"rc6mce", false, "rc6-mce"},
        {"SIRC1", false, "sirc, sirc12 or sirc15"},
        {"carier", true, "carrier"},
        {"carier", false, ""},
        {"rav", false, "raw"},
        {"hello", true, ""},
        {"x", true, ""},
    };
    for (const Case &c : cases) {
        char near[80];
        ir_text_near_names(c.word, std::strlen(c.word), c.keywords, near, sizeof near);
        EXPECT_STREQ(near, c.near) << c.word;
    }
}

// What the receiver prints reads back as the same transmission, and prints
// the same again.
TEST(TransmissionText, PrintedTextReadsBackTheSame) {
    IrTransmission original;
    const uint32_t first[] = {9000, 4500, 560, 560, 560};
    const uint32_t second[] = {2400};
    const uint8_t nec[] = {0x04, 0xFB, 0x08, 0xF7};
    ASSERT_EQ(ir_add_raw_frame(original, first, 5, 0, 36000, 33), IR_OK);
    ASSERT_EQ(ir_add_protocol_frame(original, IR_PROTOCOL_NEC, nec, 4, 12345), IR_OK);
    ASSERT_EQ(ir_add_raw_frame(original, second, 1, 6000, 36000, 33), IR_OK);
    const std::string text = printed(original);
    IrTextError error;
    ASSERT_TRUE(parse(text, error)) << error.reason;
    EXPECT_EQ(printed(transmission), text);
    ASSERT_EQ(transmission.frame_count, 3);
    EXPECT_EQ(transmission.frames[2].carrier_hz, 36000U);
    EXPECT_EQ(transmission.frames[2].duty_percent, 33);
    EXPECT_EQ(transmission.frames[1].gap_before_us, 12345U);
}

} // namespace
