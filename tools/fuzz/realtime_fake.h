// The argument fuzz targets' stand-in for the real-time calls: the programs'
// main runs inside the fuzzer, whose own scheduling and memory must stay as
// they are. It only records how main used the calls.
#pragma once

struct RealtimeRecord {
    bool raised = false; // between enter_realtime and leave_realtime
    int entries = 0;     // calls of enter_realtime
    int nested = 0;      // of them, made while raised already
    int memory_locks = 0;
};

extern RealtimeRecord realtime_record;
