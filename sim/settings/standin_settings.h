// The stand-ins' settings: the environment variables that each reads, and
// what it takes when one is unset (an empty variable counts as unset).
// sim/README.md says what each one does. The stand-ins, the bench and the
// tests take the names and defaults from here.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- the sysfs stand-in

inline constexpr char TAVI_SIM_WAVE[] = "TAVI_SIM_WAVE"; // unset: the line high throughout
inline constexpr char TAVI_SIM_WAVE_START_US[] = "TAVI_SIM_WAVE_START_US";
inline constexpr int64_t TAVI_SIM_WAVE_START_US_DEFAULT = 20000;
inline constexpr char TAVI_SIM_SAMPLE_US[] = "TAVI_SIM_SAMPLE_US";
inline constexpr int64_t TAVI_SIM_SAMPLE_US_DEFAULT = 10;
inline constexpr char TAVI_SIM_CLOCK_US[] = "TAVI_SIM_CLOCK_US";
inline constexpr int64_t TAVI_SIM_CLOCK_US_DEFAULT = 1767225600000000; // 2026-01-01 00:00:00 UTC
// One step of the wall clock (signed microseconds), due that long after the
// clock's start; the monotonic clock is not stepped.
inline constexpr char TAVI_SIM_WALL_STEP_US[] = "TAVI_SIM_WALL_STEP_US"; // unset: never stepped
inline constexpr char TAVI_SIM_WALL_STEP_AT_US[] = "TAVI_SIM_WALL_STEP_AT_US";
inline constexpr int64_t TAVI_SIM_WALL_STEP_AT_US_DEFAULT = 0;
inline constexpr char TAVI_SIM_LAYOUT[] = "TAVI_SIM_LAYOUT";
inline constexpr char TAVI_SIM_LAYOUT_DEFAULT[] = "legacy";
inline constexpr char TAVI_SIM_EXPORTED[] = "TAVI_SIM_EXPORTED"; // unset: none
// 0: a kernel without CONFIG_GPIO_SYSFS_LEGACY, whose /sys/class/gpio has no
// export, unexport, gpioN or gpiochipN entries.
inline constexpr char TAVI_SIM_SYSFS_LEGACY[] = "TAVI_SIM_SYSFS_LEGACY"; // unset: 1
inline constexpr char TAVI_SIM_FAIL[] = "TAVI_SIM_FAIL";                 // unset: none
inline constexpr char TAVI_SIM_DIRECTION_AFTER[] = "TAVI_SIM_DIRECTION_AFTER";
inline constexpr int64_t TAVI_SIM_DIRECTION_AFTER_DEFAULT = 0;
inline constexpr char TAVI_SIM_VALUE_EMPTY[] = "TAVI_SIM_VALUE_EMPTY";
inline constexpr int64_t TAVI_SIM_VALUE_EMPTY_DEFAULT = 0;
inline constexpr char TAVI_SIM_VALUE_TEXT[] = "TAVI_SIM_VALUE_TEXT";     // unset: the level
inline constexpr char TAVI_SIM_VANISH_AFTER[] = "TAVI_SIM_VANISH_AFTER"; // unset: never
inline constexpr char TAVI_SIM_SYSTEM_STATUS[] = "TAVI_SIM_SYSTEM_STATUS";
inline constexpr int TAVI_SIM_SYSTEM_STATUS_DEFAULT = 0;
inline constexpr char TAVI_SIM_TOOLS[] = "TAVI_SIM_TOOLS";
inline constexpr char TAVI_SIM_TOOLS_DEFAULT[] = "gpio,pinctrl";
inline constexpr char TAVI_SIM_MAX_SAMPLES[] = "TAVI_SIM_MAX_SAMPLES";
inline constexpr int64_t TAVI_SIM_MAX_SAMPLES_DEFAULT = 20000000;
inline constexpr char TAVI_SIM_LOG[] = "TAVI_SIM_LOG"; // unset: none
// The character device: 0 for a kernel without it (no /dev/gpiochipN).
inline constexpr char TAVI_SIM_CHARDEV[] = "TAVI_SIM_CHARDEV"; // unset: 1
// The header chip's line names: gpio ("GPIO2".."GPIO27", as on a Pi 4 or 5),
// functions ("SDA1", "TXD1", ... where a line has a function, as on a Pi 3),
// none.
inline constexpr char TAVI_SIM_LINE_NAMES[] = "TAVI_SIM_LINE_NAMES";
inline constexpr char TAVI_SIM_LINE_NAMES_DEFAULT[] = "gpio";
// Comma-separated edges of the waveform (1: its first) whose interrupt the
// kernel misses: no event, no sequence number.
inline constexpr char TAVI_SIM_EVENT_MISS[] = "TAVI_SIM_EVENT_MISS"; // unset: none
// The reader of the events is held off the core this long at its first call
// from this time on (after the clock's start), as a busy board would.
inline constexpr char TAVI_SIM_EVENT_STALL_AT_US[] = "TAVI_SIM_EVENT_STALL_AT_US";
inline constexpr char TAVI_SIM_EVENT_STALL_US[] = "TAVI_SIM_EVENT_STALL_US"; // unset: none
// After this many looks at the line request, the chip is unregistered.
inline constexpr char TAVI_SIM_CHIP_GONE_AFTER[] = "TAVI_SIM_CHIP_GONE_AFTER"; // unset: never
// The real-time line's events: a FIFO of gpio_v2_line_event records that
// the line driver writes (with TAVI_SIM_LINE_FILE).
inline constexpr char TAVI_SIM_EVENT_FIFO[] = "TAVI_SIM_EVENT_FIFO"; // unset: none
// 1: the log ends with the virtual time too, "clock T" before "samples N".
inline constexpr char TAVI_SIM_LOG_CLOCK[] = "TAVI_SIM_LOG_CLOCK"; // unset: 0
inline constexpr char TAVI_SIM_LINE_FILE[] = "TAVI_SIM_LINE_FILE"; // unset: the virtual line
// A kernel IR driver's /dev/lirc0: loopback (rc-loopback, both ways),
// gpio-ir (gpio-ir-recv, receiving the waveform), gpio-ir-tx or pwm-ir-tx.
inline constexpr char TAVI_SIM_LIRC[] = "TAVI_SIM_LIRC"; // unset: no LIRC device
// The pin that the overlay's node names in its gpios property.
inline constexpr char TAVI_SIM_LIRC_PIN[] = "TAVI_SIM_LIRC_PIN";
inline constexpr int64_t TAVI_SIM_LIRC_PIN_DEFAULT = 18;
// The file that the writes to the device go to, as a waveform.
inline constexpr char TAVI_SIM_LIRC_TRACE[] = "TAVI_SIM_LIRC_TRACE"; // unset: none
// The receive timeout before any program sets it, as gpio-ir-recv's.
inline constexpr char TAVI_SIM_LIRC_TIMEOUT_US[] = "TAVI_SIM_LIRC_TIMEOUT_US";
inline constexpr uint64_t TAVI_SIM_LIRC_TIMEOUT_US_DEFAULT = 125000;
// The longest receive timeout the driver takes (gpio-ir-recv: ten times its
// default).
inline constexpr char TAVI_SIM_LIRC_MAX_TIMEOUT_US[] = "TAVI_SIM_LIRC_MAX_TIMEOUT_US";
inline constexpr uint64_t TAVI_SIM_LIRC_MAX_TIMEOUT_US_DEFAULT = 1250000;
// How long after a batch's first edge its samples reach the reader.
inline constexpr char TAVI_SIM_LIRC_BATCH_US[] = "TAVI_SIM_LIRC_BATCH_US";
inline constexpr int64_t TAVI_SIM_LIRC_BATCH_US_DEFAULT = 15000;
// After this many reads, polls and writes, the driver is unbound.
inline constexpr char TAVI_SIM_LIRC_GONE_AFTER[] = "TAVI_SIM_LIRC_GONE_AFTER"; // unset: never

// ---------------------------------------------------------------- the wiringPi stand-in

inline constexpr char TAVI_SIM_TRACE[] = "TAVI_SIM_TRACE";   // unset: none
inline constexpr char TAVI_SIM_CALLS[] = "TAVI_SIM_CALLS";   // unset: none
inline constexpr char TAVI_SIM_RECORD[] = "TAVI_SIM_RECORD"; // unset: none
inline constexpr char TAVI_SIM_RECORD_ENTRIES[] = "TAVI_SIM_RECORD_ENTRIES";
// Room for the longest transmission (SIRC, 31 bytes 0xFF: some 103000
// writes) with plenty to spare.
inline constexpr uint64_t TAVI_SIM_RECORD_ENTRIES_DEFAULT = 262144;
inline constexpr uint64_t TAVI_SIM_RECORD_ENTRIES_MAX = uint64_t{1} << 26;
inline constexpr char TAVI_SIM_REALTIME[] = "TAVI_SIM_REALTIME"; // unset: the virtual clock
inline constexpr char TAVI_SIM_SETUP_RESULT[] = "TAVI_SIM_SETUP_RESULT";
inline constexpr int TAVI_SIM_SETUP_RESULT_DEFAULT = 0;
inline constexpr char TAVI_SIM_SIGNAL[] = "TAVI_SIM_SIGNAL";             // unset: none
inline constexpr char TAVI_SIM_SIGNAL_AFTER[] = "TAVI_SIM_SIGNAL_AFTER"; // unset: none
// Not a setting of the stand-in's but the board library's own: unset, a
// failed set-up ends the process with WIRINGPI_STATUS_SETUP_FAILED instead
// of returning the failure, and the stand-in does the same.
inline constexpr char WIRINGPI_CODES[] = "WIRINGPI_CODES";
inline constexpr int WIRINGPI_STATUS_SETUP_FAILED = 1;

// ---------------------------------------------------------------- both

inline constexpr char TAVI_SIM_POLICY[] = "TAVI_SIM_POLICY"; // unset: none

// How a stand-in ends the process: a setting that cannot be used, the
// sysfs stand-in's sample limit.
inline constexpr int TAVI_SIM_STATUS_BAD_SETTING = 98;
inline constexpr int TAVI_SIM_STATUS_SAMPLE_LIMIT = 99;

// Every setting each stand-in reads, for tests that start each case from
// none of them.
inline constexpr const char *TAVISIM_SETTINGS[] = {TAVI_SIM_WAVE,
                                                   TAVI_SIM_WAVE_START_US,
                                                   TAVI_SIM_SAMPLE_US,
                                                   TAVI_SIM_CLOCK_US,
                                                   TAVI_SIM_LAYOUT,
                                                   TAVI_SIM_EXPORTED,
                                                   TAVI_SIM_FAIL,
                                                   TAVI_SIM_DIRECTION_AFTER,
                                                   TAVI_SIM_VALUE_EMPTY,
                                                   TAVI_SIM_VALUE_TEXT,
                                                   TAVI_SIM_VANISH_AFTER,
                                                   TAVI_SIM_SYSTEM_STATUS,
                                                   TAVI_SIM_TOOLS,
                                                   TAVI_SIM_MAX_SAMPLES,
                                                   TAVI_SIM_LOG,
                                                   TAVI_SIM_LINE_FILE,
                                                   TAVI_SIM_POLICY,
                                                   TAVI_SIM_WALL_STEP_US,
                                                   TAVI_SIM_WALL_STEP_AT_US,
                                                   TAVI_SIM_SYSFS_LEGACY,
                                                   TAVI_SIM_LOG_CLOCK,
                                                   TAVI_SIM_CHARDEV,
                                                   TAVI_SIM_LINE_NAMES,
                                                   TAVI_SIM_EVENT_MISS,
                                                   TAVI_SIM_EVENT_STALL_AT_US,
                                                   TAVI_SIM_EVENT_STALL_US,
                                                   TAVI_SIM_CHIP_GONE_AFTER,
                                                   TAVI_SIM_EVENT_FIFO,
                                                   TAVI_SIM_LIRC,
                                                   TAVI_SIM_LIRC_PIN,
                                                   TAVI_SIM_LIRC_TRACE,
                                                   TAVI_SIM_LIRC_TIMEOUT_US,
                                                   TAVI_SIM_LIRC_MAX_TIMEOUT_US,
                                                   TAVI_SIM_LIRC_BATCH_US,
                                                   TAVI_SIM_LIRC_GONE_AFTER};
inline constexpr const char *WIRINGPI_SIM_SETTINGS[] = {
    TAVI_SIM_TRACE,    TAVI_SIM_CALLS,        TAVI_SIM_RECORD, TAVI_SIM_RECORD_ENTRIES,
    TAVI_SIM_REALTIME, TAVI_SIM_SETUP_RESULT, TAVI_SIM_SIGNAL, TAVI_SIM_SIGNAL_AFTER,
    TAVI_SIM_POLICY,   WIRINGPI_CODES};
