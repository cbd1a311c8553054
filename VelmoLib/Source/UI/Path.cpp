/*
 * Passes each drawing step straight on to one mutable Core Graphics path, created in the
 * constructor and released in the destructor; the Point overloads forward to the coordinate
 * versions.
 */
#include "Path.h"

#include "CGPath.h"

#include <numbers>

namespace Velmo {

Path::Path() : fPath(CGPathCreateMutable()) {}

Path::~Path() { CGPathRelease(fPath); }

void Path::CreateSubpath(float x, float y) { CGPathMoveToPoint(fPath, x, y); }

void Path::CreateSubpath(const Point& p) { CreateSubpath(p.x, p.y); }

void Path::AddLine(float x, float y) { CGPathAddLineToPoint(fPath, x, y); }

void Path::AddLine(const Point& p) { AddLine(p.x, p.y); }

void Path::AddCircle(float x, float y, float radius)
{
    CGPathAddArc(fPath, x, y, radius, 0, 2 * std::numbers::pi_v<float>, true);
}

} // namespace Velmo
