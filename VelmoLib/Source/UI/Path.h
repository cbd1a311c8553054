#pragma once

// Velmo::Path: a mutable vector path of lines and circles, filled or stroked by
// the drawing context. It owns one platform path for its whole life.
//
// Thread: main.

#include "Geometry.h"

struct CGPath;

namespace Velmo {

class Path {
public:
    // Empty.
    Path();
    virtual ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // Begins a new subpath at the point.
    void CreateSubpath(float x, float y);
    void CreateSubpath(const Point& p);
    // A straight line from the current point to the point.
    void AddLine(float x, float y);
    void AddLine(const Point& p);
    // A full circle around (x, y), an arc from angle 0 to 2 pi drawn clockwise in
    // the platform's y-up sense: it starts and ends at (x + radius, y), joined to
    // the current point, if any, by a straight line.
    void AddCircle(float x, float y, float radius);

    // The platform path, for the drawing context.
    const CGPath* PlatformPath() const { return fPath; }

private:
    CGPath* fPath;
};

} // namespace Velmo
