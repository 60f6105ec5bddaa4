// The player in every exported sketch: reads the sequence from flash and sends it on the
// runner's schedule. Plain C++ for the Arduino AVR core.
#pragma once

extern const char *const sketchRuntime;
