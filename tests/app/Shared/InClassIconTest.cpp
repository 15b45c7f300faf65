/*
 * Checks the icon set from its vector layers down to its painted pixels. A table holds the
 * expected stroke and fill pattern of each icon, and patternOf reads the real one back from
 * layers. elementsOf and expectElements compare outlines point by point in units of a 24 unit
 * grid, while render and strokeWidthAt measure coverage in finished images. The last test paints
 * the whole set onto one sheet and saves it as a picture.
 */
#include "app/Shared/InClassIcon.h"

#include "tests/app/PixelProbe.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using qv::test::paintedBounds;

// S = stroked layer, F = filled layer, in painting order, for every icon.
const std::vector<std::pair<InClassIcon, std::string>> &layerPatterns()
{
    // The row order matters as well as the content, because the first test compares row i with
    // entry i of allInClassIcons. The list is built on the first call and handed out by reference,
    // so calling this inside a loop copies nothing.
    static const std::vector<std::pair<InClassIcon, std::string>> patterns {
        {InClassIcon::classroom, "SSS"},
        {InClassIcon::meeting, "SF"},
        {InClassIcon::mic, "SS"},
        {InClassIcon::micOff, "S"},
        {InClassIcon::cam, "SS"},
        {InClassIcon::camOff, "S"},
        {InClassIcon::share, "SS"},
        {InClassIcon::stopshare, "SFS"},
        {InClassIcon::pen, "SS"},
        {InClassIcon::pointer, "S"},
        {InClassIcon::laser, "SFS"},
        {InClassIcon::shapes, "SS"},
        {InClassIcon::line, "SFF"},
        {InClassIcon::arrow, "S"},
        {InClassIcon::rect, "S"},
        {InClassIcon::ellipse, "S"},
        {InClassIcon::text, "S"},
        {InClassIcon::eraser, "SS"},
        {InClassIcon::select, "SF"},
        {InClassIcon::undo, "SS"},
        {InClassIcon::redo, "SS"},
        {InClassIcon::trash, "SS"},
        {InClassIcon::close, "S"},
        {InClassIcon::check, "S"},
        {InClassIcon::more, "FFF"},
        {InClassIcon::gear, "SS"},
        {InClassIcon::calendar, "SS"},
        {InClassIcon::clock, "SS"},
        {InClassIcon::refresh, "SS"},
        {InClassIcon::link, "SS"},
        {InClassIcon::scan, "SS"},
        {InClassIcon::users, "SSSS"},
        {InClassIcon::userPlus, "SSS"},
        {InClassIcon::chat, "S"},
        {InClassIcon::hand, "S"},
        {InClassIcon::rotate, "SSS"},
        {InClassIcon::end, "F"},
        {InClassIcon::fullscreen, "S"},
        {InClassIcon::search, "SS"},
        {InClassIcon::lock, "SS"},
        {InClassIcon::plus, "S"},
        {InClassIcon::chevronDown, "S"},
        {InClassIcon::chevronRight, "S"},
        {InClassIcon::chevronLeft, "S"},
        {InClassIcon::sound, "SS"},
        {InClassIcon::record, "F"},
        {InClassIcon::transcript, "S"},
        {InClassIcon::info, "SS"},
        {InClassIcon::cameraSwitch, "SSS"},
        {InClassIcon::grip, "FFFFFF"},
        {InClassIcon::play, "F"},
        {InClassIcon::pause, "FF"},
        {InClassIcon::fullscreenExit, "S"},
        {InClassIcon::flashOn, "S"},
        {InClassIcon::flashOff, "SS"},
        {InClassIcon::photo, "SSS"},
        {InClassIcon::back, "S"},
        {InClassIcon::grid, "SSSS"},
        {InClassIcon::volumeOff, "SS"},
        {InClassIcon::star, "S"},
        {InClassIcon::starFill, "F"},
        {InClassIcon::phone, "SS"},
        {InClassIcon::tablet, "SS"},
        {InClassIcon::desktop, "SS"},
        {InClassIcon::globe, "SSS"},
    };
    return patterns;
}

// Gives one letter per layer in the order layers returns them, so a swapped pair shows up as well
// as a missing layer: stopshare has to read SFS, not SSF.
std::string patternOf(InClassIcon icon)
{
    std::string pattern;
    for (const InClassIconLayer &layer : layers(icon))
        pattern += layer.isFilled ? 'F' : 'S';
    return pattern;
}

// Uses toImage's default scale, at which a size of 48 gives an image 48 pixels wide. The pixel
// limits in the tests below count on that. The default black is opaque, so a pixel's alpha is its
// coverage.
QImage render(InClassIcon icon, double size, const QColor &color = Qt::black)
{
    return inClassIconImage(icon, size, color).toImage();
}

TEST(InClassIconTest, EveryIconHasItsLayersInOrderAndItsStableName)
{
    // A wrong count has to stop the test here, because the loop uses the table's index to read
    // allInClassIcons.
    ASSERT_EQ(layerPatterns().size(), std::size_t(inClassIconCount));
    for (std::size_t i = 0; i < layerPatterns().size(); ++i) {
        const auto &[icon, pattern] = layerPatterns()[i];
        EXPECT_EQ(allInClassIcons()[i], icon) << i;
        EXPECT_EQ(patternOf(icon), pattern) << rawValue(icon).toStdString();
        // The way from icon to name and back must end at the same icon. If two icons shared a
        // name, the lookup could return just one of them and the other would fail here.
        EXPECT_EQ(inClassIconFromRawValue(rawValue(icon)), icon);
    }
    // These four names differ from their enumerators. "class" is a C++ keyword and a hyphen cannot
    // stand in an identifier, so the strings cannot be derived from the enumerator names.
    EXPECT_EQ(rawValue(InClassIcon::classroom), QStringLiteral("class"));
    EXPECT_EQ(rawValue(InClassIcon::userPlus), QStringLiteral("user-plus"));
    EXPECT_EQ(rawValue(InClassIcon::fullscreenExit), QStringLiteral("fullscreen-exit"));
    EXPECT_EQ(rawValue(InClassIcon::starFill), QStringLiteral("star-fill"));
    // The lookup takes exact names: an enumerator's spelling, another case, a trailing space or an
    // underscore for the hyphen gives no icon.
    for (const char *notAName : {"classroom", "micOff", "Mic", "mic ", "", "star_fill"})
        EXPECT_EQ(inClassIconFromRawValue(QString::fromLatin1(notAName)), std::nullopt) << notAName;
}

TEST(InClassIconTest, LayersAreBuiltOnceAndShared)
{
    // Compares addresses, not contents, so a second copy with equal layers would fail. Tests below
    // keep references to the result of layers.
    EXPECT_EQ(&layers(InClassIcon::mic), &layers(InClassIcon::mic));
}

// The element list of a path: move, line and curve points (a curve's two controls and its end).
std::vector<std::pair<char, QPointF>> elementsOf(const QPainterPath &path)
{
    std::vector<std::pair<char, QPointF>> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Qt stores a cubic curve as three elements: CurveTo for the first control point, then two
        // data elements for the second control and the end. A curve therefore reads C, c, c in the
        // lists below.
        const char kind = e.isMoveTo() ? 'M' : e.isLineTo() ? 'L' : e.isCurveTo() ? 'C' : 'c';
        out.emplace_back(kind, QPointF(e.x, e.y));
    }
    return out;
}

void expectElements(const QPainterPath &path, const std::vector<std::pair<char, QPointF>> &expected)
{
    const auto actual = elementsOf(path);
    // Keeps the loop from reading past the end of the shorter list. A failed ASSERT leaves this
    // helper but not the test that called it, so that test's later checks still run.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first) << i;
        // The expected numbers are rounded to three decimals, so an exact comparison would fail:
        // the capsule's first control is 12 + 3 x 0.5523 = 13.6569, listed as 13.657.
        EXPECT_NEAR(actual[i].second.x(), expected[i].second.x(), 1e-3) << i;
        EXPECT_NEAR(actual[i].second.y(), expected[i].second.y(), 1e-3) << i;
    }
}

TEST(InClassIconTest, TheMicrophoneFollowsItsListedCoordinates)
{
    const auto &mic = layers(InClassIcon::mic);
    // Capsule: straight runs and quarter arcs with controls 0.5523 x radius along the tangents (the
    // zero-length runs at the top and bottom leave no element in a QPainterPath).
    expectElements(mic[0].path, {{'M', {12, 3}},
                                 {'C', {13.657, 3}},
                                 {'c', {15, 4.343}},
                                 {'c', {15, 6}},
                                 {'L', {15, 11}},
                                 {'C', {15, 12.657}},
                                 {'c', {13.657, 14}},
                                 {'c', {12, 14}},
                                 {'C', {10.343, 14}},
                                 {'c', {9, 12.657}},
                                 {'c', {9, 11}},
                                 {'L', {9, 6}},
                                 {'C', {9, 4.343}},
                                 {'c', {10.343, 3}},
                                 {'c', {12, 3}}});
    // The second layer holds the holder, the stem and the foot as three subpaths of one path. The
    // holder is a half circle of radius 7 around 12, 11, made of two curves: 7 x 0.5523 = 3.866,
    // which puts the controls at y 14.866 and at x 8.134 and 15.866.
    expectElements(mic[1].path, {{'M', {5, 11}},
                                 {'C', {5, 14.866}},
                                 {'c', {8.134, 18}},
                                 {'c', {12, 18}},
                                 {'C', {15.866, 18}},
                                 {'c', {19, 14.866}},
                                 {'c', {19, 11}},
                                 {'M', {12, 18}},
                                 {'L', {12, 21}},
                                 {'M', {9, 21}},
                                 {'L', {15, 21}}});
    // An open line of three points. Closing the path would add a fourth element back to 5, 12 and
    // fail the size check.
    expectElements(layers(InClassIcon::check)[0].path, {{'M', {5, 12}}, {'L', {10, 17}}, {'L', {19, 7}}});
}

TEST(InClassIconTest, SharedBuildersGiveTwinIconsTheSameOutline)
{
    // Comparing element lists looks at the outline alone and leaves the path's fill rule out. What
    // sets the two stars apart is isFilled, checked next.
    EXPECT_EQ(elementsOf(layers(InClassIcon::star)[0].path), elementsOf(layers(InClassIcon::starFill)[0].path));
    EXPECT_FALSE(layers(InClassIcon::star)[0].isFilled);
    EXPECT_TRUE(layers(InClassIcon::starFill)[0].isFilled);
    // Just the layers named here have to match. The rest may differ, as the patterns SS for share
    // and SFS for stopshare show.
    EXPECT_EQ(layers(InClassIcon::share)[0].path, layers(InClassIcon::stopshare)[0].path);
    EXPECT_EQ(layers(InClassIcon::flashOn)[0].path, layers(InClassIcon::flashOff)[0].path);
    EXPECT_EQ(layers(InClassIcon::sound)[0].path, layers(InClassIcon::volumeOff)[0].path);
    EXPECT_EQ(layers(InClassIcon::users)[0].path, layers(InClassIcon::userPlus)[0].path);
    EXPECT_EQ(layers(InClassIcon::users)[1].path, layers(InClassIcon::userPlus)[1].path);
    // The exit marks are the outward brackets with their parameters swapped pairwise.
    expectElements(layers(InClassIcon::fullscreen)[0].path, {{'M', {9, 4}},
                                                             {'L', {4, 4}},
                                                             {'L', {4, 9}},
                                                             {'M', {15, 4}},
                                                             {'L', {20, 4}},
                                                             {'L', {20, 9}},
                                                             {'M', {9, 20}},
                                                             {'L', {4, 20}},
                                                             {'L', {4, 15}},
                                                             {'M', {15, 20}},
                                                             {'L', {20, 20}},
                                                             {'L', {20, 15}}});
    // Swapping turns each bracket inside out: the corner at 4, 4 moves to 9, 9, and the ends 9, 4
    // and 4, 9 trade places.
    expectElements(layers(InClassIcon::fullscreenExit)[0].path, {{'M', {4, 9}},
                                                                 {'L', {9, 9}},
                                                                 {'L', {9, 4}},
                                                                 {'M', {20, 9}},
                                                                 {'L', {15, 9}},
                                                                 {'L', {15, 4}},
                                                                 {'M', {4, 15}},
                                                                 {'L', {9, 15}},
                                                                 {'L', {9, 20}},
                                                                 {'M', {20, 15}},
                                                                 {'L', {15, 15}},
                                                                 {'L', {15, 20}}});
}

TEST(InClassIconTest, EveryIconPaintsInsideItsMarginAndOnlyEndSpansTheWidth)
{
    for (InClassIcon icon : allInClassIcons()) {
        // At 48 pixels one grid unit is two pixels wide.
        const QImage image = render(icon, 48);
        const QRect bounds = paintedBounds(image);
        // An icon that painted nothing has no edges worth comparing, so the test stops before the
        // margin checks.
        ASSERT_FALSE(bounds.isEmpty()) << rawValue(icon).toStdString();
        // This icon is meant to touch both sides, so it skips the margin checks. QRect counts its
        // right edge as the last pixel inside, which makes 47 the far side of a 48 pixel image.
        if (icon == InClassIcon::end) {
            EXPECT_EQ(bounds.left(), 0);
            EXPECT_EQ(bounds.right(), 47);
            continue;
        }
        // A margin of about three grid units (six pixels at 48), less half a stroke.
        EXPECT_GE(bounds.left(), 3) << rawValue(icon).toStdString();
        EXPECT_GE(bounds.top(), 3) << rawValue(icon).toStdString();
        // The mirror of the 3 pixel limit: 47 - 3 = 44. A stroke is 3.6 pixels wide at this size,
        // so 6 - 1.8 = 4.2 pixels stay clear, and the limit leaves about one pixel for soft edges.
        EXPECT_LE(bounds.right(), 44) << rawValue(icon).toStdString();
        EXPECT_LE(bounds.bottom(), 44) << rawValue(icon).toStdString();
    }
}

// Total coverage down one pixel column through the horizontal bar of `plus`, away from its
// vertical bar: the stroke's width in pixels.
double strokeWidthAt(double size)
{
    const QImage image = render(InClassIcon::plus, size);
    // The column 7 units from the left, cut to a whole pixel: 3 at size 12, 7 at 24 and 12 at 42.
    const int column = int(size * 7 / 24);
    // Adding up alpha counts a half covered edge pixel as half a pixel, so widths below one pixel
    // can be measured too. This needs an opaque colour, since a translucent one would lower the
    // sum.
    double coverage = 0;
    for (int y = 0; y < image.height(); ++y)
        coverage += qAlpha(image.pixel(column, y)) / 255.0;
    return coverage;
}

TEST(InClassIconTest, StrokesScaleWithTheIcon)
{
    // The stroke is 1.8 units on the 24 unit grid, so its width is size / 24 x 1.8: 0.9 at 12 and
    // 3.15 at 42.
    EXPECT_NEAR(strokeWidthAt(12), 0.9, 0.05);
    EXPECT_NEAR(strokeWidthAt(24), 1.8, 0.05);
    EXPECT_NEAR(strokeWidthAt(42), 3.15, 0.05);
}

TEST(InClassIconTest, ImagesKeepTheirSizeColourAndScale)
{
    // A fractional size has to survive as it is; whole pixels come in when an image is made from
    // it.
    const InClassIconImage image = inClassIconImage(InClassIcon::record, 12.32, QColor(0x0091DB));
    EXPECT_EQ(image.size(), QSizeF(12.32, 12.32));
    const QImage sharp = image.toImage(2.0);
    // 12.32 x 2 = 24.64 pixels, which becomes a whole 25.
    EXPECT_EQ(sharp.width(), 25);
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    // The middle of the 25 pixel image. The icon is a single filled layer, so the colour there is
    // not mixed with a soft edge.
    EXPECT_EQ(sharp.pixelColor(12, 12).rgb(), QColor(0x0091DB).rgb());
    const QImage tinted = image.tinted(Qt::red).toImage();
    EXPECT_EQ(tinted.pixelColor(6, 6).rgb(), QColor(Qt::red).rgb());
}

TEST(InClassIconTest, PaintingWithoutAnActivePainterDoesNothing)
{
    // A QPainter made without a device stays inactive until begin is called. Both ways of painting
    // have to answer false for it.
    QPainter idle;
    EXPECT_FALSE(paintInClassIcon(idle, InClassIcon::mic, QRectF(0, 0, 24, 24), Qt::black));
    EXPECT_FALSE(inClassIconImage(InClassIcon::mic, 24, Qt::black).paint(idle, QRectF(0, 0, 24, 24)));
}

// Every icon on one sheet, in large and small sizes, for a reviewer to look at.
TEST(InClassIconTest, WritesTheIconSheet)
{
    constexpr int columns = 8, cell = 120, big = 64;
    // Rounds up so that a part row gets its space: 65 icons give 72 / 8 = 9 rows, where plain
    // division would give 8 and lose the last icon.
    const int rows = (inClassIconCount + columns - 1) / columns;
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be filled before anything is painted on
    // it.
    sheet.fill(QColor(0xF2F7F8));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    for (int i = 0; i < inClassIconCount; ++i) {
        const InClassIcon icon = allInClassIcons()[std::size_t(i)];
        // Fills the sheet row by row: icon 10 lands in column 2 of row 1, at 240, 120.
        const QPointF origin((i % columns) * cell, (i / columns) * cell);
        // The frame marks the icon's full box, which makes its margin visible. The pen is set
        // again before the text, because frame and text differ in colour and share one painter.
        painter.setPen(QColor(0xB4CDDE));
        painter.drawRect(QRectF(origin + QPointF(8, 8), QSizeF(big, big)));
        inClassIconImage(icon, big, QColor(0x0F2638)).paint(painter, QRectF(origin + QPointF(8, 8), QSizeF(big, big)));
        // The small sizes stand to the right of the frame, which ends at 72; this one spans 84 to
        // 108 of the 120 wide cell.
        inClassIconImage(icon, 24, QColor(0x0091DB)).paint(painter, QRectF(origin + QPointF(84, 10), QSizeF(24, 24)));
        inClassIconImage(icon, 12, QColor(0xDE5A4B)).paint(painter, QRectF(origin + QPointF(90, 44), QSizeF(12, 12)));
        painter.setPen(QColor(0x0F2638));
        painter.drawText(QRectF(origin + QPointF(4, 80), QSizeF(cell - 8, 30)), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(i) + QLatin1Char(' ') + rawValue(icon));
    }
    // Without this the painter would still be active on the image while save reads it.
    painter.end();
    // The macro has to be a string literal, because it is joined with the file name at compile
    // time. save does not create folders, so a missing output folder fails the test.
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/InClassIconSheet.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

} // namespace
