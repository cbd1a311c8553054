#pragma once

// The menu commands of the console, as (group, command) pairs: group 2 is the
// framework's file group, group 5 the console's own. Device item n carries
// (5, n); the device commands stop at 252, below Refresh and Reset.

#include <cstdint>

namespace Velmo {

inline constexpr uint16_t kFileGroup = 2;
inline constexpr uint16_t kFileOpen = 1;
inline constexpr uint16_t kFileClose = 2;
inline constexpr uint16_t kFileSave = 3;
inline constexpr uint16_t kConsoleGroup = 5;
inline constexpr int16_t kLastDeviceCommand = 252;
inline constexpr uint16_t kRefreshCommand = 253;
inline constexpr uint16_t kFactoryResetCommand = 254;

} // namespace Velmo
