/*
 * Checks how a control cell looks and behaves in its dock, largely by rendering widgets and
 * comparing pixels. DockedCell builds the scene, hover, unhover and press send it input, and
 * readCircle turns a rendered image into sampled colours and painted bounds. Expected colours are
 * composited in paint order: glass over the stage, fill over the glass, icon or ring over the
 * fill. Tests of sizes, hidden flags and the hover blend use a bare cell that is not shown.
 */
#include "app/Shared/ControlCell.h"

#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/SpeakingPulseRingView.h"
#include "tests/app/PixelProbe.h"
#include "tests/fixtures/AnimationTime.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using InClassTokens::ControlSize;

// A stage with a glass dock holding one control, laid out with the dock's padding, as the
// classroom shows it.
struct DockedCell {
    // The stage is the root of the widget tree: the dock is its child and the layout hands the
    // cell to the dock, so destroying the stage frees both.
    QWidget stage;
    InClassDockBackgroundView *dock;
    ControlCell *cell;

    // The icon must be painted at its centre, because readCircle takes that pixel as the icon
    // colour.
    explicit DockedCell(const ControlSize &size = ControlSize::dock, InClassIcon icon = InClassIcon::record)
    {
        stage.setAutoFillBackground(true);
        QPalette palette = stage.palette();
        palette.setColor(QPalette::Window, InClassTokens::stageTop());
        stage.setPalette(palette);
        dock = new InClassDockBackgroundView(&stage);
        InClassDock::style(*dock, size, InClassDock::Variant::glass);
        auto *row = new QHBoxLayout(dock);
        row->setContentsMargins(int(size.paddingX), int(size.paddingY), int(size.paddingX), int(size.paddingY));
        cell = new ControlCell(icon, QStringLiteral("麦克风"), size);
        // Centred in a wide bar, clear of its rounded ends.
        row->addStretch(1);
        row->addWidget(cell);
        row->addStretch(1);
        dock->setFixedSize(240, int(size.bar));
        dock->move(20, 20);
        stage.resize(dock->width() + 40, dock->height() + 40);
        stage.show();
        // Delivers the pending show and layout events, so the button has its final place before
        // circle() maps it.
        QCoreApplication::processEvents();
    }

    IconOnlyButton &button() const { return *cell->button(); }
    // The circle's rectangle on the stage.
    QRect circle() const { return QRect(button().mapTo(&stage, QPoint(0, 0)), button().size()); }
    QColor dockColour() const { return over(InClassTokens::glass(), InClassTokens::stageTop()); }
    QImage grab() { return renderWidget(stage); }
};

// Sends the event straight to the widget, so the result does not depend on where the real pointer
// is.
void hover(QWidget &widget)
{
    QEnterEvent enter(QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), widget.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&widget, &enter);
}

void unhover(QWidget &widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
}

// Presses at the centre without a release, so the widget stays pressed while the caller looks at
// it.
void press(QWidget &widget)
{
    const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Moves the four channels, alpha included, the given fraction of the way to 1. With 0.06 an alpha
// of 0.2 becomes 0.248, so a translucent fill also gets more opaque.
QColor blendedTowardWhite(const QColor &color, double fraction)
{
    const auto mix = [fraction](float c) { return float(c * (1 - fraction) + fraction); };
    return QColor::fromRgbF(mix(color.redF()), mix(color.greenF()), mix(color.blueF()), mix(color.alphaF()));
}

struct StateCase {
    InClassControlState state;
    QColor fill, tint, ring;
};

// The normal and panelOpen rows have the same colours, so only the dot added by expectedBounds
// tells them apart. White with alpha 51 is a ring of 20 % white.
const std::vector<StateCase> &stateCases()
{
    static const std::vector<StateCase> cases {
        {InClassControlState::normal, InClassTokens::chrome(), InClassTokens::chromeForeground(),
         InClassTokens::circleBorder()},
        {InClassControlState::on, InClassTokens::teal(), Qt::white, QColor(255, 255, 255, 51)},
        {InClassControlState::off, InClassTokens::dangerSoft(), InClassTokens::dangerIcon(),
         InClassTokens::dangerLine()},
        {InClassControlState::danger, InClassTokens::danger(), Qt::white, QColor(255, 255, 255, 51)},
        {InClassControlState::panelOpen, InClassTokens::chrome(), InClassTokens::chromeForeground(),
         InClassTokens::circleBorder()},
    };
    return cases;
}

// Reads the painted looks of the circle: its fill beside the icon, the icon's solid centre and the
// ring at the circle's left edge, and checks the whole circle lies on the stage.
struct CircleLooks {
    QColor fill, icon, ring;
    QRect bounds;
};

CircleLooks readCircle(DockedCell &docked)
{
    const QImage image = docked.grab();
    const QRect circle = docked.circle();
    const QPoint centre = circle.center();
    const QColor background = docked.dockColour();
    CircleLooks looks;
    // The 22-pixel icon square reaches 11 pixels from the centre, so 15 is outside it, and still 6
    // pixels in from the circle's left edge, clear of the ring.
    looks.fill = image.pixelColor(centre.x() - 15, centre.y());
    looks.icon = image.pixelColor(centre);
    looks.ring = image.pixelColor(circle.left(), centre.y());
    // The copy takes 3 extra pixels on each side, so paint spilling past the circle enlarges the
    // bounds instead of being cut off. The translation turns the copy's coordinates back into
    // stage coordinates.
    looks.bounds = paintedBounds(image.copy(circle.adjusted(-3, -3, 3, 3)), [&](QColor c) {
                       return !closeTo(c, background, 3);
                   }).translated(circle.topLeft() - QPoint(3, 3));
    return looks;
}

// The unread or panel dot on the circle's top-right rim, on the stage.
QRect dotRect(const DockedCell &docked)
{
    const QRect circle = docked.circle();
    // QRect::right() is the last pixel inside. For a circle at 0 to 43 the dot starts at 43 + 2 -
    // 8 = 37 and ends at 44, one pixel past the edge, as at the top.
    return {circle.right() + 2 - 8, circle.top() - 1, 8, 8};
}

// What a state paints around the circle: the circle, and with the panel open also its dot.
QRect expectedBounds(const DockedCell &docked, InClassControlState state)
{
    return state == InClassControlState::panelOpen ? docked.circle() | dotRect(docked) : docked.circle();
}

TEST(ControlCellTest, EachStatePaintsItsFillIconAndRingWhole)
{
    for (const StateCase &c : stateCases()) {
        DockedCell docked;
        docked.cell->setState(c.state);
        const QColor fill = over(c.fill, docked.dockColour());
        const CircleLooks looks = readCircle(docked);
        const int state = int(c.state);
        EXPECT_TRUE(closeTo(looks.fill, fill, 2)) << state << " fill " << looks.fill.name().toStdString();
        EXPECT_TRUE(closeTo(looks.icon, over(c.tint, fill), 2)) << state << " icon " << looks.icon.name().toStdString();
        EXPECT_TRUE(closeTo(looks.ring, over(c.ring, fill), 6)) << state << " ring " << looks.ring.name().toStdString();
        EXPECT_EQ(looks.bounds, expectedBounds(docked, c.state)) << state;
    }
}

// The four blocks each build a new cell, so hover, press, disabling and focus do not carry over
// into one another.
TEST(ControlCellTest, HoverPressDisabledAndFocusRenderInsideTheCircle)
{
    for (const StateCase &c : stateCases()) {
        const int state = int(c.state);
        {
            DockedCell docked;
            docked.cell->setState(c.state);
            hover(docked.button());
            const CircleLooks looks = readCircle(docked);
            EXPECT_TRUE(closeTo(looks.fill, over(blendedTowardWhite(c.fill, 0.06), docked.dockColour()), 2))
                << state << " hovered fill " << looks.fill.name().toStdString();
            EXPECT_EQ(looks.bounds, expectedBounds(docked, c.state)) << state;
        }
        {
            // Must exist before the cell, so that the press animation runs on the controlled clock
            // from its start.
            AnimationTime time;
            DockedCell docked;
            docked.cell->setState(c.state);
            press(docked.button());
            time.advance(40);
            EXPECT_GT(docked.button().pressScale(), 0.95);
            EXPECT_LT(docked.button().pressScale(), 1.0);
            time.advance(40);
            EXPECT_DOUBLE_EQ(docked.button().pressScale(), 0.95);
            // 95 % of 44 pixels, centred: the circle shrinks by about a pixel on each side (the
            // panel dot stays where it is).
            const CircleLooks looks = readCircle(docked);
            // 44 x 0.95 = 41.8, or 1.1 less on each side. This 42-pixel square is the upper limit;
            // the height of 41 below is the lower one.
            const QRect shrunk = docked.circle().adjusted(1, 1, -1, -1);
            const bool panel = c.state == InClassControlState::panelOpen;
            EXPECT_TRUE((panel ? shrunk | dotRect(docked) : shrunk).contains(looks.bounds)) << state;
            EXPECT_GE(looks.bounds.height(), 41) << state;
        }
        {
            DockedCell docked;
            docked.cell->setState(c.state);
            docked.button().setEnabled(false);
            const CircleLooks looks = readCircle(docked);
            const QColor fill = over(c.fill, docked.dockColour());
            EXPECT_TRUE(closeTo(looks.fill, fill, 2)) << state;
            // Disabling leaves the fill alone and multiplies the tint's own alpha by 0.4, so an
            // opaque white icon is blended at 40 %.
            EXPECT_TRUE(closeTo(looks.icon, over(withAlpha(c.tint, 0.4 * c.tint.alphaF()), fill), 3))
                << state << " dimmed icon " << looks.icon.name().toStdString();
        }
        {
            DockedCell docked;
            docked.cell->setState(c.state);
            docked.button().setFocus();
            const QImage image = docked.grab();
            const QRect circle = docked.circle();
            // The 2-pixel ring runs 1 to 3 pixels inside the edge.
            EXPECT_TRUE(closeTo(image.pixelColor(circle.left() + 2, circle.center().y()), InClassTokens::teal(), 40))
                << state;
            EXPECT_TRUE(closeTo(image.pixelColor(circle.center().x(), circle.top() + 2), InClassTokens::teal(), 40))
                << state;
        }
    }
}

TEST(ControlCellTest, CaptionAndDotsAreWhollyVisible)
{
    DockedCell docked;
    docked.cell->setUnread(true);
    const QImage image = docked.grab();
    const QRect dot = dotRect(docked);
    // The dot's border ring is painted along its top row, above the circle, and its fill inside.
    EXPECT_TRUE(closeTo(image.pixelColor(dot.center().x(), dot.top()), InClassTokens::stageTop(), 40));
    EXPECT_TRUE(closeTo(image.pixelColor(dot.center()), InClassTokens::tealBright(), 10));
    // The border takes 2 pixels on each side of the 8-pixel dot, leaving a 4 by 4 fill. A clipped
    // dot would give less.
    EXPECT_EQ(paintedBounds(image.copy(dot.adjusted(-2, -2, 2, 2)),
                            [&](QColor c) { return closeTo(c, InClassTokens::tealBright(), 30); })
                  .translated(dot.topLeft() - QPoint(2, 2)),
              dot.adjusted(2, 2, -2, -2));

    QLabel &caption = *docked.cell->label();
    const QRect captionRect(caption.mapTo(&docked.stage, QPoint(0, 0)), caption.size());
    EXPECT_GE(caption.height(), caption.fontMetrics().height());
    EXPECT_TRUE(QRect(docked.dock->pos(), docked.dock->size()).contains(captionRect));
    // Glyph edges blend into the dock, so pixels up to 60 from the label colour count as text,
    // unless they are within 20 of the dock colour.
    const QRect text = paintedBounds(image.copy(captionRect), [&](QColor c) {
        return closeTo(c, over(InClassTokens::label(), docked.dockColour()), 60) &&
               !closeTo(c, docked.dockColour(), 20);
    });
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GT(text.top(), 0);
    EXPECT_LT(text.bottom(), captionRect.height() - 1);
}

TEST(ControlCellTest, SpeakingRingPulsesAroundTheCircleAndStartsOnce)
{
    AnimationTime time;
    DockedCell docked;
    SpeakingPulseRingView &ring = *docked.cell->speakingRing();
    docked.cell->setSpeaking(true);
    const QAbstractAnimation *pulse = ring.animations().animation(SpeakingPulseRingView::pulseKey);
    ASSERT_NE(pulse, nullptr);
    // A repeated call must keep the running pulse; a new animation would start the ring over.
    docked.cell->setSpeaking(true);
    EXPECT_EQ(ring.animations().animation(SpeakingPulseRingView::pulseKey), pulse);
    EXPECT_TRUE(ring.isVisible());

    // Half way through a pulse the ring has grown past the circle and shows above it.
    time.advance(750);
    EXPECT_NEAR(ring.ringScale(), 1.14, 0.01);
    EXPECT_NEAR(ring.ringOpacity(), 0.375, 0.01);
    const QRect circle = docked.circle();
    const QImage image = docked.grab();
    // A 44-pixel circle scaled by 1.14 is about 50 wide, so its edge moves out by 3 pixels. In
    // these rows, 3 and 2 pixels above the circle, no pixel may still have the plain dock colour.
    const QRect above(circle.center().x() - 1, circle.top() - 3, 3, 2);
    EXPECT_EQ(countPixels(image, docked.dockColour(), 3, above), 0);

    docked.cell->setSpeaking(false);
    EXPECT_FALSE(ring.isVisible());
    EXPECT_EQ(ring.animations().animation(SpeakingPulseRingView::pulseKey), nullptr);
}

TEST(ControlCellTest, StandardSizesGiveTheCircleIconAndCaption)
{
    ControlCell cell(InClassIcon::mic, QStringLiteral("麦克风"), ControlSize::dock);
    EXPECT_EQ(cell.button()->size(), QSize(44, 44));
    EXPECT_EQ(cell.button()->buttonStyle().cornerRadius, 22);
    EXPECT_EQ(cell.button()->pointSize(), 20);
    EXPECT_EQ(cell.button()->iconViewRect().size(), QSizeF(22, 22));
    EXPECT_EQ(QFontInfo(cell.label()->font()).pixelSize(), 12);
    // The cell itself is not shown, so isVisible() would be false for the label in either case;
    // isHidden() tells them apart.
    EXPECT_FALSE(cell.label()->isHidden());
    EXPECT_EQ(cell.button()->accessibleName(), QStringLiteral("麦克风"));

    ControlSize small = ControlSize::dock;
    small.labelFont = 9;
    // A label font of 9 is raised to 11, and 0 hides the caption. The temporary cell lives until
    // the end of the statement, so label() stays valid for the comparison.
    EXPECT_EQ(QFontInfo(ControlCell(InClassIcon::mic, QStringLiteral("x"), small).label()->font()).pixelSize(), 11);
    small.labelFont = 0;
    EXPECT_TRUE(ControlCell(InClassIcon::mic, QStringLiteral("x"), small).label()->isHidden());
}

// The unread flag is kept while the panel is open: its dot only hides, and comes back without
// another setUnread(true) once the state is normal.
TEST(ControlCellTest, PanelDotTakesPrecedenceOverTheUnreadDot)
{
    ControlCell cell(InClassIcon::chat, QStringLiteral("聊天"), ControlSize::dock);
    cell.setUnread(true);
    EXPECT_FALSE(cell.unreadDot()->isHidden());
    EXPECT_TRUE(cell.panelDot()->isHidden());
    cell.setState(InClassControlState::panelOpen);
    EXPECT_TRUE(cell.panelDotShown());
    EXPECT_FALSE(cell.panelDot()->isHidden());
    EXPECT_TRUE(cell.unreadDot()->isHidden());
    cell.setState(InClassControlState::normal);
    EXPECT_FALSE(cell.panelDotShown());
    EXPECT_TRUE(cell.panelDot()->isHidden());
    EXPECT_FALSE(cell.unreadDot()->isHidden());
    cell.setUnread(false);
    EXPECT_TRUE(cell.unreadDot()->isHidden());
}

// The pointer stays on the button across the state change and no second enter event is sent, so
// the new base colour must be blended without one.
TEST(ControlCellTest, HoverBlendFollowsStateChanges)
{
    ControlCell cell(InClassIcon::cam, QStringLiteral("摄像头"), ControlSize::dock);
    cell.setState(InClassControlState::on);
    hover(*cell.button());
    EXPECT_TRUE(closeTo(*cell.button()->currentFill(), blendedTowardWhite(InClassTokens::teal(), 0.06), 1));
    cell.setState(InClassControlState::off);
    EXPECT_TRUE(closeTo(*cell.button()->currentFill(), blendedTowardWhite(InClassTokens::dangerSoft(), 0.06), 1));
    unhover(*cell.button());
    EXPECT_EQ(*cell.button()->currentFill(), InClassTokens::dangerSoft());
}

TEST(ControlCellTest, DecorationsFollowTheCellIntoItsDock)
{
    DockedCell docked;
    // Ring and dots live beside the cell in the dock, so they may reach past the cell's edges.
    EXPECT_EQ(docked.cell->speakingRing()->window(), docked.stage.window());
    // The dot sits in a layer whose parent is the dock, not the cell. Hiding or deleting the cell
    // does not reach it through Qt's parent chain, so the cell has to pass both on.
    EXPECT_EQ(docked.cell->unreadDot()->parentWidget()->parentWidget(), docked.dock);
    docked.cell->hide();
    EXPECT_FALSE(docked.cell->unreadDot()->parentWidget()->isVisible());
    docked.cell->show();
    EXPECT_TRUE(docked.cell->unreadDot()->parentWidget()->isVisible());
    // Deleting a child detaches it from its parent, so the stage does not delete it again. The
    // pointer dangles from here on: do not call button() or circle().
    delete docked.cell;
    EXPECT_TRUE(docked.dock->findChildren<SpeakingPulseRingView *>().isEmpty());
}

} // namespace
