// record_trace RECORD: prints the waveform of a switch record written by the
// wiringPi stand-in (TAVI_SIM_RECORD) as pulse / space lines. Status 1 when
// the record ran out of room (the trace printed is then cut), 2 when it
// cannot be read.

#include "record_reader.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RECORD\n", argc > 0 ? argv[0] : "record_trace");
        return 2;
    }
    SwitchRecord record;
    std::string error;
    if (!read_switch_record(argv[1], record, error)) {
        std::fprintf(stderr, "record_trace: %s\n", error.c_str());
        return 2;
    }
    std::fputs(record_trace(record).c_str(), stdout);
    if (record.full) {
        std::fprintf(stderr, "record_trace: %s ran out of room; its end is missing\n", argv[1]);
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}
