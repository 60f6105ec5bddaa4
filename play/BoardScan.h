// Looking for the board on ports 1 to 20, as the window's AUTO connection does.
#pragma once

#include <QList>
#include <cstdint>
#include <functional>

namespace play {

inline constexpr int firstScanPort = 1;
inline constexpr int lastScanPort = 20;
inline constexpr int32_t boardBaud = 9600;

enum class ScanEnd { KeepFirst, CloseAll };

// Opens ports 1 to 20 in turn and asks whether a board answers. KeepFirst stops at the first
// board and leaves its port open; CloseAll closes every port and lists all that answered.
// `interrupted` is asked before each port; the scan stops (every port closed) when it says so.
QList<int> scanForBoards(ScanEnd end, const std::function<bool()> &interrupted);

} // namespace play
