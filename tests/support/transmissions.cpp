/*
 * Compares two transmissions frame by frame, stopping at the first difference in frame count,
 * protocol or number of durations. Those checks come before the element loop because it indexes
 * both sides with the counts of the first.
 */
#include "transmissions.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Subtracts the smaller from the larger, since unsigned 3 - 5 would wrap to 4294967294.
uint32_t distance(uint32_t x, uint32_t y) {
    return x > y ? x - y : y - x;
}

std::vector<uint8_t> bytes_of(const IrFrame &frame) {
    return {frame.bytes, frame.bytes + frame.byte_count};
}

} // namespace

void expect_alike(const IrTransmission &a, const IrTransmission &b, uint32_t tolerance) {
    ASSERT_EQ(a.frame_count, b.frame_count);
    for (uint8_t f = 0; f < a.frame_count; ++f) {
        const IrFrame &x = a.frames[f];
        const IrFrame &y = b.frames[f];
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_LE(distance(x.gap_before_us, y.gap_before_us), tolerance);
        ASSERT_EQ(x.protocol, y.protocol);
        if (x.protocol != IR_RAW) {
            EXPECT_EQ(bytes_of(x), bytes_of(y));
            continue;
        }
        ASSERT_EQ(x.duration_count, y.duration_count);
        for (uint16_t i = 0; i < x.duration_count; ++i) {
            // Each frame has its own offset into its transmission's durations, so equal frames may
            // start at different places.
            EXPECT_LE(
                distance(a.durations[x.first_duration + i], b.durations[y.first_duration + i]),
                tolerance)
                << "element " << i;
        }
    }
}
