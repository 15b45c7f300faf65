// The annotation row's two controls on their own: sizes, child frames, looks and what a press
// reports.
#include "app/Shared/AnnotationChipView.h"

#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/StylePainting.h"
#include "tests/app/PixelProbe.h"

#include <QFontMetricsF>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qv::test;
using Kind = AnnotationChipView::Kind;
using InClassTokens::TraySize;

// The caption width with the font the chip draws its caption with.
double captionWidth(const AnnotationChipView &chip)
{
    // Rounding up makes t a whole number, which the exact comparison of the integer widget width
    // with t + extraWidth relies on. The font is read at the time of the call, so measure again
    // after a change that alters the label's font.
    return std::ceil(QFontMetricsF(chip.label()->font()).horizontalAdvance(chip.title()));
}

// One row of the table: first what the chip is built with, then what it must show. askLabel is the
// request and caption the expected outcome; they differ for the empty title, which asks for a
// label and gets none.
struct ChipCase {
    const char *name;
    Kind kind;
    std::optional<InClassIcon> icon;
    const char *title;
    const TraySize *style;
    bool chevron;
    bool askLabel;
    // Expected with t the caption width (0 without caption).
    bool caption;
    double extraWidth; // width = t + extraWidth, or the height for a square chip
    // Written as if t were 0: the caption has no width and the chevron's x lacks t. With t = 27
    // the regular shapes chip is 87 wide, its caption spans 37 to 64 and its chevron 66 to 75.
    QRectF icon_, caption_, chevron_;
    bool chevronVisible;
};

TEST(AnnotationChipViewTest, SizesAndChildFramesInBothSizeSets)
{
    // Frames at width W = t + extraWidth; all of them are centred vertically, so the bottom-up
    // frames read the same from the top. The caption and chevron x hold t, added below.
    const TraySize &regular = TraySize::regular;
    const TraySize &compact = TraySize::compact;
    const std::vector<ChipCase> cases {
        {"pointer regular",
         Kind::tool,
         InClassIcon::pointer,
         "指针",
         &regular,
         false,
         true,
         true,
         48,
         {11, 12, 20, 18},
         {37, 13.5, 0, 15},
         {39, 16, 9, 10},
         false},
        {"shapes regular",
         Kind::tool,
         InClassIcon::shapes,
         "形状",
         &regular,
         true,
         true,
         true,
         60,
         {11, 12, 20, 18},
         {37, 13.5, 0, 15},
         {39, 16, 9, 10},
         true},
        {"pointer compact",
         Kind::tool,
         InClassIcon::pointer,
         "指针",
         &compact,
         false,
         false,
         false,
         0,
         {6, 7, 18, 16},
         {},
         {},
         false},
        {"shapes compact",
         Kind::tool,
         InClassIcon::shapes,
         "形状",
         &compact,
         true,
         false,
         false,
         0,
         {6, 7, 18, 16},
         {},
         {},
         false},
        {"width regular",
         Kind::stroke,
         std::nullopt,
         "粗细",
         &regular,
         false,
         true,
         true,
         24,
         {},
         {12, 13.5, 0, 15},
         {},
         false},
        {"width compact", Kind::stroke, std::nullopt, "粗细", &compact, false, false, false, 0, {}, {}, {}, false},
        {"empty title",
         Kind::tool,
         InClassIcon::pen,
         "",
         &regular,
         false,
         true,
         false,
         0,
         {11, 12, 20, 18},
         {},
         {},
         false},
        {"close",
         Kind::close,
         InClassIcon::close,
         "退出标注",
         &regular,
         false,
         false,
         false,
         0,
         {11, 12, 20, 18},
         {},
         {},
         false},
    };
    for (const ChipCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes the label flag before the chevron flag, the reverse of their order
        // in ChipCase. Both are bool, so swapping them would compile without complaint.
        AnnotationChipView chip(c.kind, c.icon, QString::fromUtf8(c.title), *c.style, c.askLabel, c.chevron);
        EXPECT_EQ(chip.showsLabel(), c.caption);
        EXPECT_EQ(chip.label()->font(), inClassSystemFont(c.style->fontSize));
        const double t = c.caption ? captionWidth(chip) : 0;
        const QSize size = chip.sizeHint();
        EXPECT_EQ(size.height(), c.style->toolHeight);
        // With a caption the width grows with the text; without one the chip is a square of the
        // tool height. The pointer chip with t = 27 is 75 wide: 11 margin, 20 icon, 6 gap, 27
        // caption and 11 margin.
        EXPECT_EQ(size.width(), c.caption ? t + c.extraWidth : c.style->toolHeight);
        chip.resize(size);
        chip.show(); // a hidden window's children are laid out when it shows
        const AnnotationChipView::Frames f = chip.frames(size);
        // Only the compact stroke chip has neither an icon nor a caption, so both frames must be
        // empty there.
        if (!c.caption && !c.icon) {
            EXPECT_TRUE(f.icon.isEmpty());
            EXPECT_TRUE(f.caption.isEmpty());
        }
        if (c.icon) {
            EXPECT_EQ(f.icon, c.icon_);
        }
        if (c.caption) {
            // Only the right edge moves, which turns the zero width of the table's rectangle into
            // t: (37, 13.5, 0, 15) becomes (37, 13.5, 27, 15) for t = 27.
            EXPECT_EQ(f.caption, c.caption_.adjusted(0, 0, t, 0));
            EXPECT_EQ(chip.label()->text(), QString::fromUtf8(c.title));
            // Widget geometry holds whole pixels while the frame has a y of 13.5, so the frame is
            // rounded before the comparison.
            EXPECT_EQ(chip.label()->geometry(), f.caption.toRect());
        } else {
            EXPECT_TRUE(chip.label()->text().isEmpty());
            EXPECT_FALSE(chip.label()->isVisibleTo(&chip));
        }
        // The chevron's frame is compared only where the chevron shows. For the other rows the
        // flag and the view's visibility below are what counts.
        if (c.chevronVisible) {
            EXPECT_EQ(f.chevron, c.chevron_.translated(t, 0));
        }
        EXPECT_EQ(f.chevronVisible, c.chevronVisible);
        EXPECT_EQ(chip.chevronView()->isVisibleTo(&chip), c.chevronVisible);
        // The tooltip carries the title even when no caption is drawn, so a compact chip still
        // names itself on hover.
        EXPECT_EQ(chip.toolTip(), QString::fromUtf8(c.title));
        EXPECT_EQ(chip.iconView()->isVisibleTo(&chip), c.icon.has_value());
    }
}

TEST(AnnotationChipViewTest, LooksAndTintsFollowTheState)
{
    AnnotationChipView tool(Kind::tool, InClassIcon::pen, QStringLiteral("画笔"), TraySize::regular, true, false);
    EXPECT_EQ(tool.look().fill, QColor(Qt::transparent));
    EXPECT_EQ(tool.iconView()->contentTint(), QColor(0x40, 0x56, 0x6a));
    // Half the regular tool height of 42, which follows from the centred icon frame (12 + 18 +
    // 12), so the ends of the chip are fully round.
    EXPECT_EQ(tool.look().radius, 21);
    tool.setSelected(true);
    EXPECT_EQ(tool.look().fill, InClassTokens::tealSoft());
    EXPECT_EQ(tool.look().border, InClassTokens::tealLine());
    EXPECT_EQ(tool.iconView()->contentTint(), InClassTokens::tealDeep());
    // Selection changes the caption's font as well as the colours, so the text's width can differ
    // between the two states.
    EXPECT_EQ(tool.label()->font(), inClassSystemFont(13.5, true));

    AnnotationChipView close(Kind::close, InClassIcon::close, QStringLiteral("退出标注"), TraySize::compact, false,
                             false);
    // Unlike an idle tool chip, whose fill is transparent, the close chip has a fill of its own
    // without being selected.
    EXPECT_EQ(close.look().fill, QColor(0xf2, 0xf5, 0xf7));
    EXPECT_EQ(close.iconView()->contentTint(), InClassTokens::body());
    EXPECT_EQ(close.iconView()->image()->icon(), InClassIcon::close);
    EXPECT_EQ(close.iconView()->image()->size().width(), 16);
}

TEST(AnnotationChipViewTest, ClickReportsOnlyWhenReleasedInside)
{
    // Both states are needed because the press look differs: an unselected chip gets a faint black
    // fill, while a selected one keeps its teal fill throughout.
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        AnnotationChipView chip(Kind::icon, InClassIcon::undo, QStringLiteral("撤销"), TraySize::regular, false, false);
        chip.setSelected(selected);
        chip.resize(chip.sizeHint());
        const BoxStyle idle = chip.look();
        int clicks = 0;
        chip.onClick = [&] { ++clicks; };

        // The chip has no caption and is therefore a 42 by 42 square. The press at x = 20 is
        // inside it and the release at x = 80 is beyond its right edge, so no click may be
        // reported and the idle fill must return.
        QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(chip.look().fill, selected ? InClassTokens::tealSoft() : withAlpha(Qt::black, 0.05));
        QTest::mouseRelease(&chip, Qt::LeftButton, {}, QPoint(80, 20));
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(chip.look().fill, idle.fill);

        QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(chip.look().fill, idle.fill);
    }
}

// The painted line's width: the coverage summed down the middle column.
double lineWidthAt(const QImage &image, int x, const std::function<double(QColor)> &coverage)
{
    // Each pixel adds its coverage between 0 and 1, so partly covered edge rows count as
    // fractions. That lets the sum show a width such as 3.072, which counting painted rows could
    // not.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        sum += coverage(image.pixelColor(x, y));
    return sum;
}

TEST(AnnotationChipViewTest, StrokeChipLineWidthReadFromPixels)
{
    // Between the limits the width is the preview times 1536: 0.004 gives 6.144 and 0.002 gives
    // 3.072. 0.05 would give 76.8 and is held at 10; 0.0001 would give about 0.15 and is raised to
    // 2. No preview draws the widest line.
    const struct {
        std::optional<double> preview;
        double width;
    } cases[] {{std::nullopt, 10}, {0.004, 6.144}, {0.002, 3.072}, {0.05, 10}, {0.0001, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        AnnotationChipView chip(Kind::stroke, std::nullopt, QStringLiteral("粗细"), TraySize::compact, false, false);
        chip.setStrokePreview(c.preview);
        chip.resize(chip.sizeHint());
        EXPECT_DOUBLE_EQ(chip.strokeLineWidth(), c.width);
        const QImage image = renderWidget(chip);
        // Alpha stands for coverage here only because the idle chip has a transparent fill. A
        // filled background would add to the sum in each row of the column.
        const double measured = lineWidthAt(image, image.width() / 2, [](QColor color) { return color.alphaF(); });
        // The computed width above is compared exactly; the painted one is allowed 0.35 for the
        // rounding of antialiased edges.
        EXPECT_NEAR(measured, c.width, 0.35);
    }
    // With its caption shown the stroke chip draws no line.
    AnnotationChipView labelled(Kind::stroke, std::nullopt, QStringLiteral("粗细"), TraySize::regular, true, false);
    labelled.resize(labelled.sizeHint());
    labelled.setStrokePreview(0.002);
    const QImage thin = renderWidget(labelled);
    labelled.setStrokePreview(0.05);
    EXPECT_EQ(renderWidget(labelled), thin);
}

TEST(AnnotationChipViewTest, SwatchChipDrawsItsDotOnlyWithAColour)
{
    AnnotationChipView chip(Kind::swatch, std::nullopt, QStringLiteral("颜色"), TraySize::compact, false, false);
    chip.resize(chip.sizeHint());
    // With no colour set nothing at all is painted, which also shows that the chip's idle
    // background leaves no pixels to disturb the bounds measured next.
    EXPECT_EQ(paintedBounds(renderWidget(chip)), QRect());
    chip.setSwatchColor(QColor(0xe0, 0x5b, 0x4a));
    const QImage image = renderWidget(chip);
    // The dot is 20 wide and centred in the 30-point compact square, leaving 5 on each side.
    EXPECT_EQ(paintedBounds(image), QRect(5, 5, 20, 20));
    EXPECT_TRUE(closeTo(image.pixelColor(15, 15), QColor(0xe0, 0x5b, 0x4a)));
    // The dot starts at y = 5, so the middle of this pixel lies about 2.5 inside its edge, within
    // the ring. The wide tolerance allows for blending with the colour next to it.
    EXPECT_TRUE(closeTo(image.pixelColor(15, 7), Qt::white, 40)); // the white ring between 0.5 and 3
}

struct ToggleCase {
    bool compact;
    bool on;
};

TEST(AllowAnnotationToggleViewTest, SizesFramesAndColours)
{
    for (const ToggleCase c : {ToggleCase {true, false}, {true, true}, {false, false}, {false, true}}) {
        SCOPED_TRACE(testing::Message() << "compact " << c.compact << " on " << c.on);
        AllowAnnotationToggleView toggle(c.compact);
        toggle.setOn(c.on);
        // The caption's font depends on the state, so t is measured with the font of that state
        // and the expected width of the full switch follows it.
        const double t =
            std::ceil(QFontMetricsF(inClassSystemFont(12, c.on)).horizontalAdvance(QStringLiteral("允许参会者标注")));
        EXPECT_EQ(toggle.textLabel()->font(), inClassSystemFont(12, c.on));
        const QSize size = toggle.sizeHint();
        // The full width adds up as 9 + 16 icon + 6 + t + 6 + 26 track + 9 = t + 72. The compact
        // one is 10 + 16 + 4 + 26 + 10 = 66, the same whether on or off.
        EXPECT_EQ(size, c.compact ? QSize(66, 36) : QSize(int(t) + 72, 36));
        toggle.resize(size);
        toggle.show();
        const auto f = toggle.frames(size);
        // x0 = (W - content) / 2: 10 compact (content 46), 9 otherwise (content t + 54).
        const double x0 = c.compact ? 10 : 9;
        EXPECT_EQ(f.icon, QRectF(x0, 10, 16, 16));
        if (c.compact) {
            EXPECT_EQ(f.track, QRectF(x0 + 20, 10.5, 26, 15)); // 4 right of the icon
            EXPECT_FALSE(toggle.textLabel()->isVisibleTo(&toggle));
        } else {
            EXPECT_EQ(f.caption, QRectF(x0 + 22, 11, t, 14));
            EXPECT_EQ(f.track, QRectF(x0 + 22 + t + 6, 10.5, 26, 15));
            EXPECT_TRUE(toggle.textLabel()->isVisibleTo(&toggle));
        }
        // The knob's bottom-up frame (2 or 13, 2, 11, 11) in the 15-high track: y = 15 - 2 - 11 = 2.
        EXPECT_EQ(f.knob, QRectF(c.on ? 13 : 2, 2, 11, 11));
        // The knob's frame is relative to the track and not to the whole switch. When on, its x of
        // 13 leaves 2 at the right end of the 26-wide track, the same gap as on the left when off.
        EXPECT_EQ(toggle.switchKnob()->geometry(), f.knob.toRect());
        EXPECT_EQ(toggle.switchTrack()->geometry(), f.track.toRect());

        const QColor fill = c.on ? InClassTokens::tealSoft() : QColor(Qt::white);
        const QColor track = c.on ? InClassTokens::teal() : QColor(0xdc, 0xe5, 0xea);
        const QColor tint = c.on ? InClassTokens::tealDeep() : InClassTokens::body();
        EXPECT_EQ(toggle.look().border, c.on ? InClassTokens::tealLine() : QColor(0xe7, 0xee, 0xf1));
        EXPECT_EQ(toggle.switchTrack()->box().fill, track);
        EXPECT_EQ(toggle.iconView()->contentTint(), tint);
        EXPECT_EQ(toggle.textLabel()->palette().color(QPalette::WindowText), tint);
        const QImage image = renderWidget(toggle);
        // This point is at y = 3, above the icon that starts at y = 10, so it shows the plain
        // fill.
        EXPECT_TRUE(closeTo(image.pixelColor(int(x0) + 2, 3), fill));
        // The track beside the knob, on the side the knob has left.
        const QPoint trackPoint = f.track.topLeft().toPoint() + QPoint(c.on ? 4 : 21, 7);
        // When on, the knob covers 13 to 24 of the track and x = 4 is free; when off, it covers 2
        // to 13 and x = 21 is free. A sample under the knob would read the knob's colour instead.
        EXPECT_TRUE(closeTo(image.pixelColor(trackPoint), track, 6));
        EXPECT_EQ(toggle.toolTip(), QStringLiteral("开放/收回参会者标注权限"));
    }
}

TEST(AllowAnnotationToggleViewTest, FlipsOnEachPressAndOwnerWritesReportNothing)
{
    AllowAnnotationToggleView toggle(false);
    toggle.resize(toggle.sizeHint());
    std::vector<bool> reports;
    toggle.onToggle = [&](bool on) { reports.push_back(on); };
    // A press flips; the release adds nothing; a press on a child (the caption) reaches the switch.
    QTest::mousePress(&toggle, Qt::LeftButton, {}, QPoint(4, 18));
    QTest::mouseRelease(&toggle, Qt::LeftButton, {}, QPoint(200, 18));
    EXPECT_TRUE(toggle.isOn());
    // QTest hands events straight to the widget it is given and does not look for a child under
    // the point. The attribute is therefore checked by itself: it is what lets a real press on the
    // caption reach the switch.
    EXPECT_TRUE(toggle.textLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.textLabel()->geometry().center());
    EXPECT_EQ(reports, (std::vector<bool> {true, false}));
    // setOn changes the state without calling onToggle, so the count stays at the two presses. An
    // owner can write the state back from its own handler without starting a loop.
    toggle.setOn(true);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(reports.size(), 2u);
}

} // namespace
