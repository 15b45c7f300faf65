// The annotation toolbar row offscreen: its children, sizes, tooltips, width mapping, palette and
// which callbacks each user action and owner write raises. Menus are driven through the real
// popup that popUpMenu opens.
#include "app/Shared/AnnotationToolRow.h"

#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationChipView.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/StrokeWidthPreviewView.h"
#include "tests/app/PixelProbe.h"
#include "tests/fixtures/NextMenu.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

// Reaches the row's private handlers and popover parts.
struct AnnotationToolRowProbe {
    // Goes straight to the row's private setter. With notify true the row also calls
    // onStrokeWidthChanged; with false it stores the width silently, which is what setup needs.
    static void applyStrokeWidth(AnnotationToolRow &row, double width, bool notify)
    {
        row.applyStrokeWidth(width, notify);
    }
    // Look the popovers up again after each click on a chip: a reopened popover is a different
    // widget, so a pointer kept from an earlier opening does not lead to the current one.
    static QWidget *colorPopover(AnnotationToolRow &row) { return row.colorPickerPopover_; }
    static QWidget *widthPopover(AnnotationToolRow &row) { return row.widthPickerPopover_; }
    static const QList<AnnotationSwatchButton *> &swatches(AnnotationToolRow &row) { return row.swatchButtons_; }
    static StrokeWidthSlider *slider(AnnotationToolRow &row) { return row.strokeWidthSlider_; }
    static StrokeWidthPreviewView *preview(AnnotationToolRow &row) { return row.strokeWidthPreview_; }
    static void onShapeSelected(AnnotationToolRow &row, int tag) { row.onShapeSelected(tag); }
    static void onSwatchTapped(AnnotationToolRow &row, int tag) { row.onSwatchTapped(tag); }
};

namespace {

using namespace qv::test;
using Probe = AnnotationToolRowProbe;
using Tool = Quorvane::AnnotationTool;
using InClassTokens::TraySize;

// Builds and shows a row whose callbacks append one line each to events, in the order they fire.
// The callbacks keep the raw pointer, so the vector has to outlive the row. Without a vector the
// four constructor callbacks do nothing.
std::unique_ptr<AnnotationToolRow> makeRow(bool host, std::vector<std::string> *events = nullptr)
{
    // Returns a callback that carries its own copy of the label, because the std::string parameter
    // is gone by the time a chip is clicked. The null check runs at call time.
    const auto log = [events](std::string line) {
        return [events, line] {
            if (events)
                events->push_back(line);
        };
    };
    auto row = std::make_unique<AnnotationToolRow>(host, Tool::pen, TraySize::regular, log("undo"), log("redo"),
                                                   log("clear"), log("delete"));
    // These members stay unset when no log was asked for, which leaves a test free to install its
    // own handler, as the clamping and palette tests do.
    if (events) {
        row->onToolChanged = [events](Tool tool) { events->push_back("tool " + std::to_string(int(tool))); };
        // QColor::name() gives lower-case #rrggbb, so the red swatch is logged as "color #e05b4a".
        row->onColorChanged = [events](const QColor &c) { events->push_back("color " + c.name().toStdString()); };
        // std::to_string prints six decimals, so 0.004 becomes "width 0.004000". Expected strings
        // are built with the same call to match.
        row->onStrokeWidthChanged = [events](double w) { events->push_back("width " + std::to_string(w)); };
        row->onAllowParticipantToggled = [events](bool on) { events->push_back(on ? "allow on" : "allow off"); };
        row->onClose = [events] { events->push_back("close"); };
    }
    row->show();
    return row;
}

// Must produce the same text as the onToolChanged logger in makeRow, since the action table
// compares the two as strings.
std::string toolEvent(Tool tool)
{
    return "tool " + std::to_string(int(tool));
}

// What the row holds, left to right: chip titles, "|" for a separator, "switch".
QStringList childOrder(AnnotationToolRow &row)
{
    QStringList order;
    // Walks the layout rather than the child list, so the result follows visual order. A layout
    // item without a widget yields null, fails the three casts and adds nothing.
    for (int i = 0; i < row.layout()->count(); ++i) {
        QWidget *child = row.layout()->itemAt(i)->widget();
        if (auto *chip = qobject_cast<AnnotationChipView *>(child))
            order << chip->title();
        else if (qobject_cast<AllowAnnotationToggleView *>(child))
            order << QStringLiteral("switch");
        else if (qobject_cast<PassThroughView *>(child))
            order << QStringLiteral("|");
    }
    return order;
}

// Presses and releases at the centre of the widget, so the target needs its real size before this
// is called.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Resets the shared stroke width before each test, so that tests can run in any order or alone.
class AnnotationToolRowTest : public testing::Test {
protected:
    // The width every row starts from is process-wide: each test starts from the default.
    void SetUp() override
    {
        // A throwaway row is enough: the width it writes outlives it, and the next row built picks
        // that width up. Empty callbacks are fine because nothing here is clicked.
        AnnotationToolRow row(false, Tool::pen, TraySize::regular, {}, {}, {}, {});
        // 0.01 lies inside the 0.002 to 0.05 range, so it is stored unclamped. Later expectations
        // of 0.01 and of slider position 0.443 depend on this value.
        Probe::applyStrokeWidth(row, 0.01, false);
    }
};

TEST_F(AnnotationToolRowTest, HostAndParticipantRowsHoldTheirChildrenInOrder)
{
    const QStringList tools {"指针", "画笔", "激光", "形状", "文字", "橡皮", "|", "颜色", "粗细", "|", "撤销", "更多"};
    auto host = makeRow(true);
    // The host row has 15 entries: the 12 shared ones, then a separator and the switch ahead of
    // the close chip. The participant row goes from the shared ones straight to the close chip,
    // making 13.
    EXPECT_EQ(childOrder(*host), tools + QStringList({"|", "switch", "退出标注"}));
    auto participant = makeRow(false);
    EXPECT_EQ(childOrder(*participant), tools + QStringList({"退出标注"}));
    // A participant row has no switch at all, so code that uses allowToggle() on a row of either
    // kind has to allow for null.
    EXPECT_EQ(participant->allowToggle(), nullptr);
    EXPECT_EQ(host->layout()->spacing(), 2);
    EXPECT_EQ(host->layout()->contentsMargins(), QMargins(8, 6, 8, 6));
}

TEST_F(AnnotationToolRowTest, CompactModeShrinksTheRowAndItsChips)
{
    auto row = makeRow(true);
    EXPECT_EQ(row->height(), 56);
    EXPECT_FALSE(row->isCompact());
    // Read before switching modes, because sizeHint() describes the current mode and the later
    // comparison needs the regular width.
    const int regularWidth = row->sizeHint().width();
    EXPECT_TRUE(row->widthChip()->showsLabel());
    EXPECT_FALSE(row->allowToggle()->compact());

    row->setCompact(true);
    EXPECT_TRUE(row->isCompact());
    EXPECT_EQ(row->height(), 42);
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(6, 6, 6, 6));
    // Compact chips drop their label and become 30 by 30 squares. With the 6-pixel margins above
    // and below, 30 + 12 gives the row height of 42.
    for (AnnotationChipView *chip : row->toolChips()) {
        EXPECT_EQ(chip->sizeHint(), QSize(30, 30)) << chip->title().toStdString();
        EXPECT_FALSE(chip->showsLabel());
    }
    EXPECT_FALSE(row->widthChip()->showsLabel());
    EXPECT_EQ(row->widthChip()->sizeHint(), QSize(30, 30));
    EXPECT_TRUE(row->allowToggle()->compact());
    EXPECT_LT(row->sizeHint().width(), regularWidth);

    // The second argument overrides the height of the row alone: it becomes 60 while the style's
    // tool height remains 42.
    row->setCompact(false, 60);
    EXPECT_EQ(row->height(), 60);
    EXPECT_EQ(row->trayStyle().toolHeight, 42);
}

TEST_F(AnnotationToolRowTest, EveryTooltip)
{
    auto row = makeRow(true);
    QStringList tips;
    for (AnnotationChipView *chip : row->toolChips())
        tips << chip->toolTip();
    // These chips are listed by hand because toolChips() covers just the six tools. The width chip
    // shows that tooltip and title are separate texts: its title is 粗细, its tooltip 线条粗细.
    for (QWidget *w : std::initializer_list<QWidget *> {row->colorChip(), row->widthChip(), row->undoChip(),
                                                        row->moreChip(), row->allowToggle(), row->closeChip()})
        tips << w->toolTip();
    EXPECT_EQ(tips, (QStringList {"指针", "画笔", "激光", "形状", "文字", "橡皮", "颜色", "线条粗细", "撤销", "更多",
                                  "开放/收回参会者标注权限", "退出标注"}));

    // Opens the palette first, since the swatches read below belong to that popover.
    click(row->colorChip());
    QStringList swatchTips;
    for (AnnotationSwatchButton *swatch : Probe::swatches(*row))
        swatchTips << swatch->toolTip();
    EXPECT_EQ(swatchTips, (QStringList {"蓝", "橙", "红", "青", "墨", "白"}));
    Probe::colorPopover(*row)->close();

    click(row->widthChip());
    QStringList widthTips;
    // Joins label and tooltip in one string so that a preset with the wrong tooltip shows up. The
    // label therefore appears twice in each expected entry.
    for (QPushButton *button : Probe::widthPopover(*row)->findChildren<QPushButton *>())
        widthTips << button->text() + QLatin1Char(' ') + button->toolTip();
    // The pixel figures are the preset widths times 1536, rounded: 0.004 gives 6.144 and shows 6,
    // 0.01 gives 15.36 and shows 15, 0.03 gives 46.08 and shows 46.
    EXPECT_EQ(widthTips, (QStringList {"细 细(6px @1536 宽)", "中 中(15px @1536 宽)", "粗 粗(46px @1536 宽)"}));
    EXPECT_EQ(Probe::slider(*row)->toolTip(), QStringLiteral("线条粗细(向左更细、向右更粗)"));
}

TEST_F(AnnotationToolRowTest, WidthMappingAtTheEndsPresetsAndCarriedWidth)
{
    // The mapping itself: w(s(w)) == w across the range, the ends, and 0.01 at s ~ 0.443.
    EXPECT_DOUBLE_EQ(AnnotationToolRow::strokeWidthAt(0), 0.002);
    EXPECT_DOUBLE_EQ(AnnotationToolRow::strokeWidthAt(1), 0.05);
    // The mapping is not linear. A straight line would put 0.01 at (0.01 - 0.002) / 0.048, about
    // 0.167; at 0.443 the thin widths get a larger share of the track and are easier to set.
    EXPECT_NEAR(AnnotationToolRow::positionOf(0.01), 0.443, 0.001);
    for (double w : {0.002, 0.004, 0.01, 0.03, 0.05})
        EXPECT_NEAR(AnnotationToolRow::strokeWidthAt(AnnotationToolRow::positionOf(w)), w, 1e-15);

    std::vector<std::string> events;
    auto row = makeRow(false, &events);
    // Opening the popover provides the slider; the assertion below stops the test before a missing
    // one is dereferenced.
    click(row->widthChip());
    StrokeWidthSlider *slider = Probe::slider(*row);
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->position(), AnnotationToolRow::positionOf(0.01), 1e-12);

    const struct {
        const char *preset;
        double width;
    } presets[] {{"细", 0.004}, {"中", 0.01}, {"粗", 0.03}};
    // One click on a preset has to reach the row, the process-wide width, the slider, the preview
    // and the chip together.
    for (const auto &p : presets) {
        SCOPED_TRACE(p.preset);
        // Cleared for each preset so the comparison below means exactly one report per click. The
        // slider moves too, and that move must not add a second line.
        events.clear();
        for (QPushButton *button : Probe::widthPopover(*row)->findChildren<QPushButton *>())
            if (button->text() == QString::fromUtf8(p.preset))
                click(button);
        // Compared exactly, not within a tolerance: the preset's own number has to arrive, not one
        // recomputed from the slider position.
        EXPECT_EQ(row->currentStrokeWidth(), p.width);
        EXPECT_EQ(AnnotationToolRow::lastStrokeWidth(), p.width);
        EXPECT_EQ(events, (std::vector<std::string> {"width " + std::to_string(p.width)}));
        EXPECT_DOUBLE_EQ(slider->position(), AnnotationToolRow::positionOf(p.width));
        EXPECT_EQ(Probe::preview(*row)->strokeWidth(), p.width);
        EXPECT_EQ(row->widthChip()->strokePreview(), p.width);
        EXPECT_TRUE(Probe::widthPopover(*row)->isVisible()); // stays open after a preset
    }

    // The slider's ends, each step of a drag reports.
    events.clear();
    // Coming from the last preset, 0.03, Home is a real change and gives the first report. The
    // single step and End give the second and third, which is why three events are expected.
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(row->currentStrokeWidth(), 0.002);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_DOUBLE_EQ(row->currentStrokeWidth(), 0.05);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.front(), "width " + std::to_string(0.002));
    EXPECT_TRUE(Probe::widthPopover(*row)->isVisible());

    // A width chosen in one row is where a later row starts, chip and first slider alike.
    Probe::applyStrokeWidth(*row, 0.03, true);
    // Built while the first row still exists, so the width is shared at construction and does not
    // depend on the earlier row being destroyed.
    auto later = makeRow(false);
    EXPECT_EQ(later->currentStrokeWidth(), 0.03);
    EXPECT_EQ(later->widthChip()->strokePreview(), 0.03);
    click(later->widthChip());
    EXPECT_DOUBLE_EQ(Probe::slider(*later)->position(), AnnotationToolRow::positionOf(0.03));
    EXPECT_EQ(Probe::preview(*later)->strokeWidth(), 0.03);
}

// Widths outside 0.002 to 0.05 move to the nearer end, and the row, the shared width and the
// callback agree on the result. The bounds themselves and 0.017 pass unchanged; -1 ends at 0.002.
TEST_F(AnnotationToolRowTest, ApplyStrokeWidthClamps)
{
    const struct {
        double asked, applied;
    } cases[] {{0.001, 0.002}, {0.2, 0.05}, {0.002, 0.002}, {0.05, 0.05}, {0.017, 0.017}, {-1, 0.002}};
    auto row = makeRow(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        // Starts empty in each round, so a callback that did not fire cannot pass on an older
        // value. The handler refers to this local, so each round, and the block after the loop,
        // installs a new handler before writing again.
        std::optional<double> reported;
        row->onStrokeWidthChanged = [&](double w) { reported = w; };
        Probe::applyStrokeWidth(*row, c.asked, true);
        EXPECT_EQ(row->currentStrokeWidth(), c.applied);
        EXPECT_EQ(AnnotationToolRow::lastStrokeWidth(), c.applied);
        // The callback receives the clamped width, not the one asked for: asking for 0.2 reports
        // 0.05.
        EXPECT_EQ(reported, c.applied);
    }
    std::optional<double> reported;
    row->onStrokeWidthChanged = [&](double w) { reported = w; };
    Probe::applyStrokeWidth(*row, 0.02, false);
    EXPECT_FALSE(reported);
}

TEST_F(AnnotationToolRowTest, PreviewLineWidthReadFromPixels)
{
    // The line is the width times 1536, held between 1.5 and 18. 0.002 gives 3.072; 0.05 would
    // give 76.8 and is cut to 18; 0.0005 would give 0.768 and is raised to 1.5. That last case
    // also shows that the preview takes widths below the row's own minimum.
    const struct {
        double width, line;
    } cases[] {{0.002, 3.072}, {0.004, 6.144}, {0.05, 18}, {0.0005, 1.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        StrokeWidthPreviewView preview;
        // At 22 high even the thickest line of 18 leaves card above and below it, which the
        // brightness sample from the top row relies on.
        preview.resize(212, 22);
        preview.setStrokeWidth(c.width);
        EXPECT_DOUBLE_EQ(preview.lineWidth(), c.line);
        const QImage image = renderWidget(preview);
        // Darkness against the light card, summed down the middle column.
        const double card = image.pixelColor(preview.width() / 2, 0).valueF();
        // Each pixel adds its share of darkness: one as bright as the card adds 0, a black one
        // adds 1, an antialiased edge something between. The sum therefore approximates fractional
        // widths that a plain pixel count would miss.
        double measured = 0;
        for (int y = 0; y < image.height(); ++y)
            measured += (card - image.pixelColor(preview.width() / 2, y).valueF()) / card;
        EXPECT_NEAR(measured, c.line, 0.35);
    }
}

TEST_F(AnnotationToolRowTest, PaletteFramesMarksAndColourNames)
{
    auto row = makeRow(false);
    click(row->colorChip());
    QWidget *palette = Probe::colorPopover(*row);
    ASSERT_NE(palette, nullptr);
    // Three 28-pixel swatches with gaps and margins of 10 make 3 * 28 + 4 * 10 = 124 across; two
    // rows make 2 * 28 + 3 * 10 = 86 down.
    EXPECT_EQ(palette->size(), QSize(124, 86));
    const auto &swatches = Probe::swatches(*row);
    ASSERT_EQ(swatches.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // Bottom-up y = (rows - 1 - i / 3) * 38 + 10 in an 86-high view: from the top 86 - y - 28.
        const double bottomUpY = (2 - 1 - i / 3) * 38 + 10;
        // Swatch 0 has bottom-up y 48, so its top is 86 - 48 - 28 = 10. Swatch 3 starts the second
        // row with bottom-up y 10 and top 48.
        EXPECT_EQ(swatches[i]->geometry(), QRect(10 + 38 * (i % 3), int(86 - bottomUpY - 28), 28, 28));
        EXPECT_EQ(swatches[i]->box().fill, AnnotationToolRow::paletteColors()[size_t(i)]);
        // The selected swatch is marked by a border of 2 instead of 1. A new row starts with
        // palette entry 0 selected.
        EXPECT_EQ(swatches[i]->box().borderWidth, i == 0 ? 2 : 1) << i;
    }
    EXPECT_EQ(swatches[0]->box().border, InClassTokens::tealDeep());

    // An owner write moves the mark and the chip's swatch and reports nothing.
    std::vector<std::string> events;
    row->onColorChanged = [&](const QColor &c) { events.push_back(c.name().toStdString()); };
    // Written while the palette is open: the mark has to move from swatch 0 to swatch 3 on the
    // existing buttons, without reopening.
    row->setSelectedColor(AnnotationToolRow::paletteTealColor());
    EXPECT_EQ(swatches[3]->box().borderWidth, 2);
    EXPECT_EQ(swatches[0]->box().borderWidth, 1);
    EXPECT_EQ(row->colorChip()->swatchColor(), AnnotationToolRow::paletteTealColor());
    EXPECT_TRUE(events.empty());

    // The first six are the palette colours. The others show that colours outside it get one of
    // the same names: black is called 蓝, not 墨, and #ffd000 is called 橙. The last entry is red
    // built from HSV, so the result must not depend on how the QColor was specified.
    const struct {
        QColor color;
        const char *name;
    } names[] {
        {QColor(0x00, 0x91, 0xdb), "蓝"},    {QColor(0xf2, 0x99, 0x4a), "橙"}, {QColor(0xe0, 0x5b, 0x4a), "红"},
        {QColor(0x12, 0xa5, 0x94), "青"},    {InClassTokens::navy(), "墨"},    {QColor(Qt::white), "白"},
        {QColor(Qt::black), "蓝"},           {QColor(0xff, 0xd0, 0x00), "橙"}, {QColor(0xff, 0x00, 0x00), "红"},
        {QColor::fromHsvF(0.0, 1, 1), "红"},
    };
    for (const auto &n : names)
        EXPECT_EQ(AnnotationToolRow::colorName(n.color), QString::fromUtf8(n.name)) << n.color.name().toStdString();
}

TEST_F(AnnotationToolRowTest, MenusKeepTheirItemsAndTags)
{
    auto row = makeRow(true);
    QStringList shapes, more;
    // Set up before the click, because the click is what opens the menu. No title is given here,
    // so the items are recorded and nothing is chosen.
    pickFromNextMenu(QString(), &shapes);
    click(row->toolChips()[3]);
    // The number after each title is the tag that onShapeSelected takes. Valid tags end at 3, and
    // the action table below tries 4 to show that it is ignored.
    EXPECT_EQ(shapes, (QStringList {"直线 0", "箭头 1", "矩形 2", "椭圆 3"}));
    pickFromNextMenu(QString(), &more);
    click(row->moreChip());
    EXPECT_EQ(more, (QStringList {"重做", "选择", "-", "清空全部标注", "删除选中对象"}));
}

TEST_F(AnnotationToolRowTest, UserActionsAndOwnerWritesRaiseExactlyTheirCallbacks)
{
    using Events = std::vector<std::string>;
    const std::function<void(AnnotationToolRow &)> none;
    // Each entry names an action, the exact events it raises, the tool selected afterwards and the
    // lit chips. Owner writes differ: setSelectedTool reports through onToolChanged just as a
    // click does, while setSelectedColor and setOn stay silent. An owner that sets the tool from
    // inside its own handler has to expect that.
    const struct {
        const char *action;
        std::function<void(AnnotationToolRow &)> act;
        Events raised;
        std::optional<Tool> selected;
        std::vector<bool> lit; // tool chips lit afterwards, in slot order
    } cases[] {
        {"pointer chip",
         [](AnnotationToolRow &r) { click(r.toolChips()[0]); },
         {toolEvent(Tool::pointer)},
         Tool::pointer,
         {1, 0, 0, 0, 0, 0}},
        {"pen chip again",
         [](AnnotationToolRow &r) { click(r.toolChips()[1]); },
         {toolEvent(Tool::pen)},
         Tool::pen,
         {0, 1, 0, 0, 0, 0}},
        {"shape 矩形",
         [](AnnotationToolRow &r) {
             // Any of the four shapes lights the one shape chip in slot 3, so the exact shape has
             // to be read from selectedTool().
             pickFromNextMenu(QStringLiteral("矩形"));
             click(r.toolChips()[3]);
         },
         {toolEvent(Tool::rect)},
         Tool::rect,
         {0, 0, 0, 1, 0, 0}},
        {"shape menu dismissed",
         [](AnnotationToolRow &r) {
             // Closing the menu without a choice must leave the pen selected and its chip lit;
             // opening the menu is not itself a tool change.
             pickFromNextMenu(QString());
             click(r.toolChips()[3]);
         },
         {},
         Tool::pen,
         {0, 1, 0, 0, 0, 0}},
        {"shape tag 4", [](AnnotationToolRow &r) { Probe::onShapeSelected(r, 4); }, {}, Tool::pen, {0, 1, 0, 0, 0, 0}},
        {"more 选择",
         [](AnnotationToolRow &r) {
             // The select tool has no chip of its own, so choosing it here leaves the six tool
             // chips unlit.
             pickFromNextMenu(QStringLiteral("选择"));
             click(r.moreChip());
         },
         {toolEvent(Tool::select)},
         Tool::select,
         {0, 0, 0, 0, 0, 0}},
        {"more 重做",
         [](AnnotationToolRow &r) {
             pickFromNextMenu(QStringLiteral("重做"));
             click(r.moreChip());
         },
         {"redo"},
         Tool::pen,
         {}},
        {"more 清空全部标注",
         [](AnnotationToolRow &r) {
             pickFromNextMenu(QStringLiteral("清空全部标注"));
             click(r.moreChip());
         },
         {"clear"},
         Tool::pen,
         {}},
        {"more 删除选中对象",
         [](AnnotationToolRow &r) {
             pickFromNextMenu(QStringLiteral("删除选中对象"));
             click(r.moreChip());
         },
         {"delete"},
         Tool::pen,
         {}},
        {"undo chip", [](AnnotationToolRow &r) { click(r.undoChip()); }, {"undo"}, Tool::pen, {}},
        {"close chip", [](AnnotationToolRow &r) { click(r.closeChip()); }, {"close"}, Tool::pen, {}},
        {"swatch 红",
         [](AnnotationToolRow &r) {
             // The palette has to be open before its swatches can be clicked. Index 2 is the red
             // one; valid indexes end at 5, which is why tag 6 raises nothing in the next entry.
             click(r.colorChip());
             click(Probe::swatches(r)[2]);
         },
         {"color #e05b4a"},
         Tool::pen,
         {}},
        {"swatch tag 6", [](AnnotationToolRow &r) { Probe::onSwatchTapped(r, 6); }, {}, Tool::pen, {}},
        {"switch", [](AnnotationToolRow &r) { click(r.allowToggle()); }, {"allow on"}, Tool::pen, {}},
        {"owner tool",
         [](AnnotationToolRow &r) { r.setSelectedTool(Tool::ellipse); },
         {toolEvent(Tool::ellipse)},
         Tool::ellipse,
         {0, 0, 0, 1, 0, 0}},
        {"owner colour", [](AnnotationToolRow &r) { r.setSelectedColor(Qt::white); }, {}, Tool::pen, {}},
        {"owner switch", [](AnnotationToolRow &r) { r.allowToggle()->setOn(true); }, {}, Tool::pen, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        Events events;
        // A new row for each entry, so a tool or colour chosen by one action cannot affect the
        // next. Each starts with the pen selected.
        auto row = makeRow(true, &events);
        c.act(*row);
        // Comparing the whole list also catches a callback that fires twice or an unrelated one
        // that fires as well.
        EXPECT_EQ(events, c.raised);
        EXPECT_EQ(row->selectedTool(), c.selected);
        // An empty list means the entry makes no claim about lit chips, not that none are lit; six
        // zeros say that.
        if (!c.lit.empty()) {
            std::vector<bool> lit;
            for (AnnotationChipView *chip : row->toolChips())
                lit.push_back(chip->isSelected());
            EXPECT_EQ(lit, c.lit);
        }
    }
}

TEST_F(AnnotationToolRowTest, PopoverClosesOnItsChipAndOpensFreshAfterwards)
{
    for (const bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "width");
        auto row = makeRow(false);
        AnnotationChipView *chip = colour ? row->colorChip() : row->widthChip();
        // Reads the row's current pointer at each call, since the widget behind it changes over
        // the three clicks.
        const auto popover = [&] { return colour ? Probe::colorPopover(*row) : Probe::widthPopover(*row); };
        click(chip);
        // A QPointer turns null if the popover is deleted on closing. The checks below therefore
        // accept either a hidden or a deleted popover without touching freed memory.
        QPointer<QWidget> first = popover();
        ASSERT_TRUE(first && first->isVisible());
        EXPECT_TRUE(first->windowFlags().testFlag(Qt::Popup));
        EXPECT_LE(first->geometry().bottom(), chip->mapToGlobal(QPoint(0, 0)).y()); // above its chip
        // This click must act as a plain close. If the popover closed and the same click then
        // opened a new one, the check on popover() below would fail.
        click(chip);                                                                // closes it and opens nothing
        EXPECT_TRUE(!first || !first->isVisible());
        EXPECT_TRUE(!popover() || !popover()->isVisible());
        click(chip);
        ASSERT_TRUE(popover() && popover()->isVisible());
        // If the first popover was deleted, first.data() is null and differs from the live one; if
        // it was merely hidden, a different widget must have taken its place.
        EXPECT_NE(popover(), first.data());
    }
}

TEST_F(AnnotationToolRowTest, AReleasedRowIgnoresLateCallbacks)
{
    std::vector<std::string> events;
    auto row = makeRow(true, &events);
    click(row->widthChip());
    // Copies of the callbacks are taken while the row lives, because the members holding them go
    // away with it. The slider's callback needs the popover opened above.
    const std::function<void()> lateClick = row->toolChips()[0]->onClick;
    const std::function<void(bool)> lateToggle = row->allowToggle()->onToggle;
    const std::function<void(double)> lateSlide = Probe::slider(*row)->onPositionChanged;
    row.reset();
    lateClick();
    lateToggle(true);
    // Position 1 stands for the maximum width, 0.05. Were it still applied, the shared width would
    // no longer be the 0.01 that setup stored.
    lateSlide(1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(AnnotationToolRow::lastStrokeWidth(), 0.01);
}

// For a reviewer: host and participant rows in both modes, then each popover open beside its chip.
TEST_F(AnnotationToolRowTest, WritesASheetOfRowsAndPopovers)
{
    QWidget board;
    board.setFixedSize(1200, 560);
    QPalette palette = board.palette();
    palette.setColor(QPalette::Window, InClassTokens::shell());
    board.setPalette(palette);
    board.setAutoFillBackground(true);
    int y = 24;
    for (const bool compact : {false, true}) {
        for (const bool host : {true, false}) {
            // The board is the parent and deletes the rows, so the plain new has no matching
            // delete.
            auto *row =
                new AnnotationToolRow(host, Tool::pen, TraySize::regular, {}, {}, {}, {}, annotationRow, &board);
            row->setCompact(compact);
            row->setGeometry(QRect(QPoint(40, y), row->sizeHint()));
            // With heights of 56 and 42 the rows start at y 24, 116, 208 and 286, which leaves y
            // at 364 for the popovers below them.
            y += row->height() + 36;
        }
    }
    board.show();
    QImage sheet = renderWidget(board);
    QPainter painter(&sheet);
    // Popovers are windows of their own and do not appear in the board's picture. A separate live
    // row opens them, and each is rendered and painted onto the sheet by hand.
    auto row = makeRow(true);
    int x = 40;
    for (AnnotationChipView *chip : {row->colorChip(), row->widthChip()}) {
        click(chip);
        QWidget *popover = chip == row->colorChip() ? Probe::colorPopover(*row) : Probe::widthPopover(*row);
        ASSERT_NE(popover, nullptr);
        painter.drawImage(QPoint(x, y), renderWidget(*popover));
        // Centres the chip under its popover with a gap of 6, repeating on the sheet the popover's
        // place above its chip.
        painter.drawImage(QPoint(x + (popover->width() - chip->width()) / 2, y + popover->height() + 6),
                          renderWidget(*chip));
        x += popover->width() + 60;
        popover->close();
    }
    // Painting has to be finished before the image is read and saved below.
    painter.end();
    // The capsules show: their paper over the board.
    EXPECT_GT(countPixels(sheet, over(InClassTokens::paper(), InClassTokens::shell()), 3, QRect(0, 0, 1200, 300)),
              10000);
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/AnnotationToolRowSheet.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

} // namespace
