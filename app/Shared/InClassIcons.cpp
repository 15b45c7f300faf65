// The geometry of every InClassIcon on the 24 x 24 grid (y downwards). Paths use only move, line,
// cubic curve and close; circles and rounded corners are cubic arcs.
#include "app/Shared/InClassIcon.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace InClassIcons {
namespace {

// Builds one path with the grid's move / line / curve / close vocabulary plus a few shapes made of
// cubic arcs.
class Path {
public:
    Path &M(double x, double y)
    {
        path_.moveTo(x, y);
        return *this;
    }
    Path &L(double x, double y)
    {
        path_.lineTo(x, y);
        return *this;
    }
    Path &C(double x1, double y1, double x2, double y2, double x, double y)
    {
        path_.cubicTo(x1, y1, x2, y2, x, y);
        return *this;
    }
    Path &Z()
    {
        path_.closeSubpath();
        return *this;
    }

    // The first point starts a new subpath and the rest are joined by lines, so polylines chained
    // on one Path stay separate strokes. An empty list adds nothing.
    Path &polyline(std::initializer_list<QPointF> points)
    {
        bool first = true;
        for (const QPointF &p : points) {
            first ? M(p.x(), p.y()) : L(p.x(), p.y());
            first = false;
        }
        return *this;
    }
    Path &polygon(std::initializer_list<QPointF> points) { return polyline(points).Z(); }

    // Closed, clockwise from the top edge's left end, like the microphone capsule.
    Path &roundedRect(double x0, double y0, double x1, double y1, double r)
    {
        // Distance of each control point from its arc's end. For the capsule 9, 3, 15, 14 with r =
        // 3, k is 1.657 and the first corner runs from (12, 3) through (13.657, 3) and (15, 4.343)
        // to (15, 6). Keep r at or below half the shorter side, or the straight edges run
        // backwards.
        const double k = kappa(90) * r;
        M(x0 + r, y0).L(x1 - r, y0).C(x1 - r + k, y0, x1, y0 + r - k, x1, y0 + r);
        L(x1, y1 - r).C(x1, y1 - r + k, x1 - r + k, y1, x1 - r, y1);
        L(x0 + r, y1).C(x0 + r - k, y1, x0, y1 - r + k, x0, y1 - r);
        L(x0, y0 + r).C(x0, y0 + r - k, x0 + r - k, y0, x0 + r, y0);
        return Z();
    }

    Path &ellipse(double cx, double cy, double rx, double ry)
    {
        // Each axis gets its own control distance, so four quarter arcs also fit unequal radii: 8
        // and 6 give 4.418 and 3.314. The outline starts at the top and runs clockwise.
        const double kx = kappa(90) * rx, ky = kappa(90) * ry;
        M(cx, cy - ry).C(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
        C(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
        C(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
        C(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
        return Z();
    }
    Path &circle(double cx, double cy, double r) { return ellipse(cx, cy, r, r); }

    // A circular arc as a new subpath. Angles in degrees; 0 points right and 90 down, so a growing
    // angle turns clockwise on screen.
    Path &arc(double cx, double cy, double r, double fromDeg, double toDeg)
    {
        const QPointF start = onCircle(cx, cy, r, fromDeg);
        M(start.x(), start.y());
        return thenArc(cx, cy, r, fromDeg, toDeg);
    }
    // The same arc continuing the current subpath, which ends at the arc's start.
    Path &thenArc(double cx, double cy, double r, double fromDeg, double toDeg)
    {
        // One cubic covers at most a quarter turn, which keeps it close to a true circle. A sweep
        // of 315 degrees gives 3.5, so four pieces of 78.75 each. Subtracting 1e-9 stops a
        // rounding error from splitting an exact 90 in two, and a zero sweep still makes one
        // piece.
        const int pieces = std::max(1, int(std::ceil(std::abs(toDeg - fromDeg) / 90.0 - 1e-9)));
        // The step keeps the sign of the sweep. With a falling angle kappa turns negative as well,
        // which flips both control points and draws the arc counter-clockwise.
        const double step = (toDeg - fromDeg) / pieces;
        for (int i = 0; i < pieces; ++i) {
            const double a0 = radians(fromDeg + i * step), a1 = radians(fromDeg + (i + 1) * step);
            const double k = kappa(step) * r;
            const QPointF p0 = onCircle(cx, cy, r, fromDeg + i * step);
            const QPointF p3 = onCircle(cx, cy, r, fromDeg + (i + 1) * step);
            // The direction of travel at angle a is (-sin a, cos a): the first control lies k
            // ahead of p0, the second k behind p3. A quarter from 0 to 90 with radius 3 about the
            // origin goes from (3, 0) through (3, 1.657) and (1.657, 3) to (0, 3). No move is
            // added, so a current point other than p0 would bend the curve.
            C(p0.x() - k * std::sin(a0), p0.y() + k * std::cos(a0), p3.x() + k * std::sin(a1),
              p3.y() - k * std::cos(a1), p3.x(), p3.y());
        }
        return *this;
    }

    QPainterPath path() const { return path_; }

private:
    static double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
    // Control distance of a cubic arc over `degrees`, per unit radius (0.5523 for a quarter).
    static double kappa(double degrees) { return 4.0 / 3.0 * std::tan(radians(degrees) / 4.0); }
    static QPointF onCircle(double cx, double cy, double r, double degrees)
    {
        return {cx + r * std::cos(radians(degrees)), cy + r * std::sin(radians(degrees))};
    }

    QPainterPath path_;
};

InClassIconLayer S(const Path &p)
{
    return {p.path(), false};
}
InClassIconLayer F(const Path &p)
{
    // Works on a copy, as QPainterPath starts with the odd-even rule, under which overlapping
    // subpaths would leave holes in a filled layer.
    QPainterPath path = p.path();
    path.setFillRule(Qt::WindingFill);
    return {path, true};
}

// Shared pieces.
Path micCapsule()
{
    // The width of 6 is twice the radius, so the top and bottom edges shrink to nothing and both
    // ends become half circles.
    return Path().roundedRect(9, 3, 15, 14, 3);
}
Path shareScreen()
{
    // The frame is common to the share and stop-share icons; a change here moves both.
    return Path().roundedRect(3, 4, 21, 17, 2);
}
Path flashBolt()
{
    return Path().polygon({{13.5, 3}, {6, 13.2}, {11, 13.2}, {10.1, 21}, {18, 10.5}, {12.8, 10.5}});
}
Path speaker()
{
    // Used with waves by the sound icon and with a cross by the volume-off icon, both of which
    // draw to the right of x = 13.
    return Path().polygon({{4, 10}, {4, 14}, {8, 14}, {13, 18}, {13, 6}, {8, 10}});
}
Path slash()
{
    return Path().M(4, 4).L(20, 20);
}
Path firstHead()
{
    return Path().circle(9, 8, 3);
}
Path firstShoulders()
{
    const double k = 0.5523;
    // An open arch of two quarter ellipses, 6 wide and 5 high each: up from (3, 20) to the top at
    // (9, 15), then down to (15, 20). The top lies under the centre of the head at x = 9.
    return Path().M(3, 20).C(3, 20 - 5 * k, 9 - 6 * k, 15, 9, 15).C(9 + 6 * k, 15, 15, 20 - 5 * k, 15, 20);
}

// Corner brackets or marks: (a, b) -> (b, b) -> (b, a) and the three mirrored corners.
InClassIconLayers cornerLayers(double a, double b, double c, double d)
{
    // The elbows sit at b and d, the free ends at a and c. With 9, 4, 15, 20 the first mark runs
    // (9, 4), (4, 4), (4, 9), its elbow in the outer corner; with 4, 9, 20, 15 it runs (4, 9), (9,
    // 9), (9, 4), its elbow turned to the centre.
    return {S(Path()
                  .polyline({{a, b}, {b, b}, {b, a}})
                  .polyline({{c, b}, {d, b}, {d, a}})
                  .polyline({{a, d}, {b, d}, {b, c}})
                  .polyline({{c, d}, {d, d}, {d, c}}))};
}

InClassIconLayers starShape(bool filled)
{
    // Ten points clockwise from the top, tips and notches in turn, mirrored about x = 12: 14.6
    // pairs with 9.4 and 20.4 with 3.6.
    const Path star = Path().polygon({{12, 3.6},
                                      {14.6, 8.9},
                                      {20.4, 9.7},
                                      {16.2, 13.8},
                                      {17.2, 19.6},
                                      {12, 16.9},
                                      {6.8, 19.6},
                                      {7.8, 13.8},
                                      {3.6, 9.7},
                                      {9.4, 8.9}});
    // The filled star gets no stroke, so its edge lies half a stroke, 0.9 units, inside that of
    // the outlined one.
    return {filled ? F(star) : S(star)};
}

InClassIconLayers classroomLayers()
{
    // The sides below start on the diamond's lower edges: 4 units in from the corner at (3, 8.5),
    // the edge has dropped by 2, which gives (7, 10.5). Moving the diamond means moving these ends
    // too.
    return {S(Path().polygon({{3, 8.5}, {12, 4}, {21, 8.5}, {12, 13}})),
            S(Path().M(7, 10.5).L(7, 16).C(10, 17.8, 14, 17.8, 17, 16).L(17, 10.5)), S(Path().M(21, 8.5).L(21, 15))};
}

InClassIconLayers meetingLayers()
{
    return {S(Path().roundedRect(3, 5, 21, 19, 3)), F(Path().polygon({{10, 9.5}, {15, 12}, {10, 14.5}, {10, 9.5}}))};
}

InClassIconLayers micLayers()
{
    // The holder under the capsule is the lower half of a circle of radius 7 about (12, 11),
    // written as two quarters: 7 x 0.5523 = 3.866 gives the controls 14.866 and 8.134. Its lowest
    // point (12, 18) is where the stem starts.
    return {S(micCapsule()), S(Path()
                                   .M(5, 11)
                                   .C(5, 14.866, 8.134, 18, 12, 18)
                                   .C(15.866, 18, 19, 14.866, 19, 11)
                                   .M(12, 18)
                                   .L(12, 21)
                                   .M(9, 21)
                                   .L(15, 21))};
}

InClassIconLayers micOffLayers()
{
    // The microphone with a slash; the capsule and the stand stop short of it.
    Path p;
    // The part left of the slash starts at (9, 9) and ends at 58.6 degrees on the bottom circle,
    // which is (13.56, 13.56); both points lie on the diagonal.
    p.M(9, 9).L(9, 11).C(9, 12.657, 10.343, 14, 12, 14).thenArc(12, 11, 3, 90, 58.6);
    // The part right of the slash turns counter-clockwise over the top and ends at 199.6 degrees,
    // about (9.17, 4.99). That leaves roughly 3 units between it and the diagonal.
    p.M(15, 11).L(15, 6).C(15, 4.343, 13.657, 3, 12, 3).thenArc(12, 6, 3, 270, 199.6);
    // The holder in two pieces of the same circle: the long one comes from the left and ends near
    // (16.38, 16.46) beside the slash, the short one comes from the right and stops near (18.16,
    // 14.33).
    p.arc(12, 11, 7, 180, 51.3);
    p.arc(12, 11, 7, 0, 28.4);
    p.M(12, 18).L(12, 21).M(9, 21).L(15, 21);
    p.M(4, 4).L(20, 20);
    return {S(p)};
}

InClassIconLayers camLayers()
{
    // The lens piece has its left edge on x = 15, the right side of the body, so the two strokes
    // coincide there.
    return {S(Path().roundedRect(3, 6, 15, 18, 3)), S(Path().polygon({{15, 10.5}, {21, 7}, {21, 17}, {15, 13.5}}))};
}

InClassIconLayers camOffLayers()
{
    Path p;
    // Left open: the outline ends at (17.2, 14.8) and the edge back to (15, 10.5) is not drawn.
    p.polyline({{15, 10.5}, {21, 7}, {21, 17}, {17.2, 14.8}});
    // Follows the camera body clockwise from (15, 15), a point on the slash, along the bottom,
    // left and top. The last arc stops at 338.6 degrees, about (14.79, 7.91), so the right side
    // between there and the start stays open.
    p.M(15, 15)
        .C(15, 16.657, 13.657, 18, 12, 18)
        .L(6, 18)
        .C(4.343, 18, 3, 16.657, 3, 15)
        .L(3, 9)
        .C(3, 7.343, 4.343, 6, 6, 6)
        .L(12, 6)
        .thenArc(12, 9, 3, 270, 338.6);
    p.M(4, 4).L(20, 20);
    return {S(p)};
}

InClassIconLayers shareLayers()
{
    // The polyline begins its own subpath, so the arrowhead is not joined to the shaft's path;
    // both simply pass through the tip (12, 9).
    return {S(shareScreen()),
            S(Path().M(12, 15).L(12, 9).polyline({{9.4, 11.6}, {12, 9}, {14.6, 11.6}}).M(8, 21).L(16, 21))};
}

InClassIconLayers stopshareLayers()
{
    return {S(shareScreen()), F(Path().roundedRect(9.5, 9, 14.5, 14, 1.2)), S(Path().M(8, 21).L(16, 21))};
}

// The cap's centre (17.9, 6.1) is the midpoint of its two ends, and its radius is half their
// distance, about 2.12. The end angle is given as 405 rather than 45 so that the sweep is +180 and
// passes the upper right; from 225 to 45 it would bulge towards the tip.
InClassIconLayers penLayers()
{
    // The rounded cap is a half circle over (16.4, 4.6)-(19.4, 7.6), away from the tip.
    return {S(Path()
                  .M(4, 20)
                  .L(5.2, 15.8)
                  .L(16.4, 4.6)
                  .thenArc(17.9, 6.1, std::hypot(1.5, 1.5), 225, 405)
                  .L(8.2, 18.8)
                  .Z()),
            S(Path().M(14.5, 6.5).L(17.5, 9.5))};
}

InClassIconLayers pointerLayers()
{
    return {S(Path().polygon({{5, 3}, {19, 10}, {12.9, 11.7}, {10, 18}}))};
}

InClassIconLayers laserLayers()
{
    // The beam starts 2.83 units from the dot's centre. Less the dot's radius of 1.8 and the round
    // cap's 0.9, a gap of about 0.13 remains.
    return {S(Path().M(8.5, 15.5).L(18, 6)), F(Path().circle(6.5, 17.5, 1.8)),
            S(Path().M(15.5, 3).L(15.5, 5).M(21, 8.5).L(19, 8.5).M(17.8, 4.2).L(19.2, 5.6))};
}

InClassIconLayers shapesLayers()
{
    return {S(Path().roundedRect(3.5, 4.5, 12.5, 13.5, 2)), S(Path().circle(16.5, 15.5, 4.5))};
}

InClassIconLayers lineLayers()
{
    // The end dots have twice the radius of the stroke's own round caps (1.8 against 0.9), which
    // makes them stand out as handles.
    return {S(Path().M(5, 19).L(19, 5)), F(Path().circle(5, 19, 1.8)), F(Path().circle(19, 5, 1.8))};
}

InClassIconLayers arrowLayers()
{
    return {S(Path().M(5, 19).L(19, 5).polyline({{11, 5}, {19, 5}, {19, 13}}))};
}
InClassIconLayers rectLayers()
{
    return {S(Path().roundedRect(4, 6, 20, 18, 2))};
}
InClassIconLayers ellipseLayers()
{
    return {S(Path().ellipse(12, 12, 8, 6))};
}
InClassIconLayers textLayers()
{
    return {S(Path().M(5, 6).L(19, 6).M(12, 6).L(12, 18).M(9, 18).L(15, 18))};
}

InClassIconLayers eraserLayers()
{
    // A block tilted along the falling diagonal; its three rounded corners are cubic fillets
    // whose controls point at the sharp corner they replace.
    return {S(Path()
                  .M(15.5, 3.5)
                  .L(20.5, 8.5)
                  .C(21.27, 9.27, 21.27, 10.53, 20.5, 11.3)
                  .L(11, 20.8)
                  .L(6.2, 20.8)
                  .L(3.5, 18.1)
                  .C(2.81, 17.41, 2.81, 16.157, 3.5, 15.3)
                  .L(13, 3.5)
                  .C(13.616, 2.735, 14.735, 2.735, 15.5, 3.5)
                  .Z()),
            S(Path().M(6.5, 10.5).L(13.5, 17.5).M(7, 21).L(20, 21))};
}

InClassIconLayers selectLayers()
{
    return {S(Path().roundedRect(4, 4, 20, 20, 2)), F(Path().polygon({{9.5, 9.5}, {16, 12}, {13.3, 12.8}, {12, 16}}))};
}

InClassIconLayers undoLayers()
{
    // The bend is a quarter circle of radius 6, from (13, 12) to (19, 18), with control distance 6
    // x 0.5523 = 3.314.
    return {S(Path().polyline({{9, 7}, {4, 12}, {9, 17}})),
            S(Path().M(4, 12).L(13, 12).C(16.314, 12, 19, 14.686, 19, 18).L(19, 19))};
}

InClassIconLayers redoLayers()
{
    // The undo arrow mirrored about x = 12: every x becomes 24 - x, so 4 turns into 20 and 19 into
    // 5. Change the two together.
    return {S(Path().polyline({{15, 7}, {20, 12}, {15, 17}})),
            S(Path().M(20, 12).L(11, 12).C(7.686, 12, 5, 14.686, 5, 18).L(5, 19))};
}

InClassIconLayers trashLayers()
{
    // The handle and the bin are open at y = 7, where the lid line, drawn first, completes them.
    return {S(Path()
                  .M(4, 7)
                  .L(20, 7)
                  .polyline({{9, 7}, {9, 4}, {15, 4}, {15, 7}})
                  .polyline({{6, 7}, {7, 21}, {17, 21}, {18, 7}})),
            S(Path().M(10, 11).L(10, 17).M(14, 11).L(14, 17))};
}

InClassIconLayers closeLayers()
{
    return {S(Path().M(6, 6).L(18, 18).M(18, 6).L(6, 18))};
}
InClassIconLayers checkLayers()
{
    return {S(Path().M(5, 12).L(10, 17).L(19, 7))};
}

InClassIconLayers moreLayers()
{
    return {F(Path().circle(5, 12, 1.7)), F(Path().circle(12, 12, 1.7)), F(Path().circle(19, 12, 1.7))};
}

InClassIconLayers gearLayers()
{
    // Eight teeth: a flank rises from the root circle to the tip circle, a short arc runs along
    // the tip, the other flank falls, and a root arc leads to the next tooth.
    constexpr double tip = 9.3, root = 6.5;
    constexpr double tipHalf = 9, rootHalf = 13.5; // half widths of tip and tooth base, degrees
    Path p;
    for (int i = 0; i < 8; ++i) {
        // The first tooth points straight up and each next one is 45 degrees further clockwise.
        const double a = -90 + i * 45.0;
        const double rad = std::numbers::pi / 180;
        const QPointF rootStart(12 + root * std::cos((a - rootHalf) * rad), 12 + root * std::sin((a - rootHalf) * rad));
        const QPointF tipStart(12 + tip * std::cos((a - tipHalf) * rad), 12 + tip * std::sin((a - tipHalf) * rad));
        // Only the first tooth moves the pen. Each later one continues from the root arc before
        // it, which ends exactly at its base; a second move would break the outline into pieces.
        if (i == 0)
            p.M(rootStart.x(), rootStart.y());
        p.L(tipStart.x(), tipStart.y()).thenArc(12, 12, tip, a - tipHalf, a + tipHalf);
        const QPointF rootEnd(12 + root * std::cos((a + rootHalf) * rad), 12 + root * std::sin((a + rootHalf) * rad));
        // For the first tooth the tip arc spans -99 to -81 degrees, the base ends at -76.5 and
        // this arc runs on to -58.5, which is also the next tooth's start, -45 - 13.5. The eighth
        // arc ends at 256.5, the same direction as the first start at -103.5, so closing the path
        // adds no visible edge.
        p.L(rootEnd.x(), rootEnd.y()).thenArc(12, 12, root, a + rootHalf, a + 45 - rootHalf);
    }
    return {S(Path().circle(12, 12, 3.2)), S(p.Z())};
}

InClassIconLayers calendarLayers()
{
    // The rule at y = 9.5 spans the frame from side to side, and the two ticks cross its top edge
    // at y = 5.
    return {
        S(Path().roundedRect(3.5, 5, 20.5, 20, 2.5)),
        S(Path().M(3.5, 9.5).L(20.5, 9.5).M(8, 3).L(8, 7).M(16, 3).L(16, 7).M(12, 13).L(12, 17).M(10, 15).L(14, 15))};
}

InClassIconLayers clockLayers()
{
    return {S(Path().circle(12, 12, 8.5)), S(Path().polyline({{12, 7}, {12, 12.2}, {15.4, 14.2}}))};
}

InClassIconLayers refreshLayers()
{
    // Runs clockwise from (20, 12) through the bottom and left to about (17.66, 6.34), leaving the
    // last eighth open for the arrowhead.
    return {S(Path().arc(12, 12, 8, 0, 315)), S(Path().polyline({{20, 4}, {20, 9}, {15, 9}}))};
}

// The first hook starts at (10, 14). Its angles fall, so the turn from 45 to -135 goes round the
// upper right; written as 45 to 225 it would bulge towards the centre. The second hook is the
// first with every coordinate taken from 24: (11, 6) becomes (13, 18).
InClassIconLayers linkLayers()
{
    // Two hooks, point-symmetric about the centre. Each curls under from its inner end, runs up the
    // outer side of a capsule of radius 5 on the rising diagonal, rounds its far end between
    // (19.19, 11.88) and (12.12, 4.81) and stops short on the inner side.
    return {S(Path().arc(13.535, 10.465, 5, 135, 45).L(19.19, 11.88).thenArc(15.655, 8.345, 5, 45, -135).L(11, 6)),
            S(Path().arc(10.465, 13.535, 5, 315, 225).L(4.81, 12.12).thenArc(8.345, 15.655, 5, 225, 45).L(13, 18))};
}

InClassIconLayers scanLayers()
{
    // Control distance for corners of radius 1.5, about 0.828. The four corners are separate
    // subpaths, so the sides between them stay open.
    const double k = 0.5523 * 1.5;
    return {S(Path()
                  .M(4, 9)
                  .L(4, 5.5)
                  .C(4, 5.5 - k, 5.5 - k, 4, 5.5, 4)
                  .L(9, 4)
                  .M(15, 4)
                  .L(18.5, 4)
                  .C(18.5 + k, 4, 20, 5.5 - k, 20, 5.5)
                  .L(20, 9)
                  .M(20, 15)
                  .L(20, 18.5)
                  .C(20, 18.5 + k, 18.5 + k, 20, 18.5, 20)
                  .L(15, 20)
                  .M(9, 20)
                  .L(5.5, 20)
                  .C(5.5 - k, 20, 4, 18.5 + k, 4, 18.5)
                  .L(4, 15)),
            S(Path().M(4, 12).L(20, 12))};
}

InClassIconLayers usersLayers()
{
    // The second person gets only the right-hand quarter of the shoulders, 5 wide and 4.5 high, as
    // the first person's shoulders already reach x = 15.
    const double k = 0.5523;
    return {S(firstHead()), S(firstShoulders()), S(Path().circle(17, 9, 2.5)),
            S(Path().M(16, 15).C(16 + 5 * k, 15, 21, 19.5 - 4.5 * k, 21, 19.5))};
}

InClassIconLayers userPlusLayers()
{
    return {S(firstHead()), S(firstShoulders()), S(Path().M(18, 8).L(18, 14).M(15, 11).L(21, 11))};
}

InClassIconLayers chatLayers()
{
    // Three corners are rounded with radius 2. The lower left one is replaced by the tail, which
    // runs from (9, 16) to the point (4, 20) and then straight up the left side.
    const double k = 0.5523 * 2;
    return {S(Path()
                  .M(6, 4)
                  .L(18, 4)
                  .C(18 + k, 4, 20, 6 - k, 20, 6)
                  .L(20, 14)
                  .C(20, 14 + k, 18 + k, 16, 18, 16)
                  .L(9, 16)
                  .L(4, 20)
                  .L(4, 6)
                  .C(4, 6 - k, 6 - k, 4, 6, 4)
                  .Z())};
}

InClassIconLayers handLayers()
{
    // Each fingertip is a half circle of radius 1.5 made of two quarters (1.5 x 0.5523 = 0.828, so
    // 6.5 - 0.828 = 5.672). Neighbouring fingers overlap on the lines x = 11, 14 and 17. The last
    // subpath also carries the palm, with bottom corners of radius 6, and ends in the thumb.
    return {S(Path()
                  .M(8, 12)
                  .L(8, 6.5)
                  .C(8, 5.672, 8.672, 5, 9.5, 5)
                  .C(10.328, 5, 11, 5.672, 11, 6.5)
                  .L(11, 12)
                  .M(11, 11.5)
                  .L(11, 4.5)
                  .C(11, 3.672, 11.672, 3, 12.5, 3)
                  .C(13.328, 3, 14, 3.672, 14, 4.5)
                  .L(14, 12)
                  .M(14, 12)
                  .L(14, 5.5)
                  .C(14, 4.672, 14.672, 4, 15.5, 4)
                  .C(16.328, 4, 17, 4.672, 17, 5.5)
                  .L(17, 13)
                  .M(17, 11.5)
                  .C(17, 10.672, 17.672, 10, 18.5, 10)
                  .C(19.328, 10, 20, 10.672, 20, 11.5)
                  .L(20, 15)
                  .C(20, 18.314, 17.314, 21, 14, 21)
                  .L(13, 21)
                  .C(9.686, 21, 7, 18.314, 7, 15)
                  .L(7, 12)
                  .C(7, 11.172, 7.672, 10.5, 8.5, 10.5)
                  .C(9.328, 10.5, 10, 11.172, 10, 12))};
}

// To change an arrow, edit one and take each coordinate of the other from 24: (5, 10.8) becomes
// (19, 13.2).
InClassIconLayers rotateLayers()
{
    // Two turning arrows around an upright device, point-symmetric about the centre.
    return {S(Path().M(7, 6).C(5.8, 6.9, 5, 8.8, 5, 10.8).polyline({{5, 9}, {6.5, 7.5}, {8, 9}})),
            S(Path().M(17, 18).C(18.2, 17.1, 19, 15.2, 19, 13.2).polyline({{19, 15}, {17.5, 16.5}, {16, 15}})),
            S(Path().roundedRect(8.5, 5, 15.5, 19, 1.8))};
}

InClassIconLayers endLayers()
{
    // One filled outline that uses the full grid width, from x = 0 to x = 24. It has to stay a
    // filled layer: a stroke on this path would reach 0.9 units past the grid on both sides.
    return {F(Path()
                  .M(12, 9)
                  .C(10.4, 9, 8.85, 9.25, 7.4, 9.72)
                  .L(7.4, 12.82)
                  .C(7.4, 13.21, 7.17, 13.56, 6.84, 13.72)
                  .C(5.86, 14.21, 4.97, 14.84, 4.18, 15.57)
                  .C(4, 15.75, 3.75, 15.85, 3.48, 15.85)
                  .C(3.2, 15.85, 2.95, 15.74, 2.77, 15.56)
                  .L(0.29, 13.08)
                  .C(0.11, 12.91, 0, 12.66, 0, 12.38)
                  .C(0, 12.1, 0.11, 11.85, 0.29, 11.67)
                  .C(3.34, 8.78, 7.46, 7, 12, 7)
                  .C(16.54, 7, 20.66, 8.78, 23.71, 11.67)
                  .C(23.89, 11.85, 24, 12.1, 24, 12.38)
                  .C(24, 12.66, 23.89, 12.91, 23.71, 13.08)
                  .L(21.23, 15.56)
                  .C(21.05, 15.74, 20.8, 15.85, 20.52, 15.85)
                  .C(20.25, 15.85, 20, 15.74, 19.82, 15.57)
                  .C(19.03, 14.83, 18.13, 14.21, 17.15, 13.72)
                  .C(16.82, 13.56, 16.59, 13.21, 16.59, 12.82)
                  .L(16.59, 9.72)
                  .C(15.15, 9.25, 13.6, 9, 12, 9)
                  .Z())};
}

InClassIconLayers fullscreenLayers()
{
    return cornerLayers(9, 4, 15, 20);
}

InClassIconLayers searchLayers()
{
    // The ring crosses the diagonal at about (15.6, 15.6) and the handle starts at (16, 16); the
    // widths of the two strokes cover the gap of about 0.57.
    return {S(Path().circle(11, 11, 6.5)), S(Path().M(16, 16).L(20.5, 20.5))};
}

InClassIconLayers lockLayers()
{
    // From 180 to 360 the shackle passes 270, which is up, and peaks at y = 3; from 180 to 0 it
    // would hang down into the body. Both legs end on the body's top edge at y = 10.
    return {S(Path().roundedRect(5, 10, 19, 20, 2)), S(Path().M(8, 10).L(8, 7).thenArc(12, 7, 4, 180, 360).L(16, 10))};
}

InClassIconLayers plusLayers()
{
    return {S(Path().M(12, 5).L(12, 19).M(5, 12).L(19, 12))};
}
InClassIconLayers chevronDownLayers()
{
    return {S(Path().polyline({{6, 9}, {12, 15}, {18, 9}}))};
}
InClassIconLayers chevronRightLayers()
{
    return {S(Path().polyline({{9, 6}, {15, 12}, {9, 18}}))};
}
InClassIconLayers chevronLeftLayers()
{
    return {S(Path().polyline({{15, 6}, {9, 12}, {15, 18}}))};
}

// The inner wave ends at (16, 9) and (16, 15) with its outermost point at x = 13.354 + 4 = 17.354;
// the outer one ends at (18.5, 6.5) and (18.5, 17.5) and reaches x = 21.17.
InClassIconLayers soundLayers()
{
    // Each wave is a circular arc through its ends and its outermost point.
    return {S(speaker()), S(Path().arc(13.354, 12, 4, -48.6, 48.6).arc(14.17, 12, 7, -51.8, 51.8))};
}

InClassIconLayers recordLayers()
{
    return {F(Path().circle(12, 12, 6))};
}

InClassIconLayers transcriptLayers()
{
    return {S(Path().M(5, 6).L(19, 6).M(5, 10).L(19, 10).M(5, 14).L(14, 14).M(5, 18).L(11, 18))};
}

InClassIconLayers infoLayers()
{
    // The dot is a line of 0.5 units: with its round caps it comes out 1.8 wide and 2.3 high,
    // without a filled layer.
    return {S(Path().circle(12, 12, 8)), S(Path().M(12, 11).L(12, 16).M(12, 8).L(12, 8.5))};
}

InClassIconLayers cameraSwitchLayers()
{
    // The lens circle runs counter-clockwise for three quarters, from (9.5, 13.5) through the
    // bottom and right to the top, leaving the upper left open. The arrowhead's elbow sits on the
    // arc's start.
    return {S(Path().polygon({{4, 8}, {7, 8}, {9, 6}, {15, 6}, {17, 8}, {20, 8}, {20, 19}, {4, 19}})),
            S(Path().arc(12, 13.5, 2.5, 180, -90)), S(Path().polyline({{9.5, 11}, {9.5, 13.5}, {12, 13.5}}))};
}

InClassIconLayers gripLayers()
{
    InClassIconLayers dots;
    // Three rows of two dots, 5 units apart down and 6 across, centred on (12, 12).
    for (double y : {7.0, 12.0, 17.0})
        for (double x : {9.0, 15.0})
            dots.push_back(F(Path().circle(x, y, 1.4)));
    return dots;
}

InClassIconLayers playLayers()
{
    return {F(Path().polygon({{8, 5.5}, {8, 18.5}, {19, 12}}))};
}

InClassIconLayers pauseLayers()
{
    // The bars lie evenly about x = 12. Each is 3.5 wide, so a radius of 1.2 still leaves a short
    // flat end.
    return {F(Path().roundedRect(7, 5, 10.5, 19, 1.2)), F(Path().roundedRect(13.5, 5, 17, 19, 1.2))};
}

InClassIconLayers fullscreenExitLayers()
{
    return cornerLayers(4, 9, 20, 15);
}
InClassIconLayers flashOnLayers()
{
    return {S(flashBolt())};
}
InClassIconLayers flashOffLayers()
{
    // The slash is drawn across the whole bolt; unlike the microphone and camera, the shape
    // beneath is not cut open for it.
    return {S(flashBolt()), S(slash())};
}

InClassIconLayers photoLayers()
{
    return {S(Path().roundedRect(3, 4.5, 21, 19.5, 2.5)), S(Path().circle(8.5, 10, 1.6)),
            S(Path().polyline({{4.5, 17.5}, {9, 13}, {12.5, 16.5}, {15.5, 13.5}, {19.5, 17.5}}))};
}

InClassIconLayers backLayers()
{
    return {S(Path().M(19, 12).L(5, 12).polyline({{11, 18}, {5, 12}, {11, 6}}))};
}

InClassIconLayers gridLayers()
{
    return {S(Path().roundedRect(4, 4, 10, 10, 1.5)), S(Path().roundedRect(14, 4, 20, 10, 1.5)),
            S(Path().roundedRect(4, 14, 10, 20, 1.5)), S(Path().roundedRect(14, 14, 20, 20, 1.5))};
}

InClassIconLayers volumeOffLayers()
{
    // The cross, 5 units wide, takes the place of the sound waves.
    return {S(speaker()), S(Path().M(16, 10).L(21, 15).M(21, 10).L(16, 15))};
}

InClassIconLayers starLayers()
{
    return starShape(false);
}
InClassIconLayers starFillLayers()
{
    return starShape(true);
}

InClassIconLayers phoneLayers()
{
    return {S(Path().roundedRect(7, 3.5, 17, 20.5, 2.5)), S(Path().M(10.5, 18).L(13.5, 18))};
}

InClassIconLayers tabletLayers()
{
    // The same height as the phone, but 15 wide instead of 10.
    return {S(Path().roundedRect(4.5, 3.5, 19.5, 20.5, 2.5)), S(Path().M(11, 18).L(13, 18))};
}

InClassIconLayers desktopLayers()
{
    return {S(Path().roundedRect(3.5, 4, 20.5, 16, 2)), S(Path().M(9, 20).L(15, 20).M(12, 16).L(12, 20))};
}

InClassIconLayers globeLayers()
{
    // The equator ends on the circle, 12 - 8.5 = 3.5 and 12 + 8.5 = 20.5. The meridians form one
    // closed lens between the poles, 3.6 to each side at its widest.
    return {S(Path().circle(12, 12, 8.5)), S(Path().M(3.5, 12).L(20.5, 12)),
            S(Path()
                  .M(12, 3.5)
                  .C(14.3, 5.8, 15.6, 8.8, 15.6, 12)
                  .C(15.6, 15.2, 14.3, 18.2, 12, 20.5)
                  .C(9.7, 18.2, 8.4, 15.2, 8.4, 12)
                  .C(8.4, 8.8, 9.7, 5.8, 12, 3.5)
                  .Z())};
}

using Builder = InClassIconLayers (*)();

// In declaration order of InClassIcon.
constexpr std::array<Builder, inClassIconCount> builders {
    classroomLayers,
    meetingLayers,
    micLayers,
    micOffLayers,
    camLayers,
    camOffLayers,
    shareLayers,
    stopshareLayers,
    penLayers,
    pointerLayers,
    laserLayers,
    shapesLayers,
    lineLayers,
    arrowLayers,
    rectLayers,
    ellipseLayers,
    textLayers,
    eraserLayers,
    selectLayers,
    undoLayers,
    redoLayers,
    trashLayers,
    closeLayers,
    checkLayers,
    moreLayers,
    gearLayers,
    calendarLayers,
    clockLayers,
    refreshLayers,
    linkLayers,
    scanLayers,
    usersLayers,
    userPlusLayers,
    chatLayers,
    handLayers,
    rotateLayers,
    endLayers,
    fullscreenLayers,
    searchLayers,
    lockLayers,
    plusLayers,
    chevronDownLayers,
    chevronRightLayers,
    chevronLeftLayers,
    soundLayers,
    recordLayers,
    transcriptLayers,
    infoLayers,
    cameraSwitchLayers,
    gripLayers,
    playLayers,
    pauseLayers,
    fullscreenExitLayers,
    flashOnLayers,
    flashOffLayers,
    photoLayers,
    backLayers,
    gridLayers,
    volumeOffLayers,
    starLayers,
    starFillLayers,
    phoneLayers,
    tabletLayers,
    desktopLayers,
    globeLayers,
};

} // namespace
} // namespace InClassIcons

// The reference points into a static array, so callers may keep it while the program runs but must
// not expect it to change.
const InClassIconLayers &layers(InClassIcon icon)
{
    // Built together on first use under the static-initialisation guard, then shared read-only.
    static const auto all = [] {
        std::array<InClassIconLayers, inClassIconCount> built;
        // Entry i of the table builds the icon whose enum value is i, so a new icon needs its
        // builder at the same position and a higher count. A table with too few entries still
        // compiles; its tail holds null pointers, and the call here would crash on them.
        for (std::size_t i = 0; i < built.size(); ++i)
            built[i] = InClassIcons::builders[i]();
        return built;
    }();
    // The index is not checked: icon must be one of the declared values.
    return all[std::size_t(icon)];
}
