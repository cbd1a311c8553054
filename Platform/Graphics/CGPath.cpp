/*
 * Stores paths as plain lists of operations and replays them into Cairo on demand. The public
 * calls filter out unusable arguments while recording, so the replay can pass values on unchecked.
 * Arcs are the exception to a plain replay: their angles are first normalised into a start within
 * one turn and a signed sweep.
 */
#include "CGPath.h"

#include "GraphicsCairo.h"

#include <cmath>
#include <numbers>

struct CGPath {
    std::vector<plat::PathOp> ops;
};

namespace plat {

const std::vector<PathOp>& PathOperations(CGPathRef path)
{
    // A static list, so that the returned reference stays valid for a null path too.
    static const std::vector<PathOp> gEmpty;
    return path ? path->ops : gEmpty;
}

namespace {

// The signed angle an arc sweeps: never more than one turn, so that a circle is
// drawn once however large the angles handed in.
double ArcSweep(const PathOp& arc)
{
    // Clockwise sweeps come out negative or zero, others positive or zero. From 0 to π/2 the sweep
    // is π/2, but clockwise it goes the long way round, π/2 - 2π = -3π/2. Equal angles sweep
    // nothing.
    constexpr double kTurn = 2 * std::numbers::pi;
    const double delta = double(arc.endAngle) - double(arc.startAngle);
    if (arc.clockwise) {
        if (delta <= -kTurn || delta >= kTurn)
            return -kTurn;
        return delta <= 0 ? delta : delta - kTurn;
    }
    if (delta <= -kTurn || delta >= kTurn)
        return kTurn;
    return delta >= 0 ? delta : delta + kTurn;
}

} // namespace

void AddPathToCairo(cairo_t* cr, CGPathRef path)
{
    // Cairo keeps its current path between calls, so leftovers would otherwise join this one.
    cairo_new_path(cr);
    for (const PathOp& op : PathOperations(path)) {
        switch (op.kind) {
        case PathOpKind::moveTo:
            cairo_move_to(cr, op.point.x, op.point.y);
            break;
        case PathOpKind::lineTo:
            cairo_line_to(cr, op.point.x, op.point.y);
            break;
        case PathOpKind::arc: {
            // Reduced to one turn, or a huge start angle would swallow the sweep.
            const double start = std::fmod(double(op.startAngle), 2 * std::numbers::pi);
            // The end is built from the reduced start, not from endAngle, so both move by the same
            // whole turns: 5π/2 to 3π becomes π/2 to π. Its sign already matches the direction, so
            // Cairo has no turns to add or remove.
            const double end = start + ArcSweep(op);
            if (op.clockwise)
                cairo_arc_negative(cr, op.point.x, op.point.y, op.radius, start, end);
            else
                cairo_arc(cr, op.point.x, op.point.y, op.radius, start, end);
            break;
        }
        }
    }
}

} // namespace plat

CGMutablePathRef CGPathCreateMutable()
{
    return new CGPath;
}

void CGPathRelease(CGPathRef path)
{
    delete path;
}

void CGPathMoveToPoint(CGMutablePathRef path, float x, float y)
{
    if (path && std::isfinite(x) && std::isfinite(y))
        path->ops.push_back({plat::PathOpKind::moveTo, {x, y}});
}

void CGPathAddLineToPoint(CGMutablePathRef path, float x, float y)
{
    if (path && std::isfinite(x) && std::isfinite(y))
        path->ops.push_back({plat::PathOpKind::lineTo, {x, y}});
}

void CGPathAddArc(CGMutablePathRef path, float x, float y, float radius, float startAngle, float endAngle,
                  bool clockwise)
{
    // Checked while recording because one bad value would put the whole Cairo context into an
    // error state at replay.
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(radius) &&
                        std::isfinite(startAngle) && std::isfinite(endAngle);
    if (path && finite && radius >= 0)
        path->ops.push_back({plat::PathOpKind::arc, {x, y}, radius, startAngle, endAngle, clockwise});
}
