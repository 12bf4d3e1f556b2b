// The sysfs stand-in's settings (standin_settings.h), read from the
// environment at every reset.
#pragma once

#include "kernel.h"
#include "setting_reader.h"
#include "standin_settings.h"

#include <cstddef>
#include <cstdint>

namespace tavisim {

enum class LineNames : uint8_t { gpio, functions, none };
// The driver behind /dev/lirc0: none, rc-loopback (receives and sends, no
// device-tree node), gpio-ir-recv, gpio-ir-tx, pwm-ir-tx.
enum class LircKind : uint8_t { none, loopback, gpio_ir, gpio_ir_tx, pwm_ir_tx };

// The most edges TAVI_SIM_EVENT_MISS names.
constexpr size_t MAX_MISSED_EDGES = 64;

struct Settings {
    char wave_path[4096];
    // The real-time line: a real file whose first byte is the level.
    char line_path[4096];
    char policy_path[4096];
    int64_t wave_start_us;
    int64_t sample_us;
    int64_t clock_us;
    int64_t wall_step_us; // 0: never stepped
    int64_t wall_step_at_us;
    bool fail_export;
    bool fail_unexport;
    bool fail_direction;
    bool fail_value;
    bool fail_listing;
    bool fail_label;
    const Layout *layout;
    bool sysfs_legacy; // the global export file, gpioN and gpiochipN
    bool gpio_installed;
    bool pinctrl_installed;
    int64_t direction_after;
    int64_t value_empty; // INT64_MAX for "all"
    bool has_value_text;
    char value_text[MAX_TEXT];
    size_t value_text_length;
    int64_t vanish_after;
    int system_status;
    int64_t max_samples;
    bool log_clock;
    // The character device.
    bool chardev;
    LineNames line_names;
    bool fail_chip;
    bool fail_request;
    bool fail_values;
    uint64_t missed_edges[MAX_MISSED_EDGES];
    size_t missed_edge_count;
    int64_t stall_at_us;
    int64_t stall_us;
    int64_t chip_gone_after;
    char event_fifo[4096];
    // The LIRC device.
    LircKind lirc_kind;
    int64_t lirc_pin;
    char lirc_trace[4096];
    int64_t lirc_timeout_us;
    int64_t lirc_max_timeout_us;
    int64_t lirc_batch_us;
    int64_t lirc_gone_after;
};

// Kept in static storage, zero at start: interceptors may run before any
// constructor.
extern Settings settings;

void read_settings();

} // namespace tavisim
