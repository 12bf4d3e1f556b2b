/*
 * Joins a frame's elements into alternating lengths, holding each space back until a mark follows,
 * and refuses all further input once the buffer has overflowed.
 */
#include "ir_elements.h"

void ir_durations_put(void *context, bool mark, uint32_t us) {
    auto &d = *static_cast<IrDurations *>(context);
    if (us == 0 || d.overflow) {
        return;
    }
    if (!mark) {
        // Kept back until a mark follows: a frame ends with a mark.
        if (d.count > 0) {
            d.trailing_space += us;
        }
        return;
    }
    if (d.trailing_space > 0) {
        if (d.count >= d.capacity) {
            d.overflow = true;
            return;
        }
        d.out[d.count++] = d.trailing_space;
        d.trailing_space = 0;
        d.last_is_mark = false;
    }
    if (d.last_is_mark) {
        // Marks of 560 and 300 in a row become one of 860, without a new slot.
        d.out[d.count - 1] += us;
        return;
    }
    if (d.count >= d.capacity) {
        d.overflow = true;
        return;
    }
    d.out[d.count++] = us;
    d.last_is_mark = true;
}
