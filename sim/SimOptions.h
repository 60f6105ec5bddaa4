// Command line of kxsim.
#pragma once

#include <chrono>
#include <string>

namespace kxsim {

struct SimOptions {
    std::string linkPath;
    std::string logPath;
    long paceBaud = 0; // 0: read as fast as bytes come
    long gapMs = -1;   // -1: the default idle gap
    bool verbose = false;
    bool timestamps = false;
    bool help = false;
    // The window that shows the sixteen servos (a plug-in, loaded only then).
    bool view = false;
    long servoMsPer60 = 170; // how long a servo takes to turn 60 degrees
    int besideWidth = 0;     // place the view beside a centred window of this size
    int besideHeight = 0;

    // The idle gap that ends a text: 20 ms, or 3 character times when
    // paced so slowly that this is longer.
    std::chrono::milliseconds idleGap() const;
};

// Fills `options`; returns an error message, empty when the line is good.
std::string parseOptions(int argc, char **argv, SimOptions &options);

std::string helpText();

} // namespace kxsim
