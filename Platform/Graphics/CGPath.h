#pragma once

// Mutable vector paths of lines and arcs, the stand-in for the CoreGraphics
// path calls. A path only records its operations; a graphics context replays
// them when it strokes or fills the path, and a recording context copies them.

#include "GraphicsTypes.h"

#include <vector>

struct CGPath;
using CGPathRef = const CGPath*;
using CGMutablePathRef = CGPath*;

namespace plat {

enum class PathOpKind { moveTo, lineTo, arc };

// One recorded operation. moveTo and lineTo use point; arc uses point as the
// centre with radius, startAngle, endAngle (radians, measured from +x towards +y)
// and clockwise.
struct PathOp {
    PathOpKind kind = PathOpKind::moveTo;
    Point point;
    float radius = 0;
    float startAngle = 0;
    float endAngle = 0;
    bool clockwise = false;
    bool operator==(const PathOp&) const = default;
};

// The operations of a path, in the order they were added. Null gives an empty list.
const std::vector<PathOp>& PathOperations(CGPathRef path);

} // namespace plat

// Thread: main. The caller owns the path and releases it with CGPathRelease.
CGMutablePathRef CGPathCreateMutable();
// Null is ignored.
void CGPathRelease(CGPathRef path);

// Starts a new subpath at (x, y).
void CGPathMoveToPoint(CGMutablePathRef path, float x, float y);
// A straight line from the current point to (x, y); with no current point the
// line starts a subpath at (x, y) instead.
void CGPathAddLineToPoint(CGMutablePathRef path, float x, float y);
// An arc of the circle around (x, y) from startAngle to endAngle. With a current
// point a straight line joins it to the arc's start. clockwise means the angle
// decreases along the arc, which is clockwise in CoreGraphics' y-up reading and
// counter-clockwise on our y-down views; the direction only matters to non-zero
// winding fills of overlapping subpaths. An angular distance of 2π or more in
// either direction makes a full circle, so (0, 2π) is a full circle both ways.
//
// Operations with an argument that is not finite, or a negative radius, are
// dropped, as is any operation on a null path.
void CGPathAddArc(CGMutablePathRef path, float x, float y, float radius, float startAngle, float endAngle,
                  bool clockwise);
