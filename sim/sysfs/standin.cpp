// The stand-in as a whole: its start from the settings, its reset, its end.
#include "standin.h"

#include "chardev.h"
#include "clock.h"
#include "kernel.h"
#include "libc_next.h"
#include "line.h"
#include "lirc.h"
#include "openings.h"
#include "records.h"
#include "settings.h"

namespace tavisim {

const char STANDIN_NAME[] = "tavisim";

namespace {
constinit bool ready;
} // namespace

void ensure_ready() {
    if (!ready) {
        reset();
    }
}

void reset() {
    // Set before the steps below, so that an ensure_ready call made from within one of them
    // returns at once instead of starting another reset.
    ready = true;
    resolve_next_calls();
    free_all_openings();
    clear_chardev();
    clear_lirc();
    close_records();
    clear_line();
    clear_ports();
    // The old state is torn down above; the clock, the line and the ports below are built from
    // what is read here.
    read_settings();
    start_clock(settings.clock_us);
    load_line();
    export_start_ports();
    open_log();
}

int poll_hung_up(pollfd *fds, nfds_t count) {
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = POLLHUP | POLLERR;
    }
    return static_cast<int>(count);
}

// Reports only the reading events that the caller asked for; `ready` is the parameter here, not
// the start-up flag above.
int poll_readable(pollfd *fds, nfds_t count, bool ready) {
    for (nfds_t i = 0; i < count; ++i) {
        const short wanted =
            static_cast<short>(fds[i].events & static_cast<short>(POLLIN | POLLRDNORM));
        fds[i].revents = ready ? wanted : static_cast<short>(0);
    }
    return ready ? static_cast<int>(count) : 0;
}

namespace {

__attribute__((constructor)) void start_up() {
    ensure_ready();
}

__attribute__((destructor)) void shut_down() {
    // With a clock started at 1000000, a waveform start of 200000 and an end at 1500000, this logs
    // 300000; an end before the waveform's start gives a negative number.
    if (settings.log_clock) {
        // On the waveform's scale, as the policy record's times.
        log_event("clock %lld", static_cast<long long>(clock_now_us() - settings.clock_us -
                                                       settings.wave_start_us));
    }
    log_event("samples %lld", static_cast<long long>(sample_count()));
    finish_policy_record();
}

} // namespace

} // namespace tavisim
