#include "line_events.h"

#include "line_sampling.h"

#include <algorithm>
#include <cerrno>
#include <linux/gpio.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_S = 1000000000;
// A device that has gone is waited on in sleeps this long.
constexpr int64_t GONE_SLEEP_NS = 500000000;

int request_fd = -1;
gpio_v2_line_event queued[EVENTS_PER_READ];
size_t queued_count = 0;
size_t queued_next = 0;

int32_t level = LEVEL_HIGH;
int64_t level_since_ns = 0;
// The level read right after the request may already show the first edge.
int64_t level_read_ns = 0;
bool first_edge = true;
uint32_t last_seqno = 0;
uint32_t losses = 0;
bool gone = false;
// The level under way has been timed past a limit already.
bool outlasted = false;

timespec timespec_of(int64_t ns) {
    return {static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
}

// Reads what the kernel has queued, after poll said there is some.
bool read_queued() {
    for (;;) {
        const ssize_t got = read(request_fd, queued, sizeof queued);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < static_cast<ssize_t>(sizeof queued[0])) {
            gone = true;
            return false;
        }
        queued_count = static_cast<size_t>(got) / sizeof queued[0];
        queued_next = 0;
        return true;
    }
}

// Waits until an event is queued, or until `until_ns`; true when one is.
bool await_event(int64_t until_ns) {
    if (queued_next < queued_count) {
        return true;
    }
    if (gone) {
        sleep_while_gone(until_ns);
        return false;
    }
    switch (await_kernel_news(request_fd, until_ns)) {
    case KernelNews::readable:
        return read_queued();
    case KernelNews::none_by_then:
        return false;
    case KernelNews::gone:
        break;
    }
    // The chip was unregistered under the request.
    gone = true;
    return false;
}

// An edge leaves the line at the level it names; it follows the one before
// unless its sequence number skips some or it names the level there was.
void take(const gpio_v2_line_event &edge) {
    const int32_t after = edge.id == GPIO_V2_LINE_EVENT_RISING_EDGE ? LEVEL_HIGH : LEVEL_LOW;
    bool lost = edge.line_seqno != last_seqno + 1;
    // Right after the request, the level read may show the first edge
    // already.
    const bool shown_already =
        first_edge && edge.timestamp_ns <= static_cast<uint64_t>(level_read_ns);
    if (after == level && !shown_already) {
        lost = true;
    }
    losses += lost ? 1 : 0;
    last_seqno = edge.line_seqno;
    level = after;
    level_since_ns = static_cast<int64_t>(edge.timestamp_ns);
    first_edge = false;
    outlasted = false;
}

} // namespace

void sleep_while_gone(int64_t until_ns) {
    const timespec at =
        timespec_of(until_ns == EVENTS_FOREVER ? monotonic_now_ns() + GONE_SLEEP_NS : until_ns);
    (void)clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

KernelNews await_kernel_news(int fd, int64_t until_ns) {
    for (;;) {
        pollfd device = {fd, POLLIN, 0};
        timespec left{};
        const timespec *timeout = nullptr;
        if (until_ns != EVENTS_FOREVER) {
            left = timespec_of(std::max<int64_t>(until_ns - monotonic_now_ns(), 0));
            timeout = &left;
        }
        const int ready = ppoll(&device, 1, timeout, nullptr);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return KernelNews::none_by_then;
        }
        if (ready < 0 || (device.revents & POLLIN) == 0) {
            return KernelNews::gone;
        }
        return KernelNews::readable;
    }
}

void start_line_events(int fd, int32_t first_level, int64_t read_ns) {
    request_fd = fd;
    queued_count = 0;
    queued_next = 0;
    level = first_level == LEVEL_LOW ? LEVEL_LOW : LEVEL_HIGH;
    level_since_ns = read_ns;
    level_read_ns = read_ns;
    first_edge = true;
    last_seqno = 0;
    losses = 0;
    gone = false;
    outlasted = false;
}

int32_t events_level() {
    return gone ? LEVEL_UNREADABLE : level;
}

uint32_t events_losses() {
    return losses;
}

bool events_level_outlasted() {
    return outlasted;
}

bool take_edge_by(int64_t by_ns) {
    const int64_t until_ns =
        by_ns == EVENTS_FOREVER ? by_ns : by_ns + EDGE_DELIVERY_SLACK_US * NS_PER_US;
    if (!await_event(until_ns)) {
        return false;
    }
    const gpio_v2_line_event &edge = queued[queued_next];
    if (by_ns != EVENTS_FOREVER && edge.timestamp_ns > static_cast<uint64_t>(by_ns)) {
        return false;
    }
    ++queued_next;
    take(edge);
    return true;
}

namespace {

// Whether the next edge read from the kernel but not taken yet skips some:
// the level under way ended unseen, however long it seems to have lasted.
// That edge is taken then, so that the loss counts and the wait moves on.
bool loss_ahead() {
    if (queued_next >= queued_count || queued[queued_next].line_seqno == last_seqno + 1) {
        return false;
    }
    take(queued[queued_next++]);
    return true;
}

} // namespace

int32_t events_sens_for(int32_t target, int32_t limit_us) {
    const uint32_t losses_before = losses;
    const int64_t limit_ns = static_cast<int64_t>(limit_us) * NS_PER_US;
    const int64_t reach_by = monotonic_now_ns() + limit_ns;
    while (level != target && !gone) {
        if (!take_edge_by(reach_by)) {
            return gone || loss_ahead() ? IR_SENS_LOST_EVENTS : IR_SENS_NOT_REACHED;
        }
    }
    if (gone || losses != losses_before) {
        return IR_SENS_LOST_EVENTS;
    }
    const int64_t start = level_since_ns;
    if (!take_edge_by(start + limit_ns)) {
        if (gone || loss_ahead()) {
            return IR_SENS_LOST_EVENTS;
        }
        outlasted = true;
        return IR_SENS_NOT_ENDED;
    }
    if (losses != losses_before) {
        return IR_SENS_LOST_EVENTS;
    }
    return static_cast<int32_t>((level_since_ns - start) / NS_PER_US);
}
