// A lirc transmitter for ir-ctl without one: preloaded, it answers ir-ctl's
// lirc requests on /dev/null as a device that sends pulses and spaces, and
// appends what ir-ctl writes there, one duration a line, to the file that
// FAKE_LIRC_OUT names, one send after another 100 ms apart. ir-ctl's own
// encoders make the durations.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/lirc.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { GAP_BETWEEN_WRITES_US = 100000 };

static int is_null_device(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
           minor(st.st_rdev) == 3;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (is_null_device(fd)) {
        if (request == LIRC_GET_FEATURES) {
            *(unsigned *)arg =
                LIRC_CAN_SEND_PULSE | LIRC_CAN_SET_SEND_CARRIER | LIRC_CAN_SET_SEND_DUTY_CYCLE;
            return 0;
        }
        if (request == LIRC_GET_SEND_MODE) {
            *(unsigned *)arg = LIRC_MODE_PULSE;
            return 0;
        }
        if (request == LIRC_SET_SEND_MODE && *(unsigned *)arg != LIRC_MODE_PULSE) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    }
    int (*real)(int, unsigned long, ...) = NULL;
    *(void **)&real = dlsym(RTLD_NEXT, "ioctl"); /* POSIX: a function through void * */
    return real(fd, request, arg);
}

ssize_t write(int fd, const void *buf, size_t n) {
    ssize_t (*real)(int, const void *, size_t) = NULL;
    *(void **)&real = dlsym(RTLD_NEXT, "write");
    if (is_null_device(fd) && getenv("FAKE_LIRC_OUT")) {
        /* ir-ctl waits out the gap between two sends; here it is a space. */
        static int writes = 0;
        FILE *f = fopen(getenv("FAKE_LIRC_OUT"), "a");
        if (writes++ > 0) {
            fprintf(f, "%u\n", GAP_BETWEEN_WRITES_US);
        }
        const unsigned *d = buf;
        for (size_t i = 0; i < n / sizeof *d; ++i)
            fprintf(f, "%u\n", d[i]);
        fclose(f);
        return (ssize_t)n;
    }
    return real(fd, buf, n);
}
