// A transmission as the bench's waveform: the marks and spaces of each frame
// (a protocol's frames as its encoder makes them), the gap before a frame a
// space of its own.
#pragma once

#include "ir_frame.h"
#include "waveform.h"

#include <string>

// Appends the transmission to wave. False with a reason when a frame cannot
// be encoded.
bool transmission_wave(const IrTransmission &transmission, Waveform &wave, std::string &error);
