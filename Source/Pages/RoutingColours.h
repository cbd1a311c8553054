#pragma once

// The colours of the routing page: values from the device in the kit's green,
// plain routes in blue, the route being dragged in yellow.

#include "Geometry.h"

namespace Velmo::RoutingColours {

inline constexpr RGBAColor kDeviceGreen{0.13f, 1.0f, 0.13f, 1.0f};
inline constexpr RGBAColor kPlainRoute{0.29f, 0.72f, 1.0f, 1.0f};
inline constexpr RGBAColor kRubberBand{1.0f, 1.0f, 0.31f, 1.0f};

} // namespace Velmo::RoutingColours
