// Window tests over the recording stand-in of the device library: each starts with no calls.
#pragma once

#include "KxRecorder.h"
#include "WindowFixture.h"

class RecordedWindowFixture : public WindowFixture {
public:
    RecordedWindowFixture() { KxRecorder::reset(); }
};
