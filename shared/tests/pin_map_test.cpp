/*
 * Checks the header pin tables and the lookup from a port to its pin. One test walks both tables
 * row by row; the other runs bcm_to_pin on single ports and follows the pin it returns into
 * pin_to_wpi, so the lookup and the tables must agree.
 */
#include "pin_map.h"

#include <gtest/gtest.h>

#include <string>

#include <set>

namespace {

TEST(PinMap, PowerRowsHoldMinusOneAndTheOthersEachGpioOnce) {
    const std::set<int32_t> power_pins = {1, 2, 4, 6, 9, 14, 17, 20, 25};
    std::set<int32_t> bcm;
    std::set<int32_t> wpi;
    // Pins count from 1 and rows from 0: pin 12 is row 11.
    for (int32_t pin = 1; pin <= HEADER_PIN_COUNT; ++pin) {
        const int32_t b = pin_to_bcm[pin - 1];
        const int32_t w = pin_to_wpi[pin - 1];
        if (power_pins.count(pin) != 0) {
            EXPECT_EQ(b, -1) << "pin " << pin;
            EXPECT_EQ(w, -1) << "pin " << pin;
        } else {
            EXPECT_GE(b, 0) << "pin " << pin;
            EXPECT_GE(w, 0) << "pin " << pin;
            bcm.insert(b);
            wpi.insert(w);
        }
    }
    // A set hides a repeat, which shows only by the number it displaces: 26 pins less 9 power pins
    // leave 17 rows for these 17 numbers. The parentheses keep the macro from splitting the list
    // at its commas.
    EXPECT_EQ(bcm,
              (std::set<int32_t>{2, 3, 4, 7, 8, 9, 10, 11, 14, 15, 17, 18, 22, 23, 24, 25, 27}));
    std::set<int32_t> zero_to_sixteen;
    for (int32_t w = 0; w <= 16; ++w) {
        zero_to_sixteen.insert(w);
    }
    EXPECT_EQ(wpi, zero_to_sixteen);
}

struct Lookup {
    int32_t port;
    int32_t pin; // PORT_UNSUPPORTED when refused
    int32_t wpi;
};

class BcmToPin : public testing::TestWithParam<Lookup> {};

TEST_P(BcmToPin, FindsThePinOrRefuses) {
    const Lookup &c = GetParam();
    const int32_t pin = bcm_to_pin(c.port);
    EXPECT_EQ(pin, c.pin);
    // A failed EXPECT_EQ does not end the test, so the pin itself is asked before it is used as an
    // index.
    if (pin != PORT_UNSUPPORTED) {
        EXPECT_EQ(pin_to_wpi[pin - 1], c.wpi);
    }
}

Lookup refused(int32_t port) {
    return {port, PORT_UNSUPPORTED, -1};
}

void PrintTo(const Lookup &c, std::ostream *os) {
    *os << "port " << c.port;
}

INSTANTIATE_TEST_SUITE_P(Ports, BcmToPin,
                         testing::Values(
                             // Supported, the first and the last rows among them.
                             Lookup{18, 12, 1}, Lookup{27, 13, 2}, Lookup{2, 3, 8},
                             Lookup{7, 26, 11}, Lookup{17, 11, 0}, Lookup{15, 10, 16},
                             Lookup{9, 21, 13},
                             // -1 is what the power rows hold; it is still no port.
                             refused(-1), refused(-2), refused(INT32_MIN), refused(0), refused(1),
                             refused(5), refused(6), refused(12), refused(13), refused(16),
                             refused(19), refused(20), refused(21), refused(26), refused(28),
                             refused(INT32_MAX)),
                         [](const testing::TestParamInfo<Lookup> &info) {
                             const int32_t port = info.param.port;
                             // A name cannot hold a minus sign. Widened before the negation,
                             // because INT32_MIN has no positive counterpart in 32 bits; it
                             // becomes port_minus_2147483648.
                             return port < 0 ? "port_minus_" + std::to_string(-int64_t{port})
                                             : "port_" + std::to_string(port);
                         });

} // namespace
