// The four wiringPi calls that tavisend makes, declared here rather than
// taken from a library header: these are the only ones the program uses, and
// the same declarations serve the real library and the project's stand-in.
// They are imported from a shared libwiringPi.so at run time.
#pragma once

extern "C" {
int wiringPiSetup(void);
void pinMode(int pin, int mode);
void digitalWrite(int pin, int value);
void delayMicroseconds(unsigned int howLong);
}

// Argument values in wiringPi's numbering.
inline constexpr int WPI_PIN_MODE_OUTPUT = 1;
inline constexpr int WPI_LEVEL_LOW = 0;
inline constexpr int WPI_LEVEL_HIGH = 1;
