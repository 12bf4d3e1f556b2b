/*
 * Answers open, ioctl, read, poll and close on simulated GPIO chips, with line levels and edge
 * events taken from a waveform on a virtual clock. An opened chip goes into chip_descriptors, and
 * an ioctl on it can fill the single Request. From then on peek_edge and pop_edge walk the
 * waveform, queue_edges_until puts the edges passed so far into the request's ring, and
 * chardev_read empties it. Polls, reads and virtual level queries first go through look_at_line,
 * which moves the clock, so results depend on how many calls came before. The state lives in this
 * file's globals until clear_chardev resets it.
 */
#include "chardev.h"

#include "clock.h"
#include "kernel.h"
#include "libc_next.h"
#include "line.h"
#include "records.h"
#include "settings.h"
#include "standin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <unistd.h>

namespace tavisim {

namespace {

// An array and not a pointer, so that sizeof less one is the length of the prefix.
constexpr char CHIP_PREFIX[] = "/dev/gpiochip";
constexpr const char *HEADER_LABELS[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};
constexpr int64_t NS_PER_US = 1000;

// What the kernel gives a request: 16 events a line by default, 16 per line
// of GPIO_V2_LINES_MAX at most, the buffer rounded up to a power of two.
constexpr uint32_t DEFAULT_EVENTS_PER_LINE = 16;
// 64 lines times 16 events, 1024: already a power of two, so rounding a capped size up cannot
// outgrow the events array.
constexpr uint32_t MAX_EVENTS = GPIO_V2_LINES_MAX * DEFAULT_EVENTS_PER_LINE;

// The names of lines 0 to 27 of the header's chip, as the Pi 3's device
// tree has them where a line carries a function.
constexpr const char *FUNCTION_NAMES[] = {
    "ID_SDA",    "ID_SCL",    "SDA1",     "SCL1",     "GPIO_GCLK", "GPIO5",  "GPIO6",
    "SPI_CE1_N", "SPI_CE0_N", "SPI_MISO", "SPI_MOSI", "SPI_SCLK",  "GPIO12", "GPIO13",
    "TXD1",      "RXD1",      "GPIO16",   "GPIO17",   "GPIO18",    "GPIO19", "GPIO20",
    "GPIO21",    "GPIO22",    "GPIO23",   "GPIO24",   "GPIO25",    "GPIO26", "GPIO27"};
constexpr uint32_t NAMED_LINES = sizeof FUNCTION_NAMES / sizeof FUNCTION_NAMES[0];

constexpr size_t MAX_CHIP_DESCRIPTORS = 8;
// The chip each open descriptor is on.
struct ChipDescriptor {
    int fd;
    size_t chip;
};
// The first chip_descriptor_count entries are the valid ones, in no particular order, since
// chardev_close fills a gap with the last entry.
constinit ChipDescriptor chip_descriptors[MAX_CHIP_DESCRIPTORS]{};
constinit size_t chip_descriptor_count;

// The one line request, its event buffer and how the waveform's edges are
// turned into events.
struct Request {
    bool active;
    bool real_time; // its descriptor reads the line driver's FIFO
    int fd;
    size_t chip;
    uint32_t offset;
    uint64_t flags;
    char consumer[GPIO_MAX_NAME_SIZE];
    // A power of two from 1 to MAX_EVENTS while a request is active; the ring's indexes are taken
    // modulo this and not modulo the array's size.
    uint32_t capacity;
    // The kernel's buffer, a ring.
    gpio_v2_line_event events[MAX_EVENTS];
    // Index of the oldest event; the next free slot is first + count, wrapped at capacity.
    uint32_t first;
    uint32_t count;
    // The number of the latest event queued. Dropping an old event does not take its number back,
    // so a reader sees the gap.
    uint32_t seqno;
    // The next element of the waveform whose start may be an edge, the
    // level before it, and how many edges of the waveform came before.
    size_t element;
    int level_before;
    // Set once the rise that follows a waveform ending low has been taken, so that it is not found
    // again.
    bool past_end;
    // Counts missed edges and those before the request too, so an edge's number refers to the
    // waveform and not to the request.
    uint64_t edges_seen;
};
constinit Request request{};

// Looks since the last clear_chardev, the measure that chip_gone_after is compared with.
constinit int64_t looks;
// Set when the stall has been served, so that it happens once.
constinit bool stalled;

bool is_header_label(const char *label) {
    return std::ranges::any_of(
        HEADER_LABELS, [label](const char *header) { return std::strcmp(label, header) == 0; });
}

// The index is not checked here: it comes from a chip descriptor, and chardev_open compared it
// with the layout's count.
const Chip &chip_at(size_t index) {
    return settings.layout->chips[index];
}

void line_name(size_t chip, uint32_t offset, char (&name)[GPIO_MAX_NAME_SIZE]) {
    name[0] = '\0';
    // The offset test also keeps the index into FUNCTION_NAMES in range: 28 names, so offset 28 is
    // the first without one.
    if (!is_header_label(chip_at(chip).label) || offset >= NAMED_LINES ||
        settings.line_names == LineNames::none) {
        return;
    }
    // Lines 0 and 1 (the HAT's EEPROM) keep their function's name on every board.
    if (settings.line_names == LineNames::functions || offset < 2) {
        std::snprintf(name, sizeof name, "%s", FUNCTION_NAMES[offset]);
    } else {
        std::snprintf(name, sizeof name, "GPIO%u", offset);
    }
}

// Zero or less turns this off. The callers count their look first, so with chip_gone_after at 2
// the first look still succeeds and the second finds the chip gone.
bool chip_gone() {
    return settings.chip_gone_after > 0 && looks >= settings.chip_gone_after;
}

// One look at the line request: it costs the sampling period and counts as
// a sample; the first one from the stall's time on is held off the core.
void look_at_line() {
    ++looks;
    count_sample();
    // stall_at_us counts from the clock's start, not from the request. The sample is counted
    // before the time is read, so a look that itself crosses the mark is already stalled.
    if (!stalled && settings.stall_us > 0 &&
        clock_now_us() - settings.clock_us >= settings.stall_at_us) {
        stalled = true;
        advance_clock(static_cast<uint64_t>(settings.stall_us));
    }
}

int64_t wave_start_clock_us() {
    return settings.clock_us + settings.wave_start_us;
}

// The next level change of the waveform: its time on the virtual clock and
// the level after it; false when there is none.
bool peek_edge(int64_t *at_us, int *level) {
    // Works on copies of the position, so peeking twice gives the same edge; pop_edge is what
    // moves on.
    const Waveform &w = line_waveform();
    size_t i = request.element;
    int before = request.level_before;
    for (; i < w.count; ++i) {
        // An element at the same level as the one before it is no edge, so neighbours of one level
        // merge and a waveform that begins high has no edge at its start.
        if (w.level[i] != before) {
            *at_us = wave_start_clock_us() + static_cast<int64_t>(i == 0 ? 0 : w.end_us[i - 1]);
            *level = w.level[i];
            return true;
        }
        before = w.level[i];
    }
    // High after the waveform.
    if (!request.past_end && before == 0 && w.count > 0) {
        *at_us = wave_start_clock_us() + static_cast<int64_t>(w.end_us[w.count - 1]);
        *level = 1;
        return true;
    }
    return false;
}

// Takes the edge that peek_edge has just reported, skipping the same elements. Call it only after
// peek_edge returned true: with no edge left it would still count one and set past_end.
void pop_edge() {
    const Waveform &w = line_waveform();
    int before = request.level_before;
    while (request.element < w.count && w.level[request.element] == before) {
        ++request.element;
    }
    if (request.element < w.count) {
        request.level_before = w.level[request.element];
        ++request.element;
    } else {
        request.level_before = 1;
        request.past_end = true;
    }
    ++request.edges_seen;
}

// Edges are numbered from 1, so an edge already popped is edges_seen and the one still ahead is
// edges_seen + 1.
bool edge_missed(uint64_t edge) {
    const uint64_t *first = settings.missed_edges;
    return std::find(first, first + settings.missed_edge_count, edge) !=
           first + settings.missed_edge_count;
}

// The interrupt of an edge: an event into the buffer, the oldest dropped
// when it is full.
void queue_event(int64_t at_us, int level) {
    // Chosen before first and count change. In a full ring this is the oldest event's slot: with
    // capacity 16 and first at 3, (3 + 16) % 16 is 3 again, and first then moves to 4.
    gpio_v2_line_event &e = request.events[(request.first + request.count) % request.capacity];
    if (request.count == request.capacity) {
        request.first = (request.first + 1) % request.capacity;
    } else {
        ++request.count;
    }
    // The slot may hold an older event, so it is cleared and no field left unset below can carry
    // old data.
    e = gpio_v2_line_event{};
    e.timestamp_ns = static_cast<uint64_t>(monotonic_ns_of(at_us));
    e.id = level != 0 ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
    e.offset = request.offset;
    e.seqno = ++request.seqno;
    // With a single line in the request, the line's own count and the request's are the same.
    e.line_seqno = e.seqno;
}

// Every edge up to now (only those after the request, the others were
// skipped at the request) into the buffer.
void queue_edges_until(int64_t now_us) {
    int64_t at = 0;
    int level = 0;
    // An edge exactly at now_us is included. It is popped before the test for a miss, because
    // edges_seen then is this edge's own number.
    while (peek_edge(&at, &level) && at <= now_us) {
        pop_edge();
        if (!edge_missed(request.edges_seen)) {
            queue_event(at, level);
        }
    }
}

// The time of the next edge that will make an event; false when none will.
bool next_event_at(int64_t *at_us) {
    // Pops the missed edges it passes, which loses nothing as they make no event, but leaves the
    // edge it finds for queue_edges_until to take.
    int level = 0;
    while (peek_edge(at_us, &level)) {
        if (!edge_missed(request.edges_seen + 1)) {
            return true;
        }
        pop_edge();
    }
    return false;
}

// Nothing can end such a wait on a virtual clock, so the process ends with a message and a status
// instead of hanging.
[[noreturn]] void wait_for_ever() {
    static const char message[] = "tavisim: waiting for an edge that never comes\n";
    (void)next_write(STDERR_FILENO, message, sizeof message - 1);
    std::exit(TAVI_SIM_STATUS_SAMPLE_LIMIT);
}

// Waits until the buffer holds an event or timeout_ns has passed (negative:
// for ever); true when it holds one.
bool wait_for_event(int64_t timeout_ns) {
    // What is already due goes in first, so a timeout of 0 is a plain check that does not move the
    // clock.
    queue_edges_until(clock_now_us());
    if (request.count > 0 || timeout_ns == 0) {
        return request.count > 0;
    }
    int64_t at = 0;
    const bool coming = next_event_at(&at);
    // Rounded up to whole microseconds, so a wait is never shorter than asked: 1 ns becomes 1 us,
    // 250000 ns stays 250 us. A negative timeout gets a deadline that no edge can be later than.
    const int64_t deadline =
        timeout_ns < 0 ? INT64_MAX : clock_now_us() + (timeout_ns + NS_PER_US - 1) / NS_PER_US;
    // An edge right at the deadline still counts. The clock jumps to the edge, and queuing again
    // puts it in the buffer; next_event_at has ruled out that it is a missed one.
    if (coming && at <= deadline) {
        advance_clock(static_cast<uint64_t>(at - clock_now_us()));
        queue_edges_until(clock_now_us());
        return true;
    }
    // Reached with a negative timeout only when no further edge makes an event.
    if (timeout_ns < 0) {
        wait_for_ever();
    }
    advance_clock(static_cast<uint64_t>(deadline - clock_now_us()));
    return false;
}

// Sets errno and gives the -1 to return. Where a called function has already failed with its own
// errno, the callers return -1 directly to keep it.
int fail(int error) {
    errno = error;
    return -1;
}

// Leaves *chip untouched when the descriptor is not a chip's.
bool find_chip_descriptor(int fd, size_t *chip) {
    for (size_t i = 0; i < chip_descriptor_count; ++i) {
        if (chip_descriptors[i].fd == fd) {
            *chip = chip_descriptors[i].chip;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- chip ioctls

int chip_info(size_t chip, gpiochip_info *info) {
    *info = gpiochip_info{};
    std::snprintf(info->name, sizeof info->name, "gpiochip%zu", chip);
    std::snprintf(info->label, sizeof info->label, "%s", chip_at(chip).label);
    info->lines = static_cast<uint32_t>(chip_at(chip).lines);
    return 0;
}

bool is_all_zero(const void *bytes, size_t size) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

bool line_requested(size_t chip, uint32_t offset) {
    return request.active && request.chip == chip && request.offset == offset;
}

int line_info(size_t chip, gpio_v2_line_info *info) {
    if (!is_all_zero(info->padding, sizeof info->padding)) {
        return fail(EINVAL);
    }
    // Read before *info is cleared, as the caller's offset lies in the same structure as the
    // answer.
    const uint32_t offset = info->offset;
    if (offset >= static_cast<uint32_t>(chip_at(chip).lines)) {
        return fail(EINVAL);
    }
    *info = gpio_v2_line_info{};
    info->offset = offset;
    line_name(chip, offset, info->name);
    const bool exported = port_exported(chip_at(chip).base + static_cast<int>(offset));
    info->flags = GPIO_V2_LINE_FLAG_INPUT;
    // The request is looked at before the export, so a line that is both shows the request's
    // consumer and flags. The flags replace the plain input default, with the used flag added to
    // what was asked for.
    if (line_requested(chip, offset)) {
        std::snprintf(info->consumer, sizeof info->consumer, "%s", request.consumer);
        info->flags = request.flags | GPIO_V2_LINE_FLAG_USED;
    } else if (exported) {
        std::snprintf(info->consumer, sizeof info->consumer, "sysfs");
        info->flags |= GPIO_V2_LINE_FLAG_USED;
    }
    return 0;
}

constexpr uint64_t VALID_FLAGS =
    GPIO_V2_LINE_FLAG_ACTIVE_LOW | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT |
    GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE | GPIO_V2_LINE_FLAG_EDGE_RISING |
    GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME |
    GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE | GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
    GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
constexpr uint64_t BIAS_FLAGS = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                GPIO_V2_LINE_FLAG_BIAS_DISABLED;
constexpr uint64_t EDGE_FLAGS = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
constexpr uint64_t DIRECTION_FLAGS = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
constexpr uint64_t DRIVE_FLAGS = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;

// The kernel's checks of a line's flags (no hardware timestamp engine).
int flags_error(uint64_t flags) {
    const uint64_t bias = flags & BIAS_FLAGS;
    if ((flags & ~VALID_FLAGS) != 0) {
        return EINVAL;
    }
    // This flag is among VALID_FLAGS so that it gets past the check above and is answered with
    // EOPNOTSUPP rather than EINVAL.
    if ((flags & GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE) != 0) {
        return EOPNOTSUPP;
    }
    // bias & (bias - 1) removes the lowest bit set, so it is nonzero when two or more biases are
    // given: 1100 & 1011 leaves 1000 in binary. No bias at all gives 0.
    const bool contradictory = (flags & DIRECTION_FLAGS) == DIRECTION_FLAGS ||
                               (flags & DRIVE_FLAGS) == DRIVE_FLAGS || (bias & (bias - 1)) != 0;
    const bool edge_without_input =
        (flags & EDGE_FLAGS) != 0 && (flags & GPIO_V2_LINE_FLAG_INPUT) == 0;
    const bool drive_without_output =
        (flags & DRIVE_FLAGS) != 0 && (flags & GPIO_V2_LINE_FLAG_OUTPUT) == 0;
    const bool bias_without_direction = bias != 0 && (flags & DIRECTION_FLAGS) == 0;
    if (contradictory || edge_without_input || drive_without_output || bias_without_direction) {
        return EINVAL;
    }
    return 0;
}

int config_error(const gpio_v2_line_config &config) {
    if (config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX ||
        !is_all_zero(config.padding, sizeof config.padding)) {
        return EINVAL;
    }
    // Attributes (debounce, per-line flags) are no stand-in's business.
    if (config.num_attrs != 0 || !is_all_zero(config.attrs, sizeof config.attrs)) {
        return EINVAL;
    }
    return flags_error(config.flags);
}

// Gives 16 for 16, 1024 for 1000 and 1 for 0. Above 2^31 the shift would wrap p to 0 and the loop
// would not end; request_line caps the size at MAX_EVENTS first.
uint32_t round_up_to_power_of_two(uint32_t n) {
    uint32_t p = 1;
    while (p < n) {
        p <<= 1U;
    }
    return p;
}

void describe_flags(uint64_t flags, char (&text)[160]) {
    const struct {
        uint64_t flag;
        const char *name;
    } names[] = {{GPIO_V2_LINE_FLAG_INPUT, "input"},
                 {GPIO_V2_LINE_FLAG_OUTPUT, "output"},
                 {GPIO_V2_LINE_FLAG_ACTIVE_LOW, "active-low"},
                 {GPIO_V2_LINE_FLAG_EDGE_RISING, "rising"},
                 {GPIO_V2_LINE_FLAG_EDGE_FALLING, "falling"},
                 {GPIO_V2_LINE_FLAG_BIAS_PULL_UP, "pull-up"},
                 {GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, "pull-down"},
                 {GPIO_V2_LINE_FLAG_BIAS_DISABLED, "bias-disabled"},
                 {GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME, "realtime-clock"}};
    // n is the length so far. The names with their commas come to 85 characters, so it stays
    // within the 160; names added here must keep to that, as snprintf returns the length it wanted
    // even when it cuts the text.
    size_t n = 0;
    text[0] = '\0';
    for (const auto &f : names) {
        if ((flags & f.flag) != 0) {
            n += static_cast<size_t>(
                std::snprintf(text + n, sizeof text - n, "%s%s", n == 0 ? "" : ",", f.name));
        }
    }
}

// The request's descriptor: the line driver's FIFO on the real-time line,
// else a reserved one.
int request_descriptor() {
    if (settings.event_fifo[0] == '\0') {
        return reserve_descriptor();
    }
    // Opened without waiting for a writer, then reads wait for events.
    const int fd = next_open(settings.event_fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd >= 0) {
        (void)fcntl(fd, F_SETFL, 0);
    }
    return fd;
}

int request_line(size_t chip, gpio_v2_line_request *r) {
    // The request's form is checked before its meaning, and nothing is changed until the checks
    // are through, so a refused call leaves the current request as it was.
    if (r->num_lines == 0 || r->num_lines > GPIO_V2_LINES_MAX ||
        !is_all_zero(r->padding, sizeof r->padding)) {
        return fail(EINVAL);
    }
    if (const int error = config_error(r->config); error != 0) {
        return fail(error);
    }
    // One line at a time, in this stand-in.
    const uint32_t offset = r->offsets[0];
    if (r->num_lines != 1) {
        return fail(EINVAL);
    }
    if (offset >= static_cast<uint32_t>(chip_at(chip).lines)) {
        return fail(EINVAL);
    }
    const bool busy = request.active || settings.fail_request ||
                      port_exported(chip_at(chip).base + static_cast<int>(offset));
    if (busy) {
        log_event("refused request /dev/gpiochip%zu %u", chip, offset);
        return fail(EBUSY);
    }
    // Taken after the last refusal: nothing below can fail, so no path has to give the descriptor
    // back.
    const int fd = request_descriptor();
    if (fd < 0) {
        return -1;
    }
    const uint32_t asked = r->event_buffer_size;
    // Nothing asked gives 16; 5000 is cut to 1024 rather than refused. Rounding up comes later, so
    // 1000 also ends as 1024.
    const uint32_t size = asked == 0 ? r->num_lines * DEFAULT_EVENTS_PER_LINE
                                     : (asked > MAX_EVENTS ? MAX_EVENTS : asked);
    request.active = true;
    request.real_time = settings.event_fifo[0] != '\0';
    request.fd = fd;
    request.chip = chip;
    request.offset = offset;
    request.flags = r->config.flags;
    // The precision bounds the read, as the caller's consumer need not end in a zero byte.
    std::snprintf(request.consumer, sizeof request.consumer, "%.*s",
                  static_cast<int>(sizeof r->consumer - 1), r->consumer);
    request.capacity = round_up_to_power_of_two(size);
    request.first = 0;
    request.count = 0;
    request.seqno = 0;
    request.element = 0;
    // The line rests high before the waveform, so a first low element is a falling edge.
    request.level_before = 1;
    request.past_end = false;
    request.edges_seen = 0;
    // Edges before the request made no events.
    int64_t at = 0;
    int level = 0;
    // An edge at the very moment of the request counts as before it. These edges still raise
    // edges_seen, so the numbers in missed_edges keep their meaning however late the request
    // comes.
    while (peek_edge(&at, &level) && at <= clock_now_us()) {
        pop_edge();
    }
    char flags[160];
    describe_flags(request.flags, flags);
    log_event("request /dev/gpiochip%zu %u %s buffer %u %s", chip, offset, flags, asked,
              request.consumer);
    r->fd = fd;
    return 0;
}

// ---------------------------------------------------------------- request ioctls

int real_time_level() {
    const int fd = next_open(settings.line_path, O_RDONLY | O_CLOEXEC, 0);
    // Preset to high: if the file cannot be opened or gives no byte, the line reads as idle.
    char level = '1';
    if (fd >= 0) {
        (void)next_read(fd, &level, 1);
        next_close(fd);
    }
    return level == '0' ? 0 : 1;
}

int get_values(gpio_v2_line_values *values) {
    // A level read on the real-time line is no look: it neither moves the virtual clock nor counts
    // towards the chip's going away.
    if (!request.real_time) {
        look_at_line();
    }
    if (chip_gone()) {
        return fail(ENODEV);
    }
    // Bit 0 stands for the request's one line; a mask without it asks for nothing.
    if ((values->mask & 1) == 0) {
        return fail(EINVAL);
    }
    if (settings.fail_values) {
        return fail(EIO);
    }
    const int level = request.real_time ? real_time_level() : virtual_line_level();
    values->bits = static_cast<uint64_t>(level & 1);
    return 0;
}

} // namespace

bool is_chardev_path(const char *path) {
    // Tests the prefix alone. A path such as /dev/gpiochipx is taken too, and chardev_open then
    // refuses it with ENOENT.
    return path != nullptr && std::strncmp(path, CHIP_PREFIX, sizeof CHIP_PREFIX - 1) == 0;
}

int chardev_open(const char *path, int /*flags*/) {
    // Comes before the first use of settings. The path must have passed is_chardev_path, since the
    // prefix is skipped unchecked.
    ensure_ready();
    const char *digits = path + sizeof CHIP_PREFIX - 1;
    char *end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    // strtol would take an empty text, leading blanks or a sign, so the first character must be a
    // digit and the last one read must end the path. A number too large for long comes back as the
    // largest long and fails the count below.
    const bool named = *digits >= '0' && *digits <= '9' && *end == '\0';
    if (!settings.chardev || !named || number < 0 ||
        static_cast<size_t>(number) >= settings.layout->count) {
        return fail(ENOENT);
    }
    if (settings.fail_chip) {
        log_event("refused %s", path);
        return fail(EACCES);
    }
    // Checked before a descriptor is reserved, so there is none to give back.
    if (chip_descriptor_count == MAX_CHIP_DESCRIPTORS) {
        return fail(EMFILE);
    }
    const int fd = reserve_descriptor();
    if (fd < 0) {
        return -1;
    }
    chip_descriptors[chip_descriptor_count++] = {fd, static_cast<size_t>(number)};
    return fd;
}

bool is_chardev_descriptor(int fd) {
    size_t chip = 0;
    // Covers the real-time request as well: its ioctls and its closing are handled here, while
    // is_virtual_request keeps its reads and polls out.
    return fd >= 0 && (find_chip_descriptor(fd, &chip) || (request.active && request.fd == fd));
}

bool is_virtual_request(int fd) {
    return fd >= 0 && request.active && !request.real_time && request.fd == fd;
}

int chardev_close(int fd) {
    for (size_t i = 0; i < chip_descriptor_count; ++i) {
        if (chip_descriptors[i].fd == fd) {
            // The last entry fills the gap, which keeps the list dense. A request made through
            // this chip stays active, as it has a descriptor of its own.
            chip_descriptors[i] = chip_descriptors[--chip_descriptor_count];
            release_descriptor(fd);
            return 0;
        }
    }
    if (request.active && request.fd == fd) {
        // The real-time descriptor is a FIFO really opened by next_open, so it is closed for real;
        // the other kind was reserved and is released.
        if (request.real_time) {
            next_close(fd);
        } else {
            release_descriptor(fd);
        }
        request.active = false;
        return 0;
    }
    return fail(EBADF);
}

int chardev_ioctl(int fd, unsigned long command, void *arg) {
    size_t chip = 0;
    // A descriptor that is not a chip's is taken for the request's without a check, so the caller
    // has to ask is_chardev_descriptor first.
    if (find_chip_descriptor(fd, &chip)) {
        switch (command) {
        case GPIO_GET_CHIPINFO_IOCTL:
            return chip_info(chip, static_cast<gpiochip_info *>(arg));
        case GPIO_V2_GET_LINEINFO_IOCTL:
            return line_info(chip, static_cast<gpio_v2_line_info *>(arg));
        case GPIO_V2_GET_LINE_IOCTL:
            return request_line(chip, static_cast<gpio_v2_line_request *>(arg));
        default:
            // The first version's calls among them: a kernel without it.
            return fail(EINVAL);
        }
    }
    if (command == GPIO_V2_LINE_GET_VALUES_IOCTL) {
        return get_values(static_cast<gpio_v2_line_values *>(arg));
    }
    // Setting values of an input, or its configuration: not here.
    return fail(command == GPIO_V2_LINE_SET_VALUES_IOCTL ? EPERM : EINVAL);
}

ssize_t chardev_read(int /*fd*/, void *buf, size_t count) {
    // The look comes first so that it can itself be the one that finds the chip gone. The size is
    // checked before the wait, so a buffer too small is refused at once even when no event is due.
    look_at_line();
    if (chip_gone()) {
        return fail(ENODEV);
    }
    if (count < sizeof(gpio_v2_line_event)) {
        return fail(EINVAL);
    }
    (void)wait_for_event(-1);
    size_t n = 0;
    auto *out = static_cast<gpio_v2_line_event *>(buf);
    // Whole events only: at 48 bytes an event, 100 bytes take two and return 96. Events that do
    // not fit stay queued for the next read.
    while (request.count > 0 && (n + 1) * sizeof(gpio_v2_line_event) <= count) {
        out[n++] = request.events[request.first];
        request.first = (request.first + 1) % request.capacity;
        --request.count;
    }
    return static_cast<ssize_t>(n * sizeof(gpio_v2_line_event));
}

bool chardev_polls(const pollfd *fds, nfds_t count) {
    // An empty set is refused although no descriptor in it is wrong: it has no line to look at.
    // One foreign descriptor also makes the answer false for the whole set.
    if (count == 0) {
        return false;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (!is_virtual_request(fds[i].fd)) {
            return false;
        }
    }
    return true;
}

int chardev_poll(pollfd *fds, nfds_t count, int64_t timeout_ns) {
    look_at_line();
    // A chip that is gone is reported at once, whatever the timeout, and without queuing events.
    if (chip_gone()) {
        return poll_hung_up(fds, count);
    }
    return poll_readable(fds, count, wait_for_event(timeout_ns));
}

void clear_chardev() {
    for (size_t i = 0; i < chip_descriptor_count; ++i) {
        next_close(chip_descriptors[i].fd);
    }
    chip_descriptor_count = 0;
    // Clearing active is enough for the request, because request_line sets the other fields again
    // before they are used. looks and stalled go back too, so the chip's removal and the stall
    // count afresh.
    if (request.active) {
        next_close(request.fd);
    }
    request.active = false;
    looks = 0;
    stalled = false;
}

} // namespace tavisim
