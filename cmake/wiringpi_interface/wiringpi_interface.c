/* Link-only wiringPi: the library name and the four calls that tavisend
 * makes, so that a board build links without the board's library at hand.
 * It is never installed or packaged; on the board the real libwiringPi.so
 * answers these calls. Should this one ever be loaded, it says so and stops
 * rather than pretend to drive a pin. */
#include <stdio.h>
#include <stdlib.h>

static void not_the_real_library(void) {
    fputs("libwiringPi.so: this is the link-only interface, not the library; "
          "install wiringPi\n",
          stderr);
    abort();
}

int wiringPiSetup(void) {
    not_the_real_library();
    return -1;
}

void pinMode(int pin, int mode) {
    (void)pin;
    (void)mode;
    not_the_real_library();
}

void digitalWrite(int pin, int value) {
    (void)pin;
    (void)value;
    not_the_real_library();
}

void delayMicroseconds(unsigned int us) {
    (void)us;
    not_the_real_library();
}
