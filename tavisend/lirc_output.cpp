#include "lirc_output.h"

#include "ir_encoder.h"
#include "ir_format.h"
#include "run_end.h"
#include "transmission_decoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/lirc.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_S = 1000000000;
constexpr size_t PATH_CAPACITY = 64;

int device = -1;
char device_path[PATH_CAPACITY] = "";
uint32_t features = 0;

// The carrier and duty cycle last set, 0 before any.
uint32_t carrier_set = 0;
uint8_t duty_set = 0;

// One frame's marks and spaces, and the write being gathered.
uint32_t frame_durations[IR_TRANSMISSION_MAX_DURATIONS];
struct Write {
    uint32_t values[LIRC_WRITE_MAX_VALUES];
    uint16_t count = 0;
    uint32_t length_us = 0;
    uint32_t carrier_hz = 0;
    uint8_t duty_percent = 0;
};
Write pending;

int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * NS_PER_S + t.tv_nsec;
}

void sleep_until(int64_t ns) {
    const timespec at = {static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

int refuse_device(const char *what, int error) {
    return refuse("IO Error %s: %s: %s\n", device_path, what, std::strerror(error));
}

// The carrier and duty cycle of the write, where the device sets them and
// they changed.
int set_carrier(uint32_t carrier_hz, uint8_t duty_percent) {
    if ((features & LIRC_CAN_SET_SEND_CARRIER) != 0 && carrier_hz != carrier_set) {
        uint32_t value = carrier_hz;
        if (ioctl(device, LIRC_SET_SEND_CARRIER, &value) != 0) {
            char what[48];
            std::snprintf(what, sizeof what, "carrier %u Hz", static_cast<unsigned>(carrier_hz));
            return refuse_device(what, errno);
        }
        carrier_set = carrier_hz;
    }
    if ((features & LIRC_CAN_SET_SEND_DUTY_CYCLE) != 0 && duty_percent != duty_set) {
        uint32_t value = duty_percent;
        if (ioctl(device, LIRC_SET_SEND_DUTY_CYCLE, &value) != 0) {
            char what[48];
            std::snprintf(what, sizeof what, "duty cycle %u %%", unsigned{duty_percent});
            return refuse_device(what, errno);
        }
        duty_set = duty_percent;
    }
    return 0;
}

// Writes what is gathered; returns when the driver has sent it, with the
// time the write began in *began_ns.
int flush(int64_t *began_ns) {
    if (const int refused = set_carrier(pending.carrier_hz, pending.duty_percent); refused != 0) {
        return refused;
    }
    const size_t bytes = pending.count * sizeof pending.values[0];
    *began_ns = now_ns();
    ssize_t written = 0;
    do {
        written = write(device, pending.values, bytes);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(bytes)) {
        char what[64];
        std::snprintf(what, sizeof what, "write of %u marks and spaces", unsigned{pending.count});
        return refuse_device(what, written < 0 ? errno : EIO);
    }
    pending.count = 0;
    return 0;
}

// A frame's marks and spaces add up to 4096 times 10 s at most.
uint64_t sum_of(const uint32_t *durations, uint16_t count) {
    uint64_t sum = 0;
    for (uint16_t i = 0; i < count; ++i) {
        sum += durations[i];
    }
    return sum;
}

// The frame's marks and spaces into frame_durations; their length in all.
uint64_t encode(const IrTransmission &transmission, const IrFrame &frame, uint16_t &count) {
    (void)ir_encode_frame(transmission, frame, frame_durations, IR_TRANSMISSION_MAX_DURATIONS,
                          count);
    return sum_of(frame_durations, count);
}

// Whether the frame joins the write gathered so far, after its gap.
bool joins(const IrFrame &frame, uint16_t count, uint64_t length_us) {
    return pending.count > 0 && frame.carrier_hz == pending.carrier_hz &&
           frame.duty_percent == pending.duty_percent &&
           pending.count + 1U + count <= LIRC_WRITE_MAX_VALUES &&
           static_cast<uint64_t>(pending.length_us) + frame.gap_before_us + length_us <=
               LIRC_WRITE_MAX_US;
}

void gather(const IrFrame &frame, uint16_t count, uint64_t length_us) {
    if (pending.count > 0) {
        pending.values[pending.count++] = frame.gap_before_us;
        pending.length_us += frame.gap_before_us;
    } else {
        pending.length_us = 0;
        pending.carrier_hz = frame.carrier_hz;
        pending.duty_percent = frame.duty_percent;
    }
    std::memcpy(&pending.values[pending.count], frame_durations, count * sizeof frame_durations[0]);
    pending.count = static_cast<uint16_t>(pending.count + count);
    // Within one write's second: it joined.
    pending.length_us += static_cast<uint32_t>(length_us);
}

// The classic frames, split at their gaps as a recording is; too large for
// the stack.
IrTransmissionDecoder classic_frames;

// The classic encoders count carrier cycles.
void put_classic_cycles(void *context, bool mark, uint32_t cycles) {
    (void)ir_transmission_decoder_feed(*static_cast<IrTransmissionDecoder *>(context), mark,
                                       cycles * CARRIER_CYCLE_US);
}

} // namespace

int open_lirc_output(const char *path) {
    std::snprintf(device_path, sizeof device_path, "%s", path);
    device = open(path, O_WRONLY | O_CLOEXEC);
    if (device < 0) {
        return refuse("IO Error %s: %s\n", path, std::strerror(errno));
    }
    if (ioctl(device, LIRC_GET_FEATURES, &features) != 0) {
        return refuse_device("not a LIRC device", errno);
    }
    if ((features & LIRC_CAN_SEND_PULSE) == 0) {
        return refuse("IO Error %s: the device sends no pulses and spaces\n", path);
    }
    uint32_t mode = LIRC_MODE_PULSE;
    if (ioctl(device, LIRC_SET_SEND_MODE, &mode) != 0) {
        return refuse_device("pulse mode", errno);
    }
    return 0;
}

int lirc_send_transmission(const IrTransmission &transmission) {
    // Every frame checked before anything goes out.
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        uint16_t count = 0;
        const uint64_t length_us = encode(transmission, transmission.frames[i], count);
        if (count > LIRC_WRITE_MAX_VALUES || length_us > LIRC_WRITE_MAX_US) {
            return refuse("Transmission Error, frame %u: %u marks and spaces of %llu us, more than "
                          "one write to %s takes (%u, %u us)\n",
                          i + 1U, unsigned{count}, static_cast<unsigned long long>(length_us),
                          device_path, unsigned{LIRC_WRITE_MAX_VALUES},
                          unsigned{LIRC_WRITE_MAX_US});
        }
    }
    pending.count = 0;
    int64_t began_ns = 0;
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        const IrFrame &frame = transmission.frames[i];
        uint16_t count = 0;
        const uint64_t length_us = encode(transmission, frame, count);
        if (!joins(frame, count, length_us) && pending.count > 0) {
            const uint32_t sent_us = pending.length_us;
            if (const int refused = flush(&began_ns); refused != 0) {
                return refused;
            }
            // The gap from the end of the signal just sent.
            sleep_until(began_ns +
                        (static_cast<int64_t>(sent_us) + frame.gap_before_us) * NS_PER_US);
        }
        gather(frame, count, length_us);
    }
    return pending.count > 0 ? flush(&began_ns) : 0;
}

uint8_t lirc_classic_transmission(const uint8_t *code, uint8_t count, uint8_t mode,
                                  IrTransmission &transmission) {
    ir_transmission_decoder_start(classic_frames);
    ir_encode_classic(code, count, mode, {put_classic_cycles, &classic_frames});
    (void)ir_transmission_decoder_end(classic_frames);
    if (classic_frames.status != IR_OK) {
        return classic_frames.status;
    }
    const uint8_t status = ir_transmission_of(classic_frames, transmission, true);
    for (uint8_t i = 0; i < transmission.frame_count; ++i) {
        transmission.frames[i].carrier_hz = LIRC_CLASSIC_CARRIER_HZ;
        transmission.frames[i].duty_percent = LIRC_CLASSIC_DUTY_PERCENT;
    }
    return status;
}
