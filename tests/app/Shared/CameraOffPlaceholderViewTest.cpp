// The camera-off placeholder and the stage backdrops.
#include "app/Shared/CameraOffPlaceholderView.h"

#include "app/Shared/PassThroughViews.h"
#include "app/Shared/StageGradientView.h"
#include "app/Shared/Style/StylePainting.h"
#include "tests/app/PixelProbe.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

TEST(CameraOffPlaceholderViewTest, ColourAndInitialFollowTheName)
{
    // A color of -1 leaves the index unpinned, though the disc's fill is still checked against it.
    // " Bob" and "Bob" share an initial but not a colour, so the colour depends on the untrimmed
    // name. The escaped name starts with two four-byte UTF-8 sequences that must stay together as
    // one initial. alice gives a capital A, while é stays lower case.
    const struct {
        const char *name;
        int color;
        const char *initial;
        bool glyph;
    } cases[] {
        {"", 5, "", true},
        {"   ", 0, "", true},
        {"alice", 0, "A", false},
        {"Bob", 5, "B", false},
        {" Bob", 1, "B", false},
        {"张三", 1, "张", false},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD x", -1, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", false},
        {"élan", -1, "é", false},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        if (c.color >= 0)
            EXPECT_EQ(CameraOffPlaceholderView::colorIndex(name), c.color);
        EXPECT_EQ(CameraOffPlaceholderView::initial(name), QString::fromUtf8(c.initial));
        CameraOffPlaceholderView view(name, QStringLiteral("已关闭摄像头"), true);
        // An empty name is shown as a single space; a name made of spaces is shown as it is.
        EXPECT_EQ(view.nameLabel()->text(), name.isEmpty() ? QStringLiteral(" ") : name);
        EXPECT_EQ(view.avatarCircle()->box().fill,
                  cameraOffPlaceholder.avatarPalette[size_t(CameraOffPlaceholderView::colorIndex(name))]);
        // isVisibleTo() asks whether the child would show if the view did. The view is not shown
        // here, so isVisible() would be false for both. Exactly one of glyph and letter is on.
        EXPECT_EQ(view.avatarIcon()->isVisibleTo(&view), c.glyph);
        EXPECT_EQ(view.avatarLabel()->isVisibleTo(&view), !c.glyph);
        EXPECT_EQ(view.avatarIcon()->image().has_value(), c.glyph);
    }
}

TEST(CameraOffPlaceholderViewTest, DiscFollowsTheShorterSideWithADeadBand)
{
    // The diameter is 0.34 of the shorter side, held between 44 and 88: 60 gives 20.4 and becomes
    // 44, 300 gives 102 and becomes 88, 200 gives 68 and 150 gives 51. The font size is a whole
    // number, about 0.42 of the disc.
    const struct {
        QSize size;
        double diameter, font;
    } cases[] {{{100, 60}, 44, 18}, {{400, 300}, 88, 37}, {{200, 200}, 68, 29}, {{250, 150}, 51, 21}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.diameter);
        EXPECT_DOUBLE_EQ(CameraOffPlaceholderView::diameterFor(c.size), c.diameter);
        CameraOffPlaceholderView view(QStringLiteral("alice"), QString(), false);
        view.resize(c.size);
        view.show();
        EXPECT_DOUBLE_EQ(view.avatarDiameter(), c.diameter);
        EXPECT_EQ(view.avatarCircle()->size(), QSize(int(std::lround(c.diameter)), int(std::lround(c.diameter))));
        EXPECT_EQ(view.avatarLabel()->font(), inClassSystemFont(c.font));
    }
    CameraOffPlaceholderView view(QStringLiteral("alice"), QString(), false);
    view.resize(200, 200);
    view.show();
    view.resize(201, 201); // 68.34: within half a point
    EXPECT_DOUBLE_EQ(view.avatarDiameter(), 68);
    // The change is measured from the diameter in use, 68, not from the 68.34 that was skipped.
    // Compared with 68.34 the step would be just 0.34 and small resizes could drift unnoticed;
    // 0.68 from 68 exceeds the dead band.
    view.resize(202, 202); // 68.68
    EXPECT_DOUBLE_EQ(view.avatarDiameter(), 202 * 0.34);
}

TEST(CameraOffPlaceholderViewTest, UpdateChangesWhatDiffersAndHidesAnEmptySecondLine)
{
    CameraOffPlaceholderView view(QString(), QStringLiteral("未进入教室"), false);
    view.resize(300, 200);
    view.show();
    EXPECT_FALSE(view.hintIcon()->isVisible());
    EXPECT_FALSE(view.subLabel()->isVisible());
    // Going from an empty name to 张三 must also swap in the new initial, and a non-empty third text
    // brings the second line into view.
    view.update(QStringLiteral("张三"), QStringLiteral("等待对方重新加入…"), QStringLiteral("网络较差"));
    EXPECT_EQ(view.avatarLabel()->text(), QStringLiteral("张"));
    EXPECT_EQ(view.hintLabel()->text(), QStringLiteral("等待对方重新加入…"));
    EXPECT_TRUE(view.subLabel()->isVisible());
    view.update(QStringLiteral("张三"), QStringLiteral("等待对方重新加入…"), QString());
    EXPECT_FALSE(view.subLabel()->isVisible());
    // Leaving out the third argument keeps the second line hidden, the same result as passing an
    // empty one.
    view.update(QStringLiteral("张三"), QStringLiteral("x"));
    EXPECT_FALSE(view.subLabel()->isVisible());
    // The hint row, glyph and text, is centred.
    CameraOffPlaceholderView withGlyph(QString(), QStringLiteral("已关闭摄像头"), true);
    withGlyph.resize(300, 200);
    withGlyph.show();
    EXPECT_TRUE(withGlyph.hintIcon()->isVisible());
    const int left = withGlyph.hintIcon()->geometry().left();
    // Uses the text's own width, because the label may be laid out wider than its text and its
    // right edge would then shift the measured centre. 150 is half of the view's 300.
    const int right = withGlyph.hintLabel()->geometry().left() + withGlyph.hintLabel()->sizeHint().width();
    EXPECT_NEAR((left + right) / 2.0, 150, 2);
}

TEST(StageBackdropTest, GradientsAndAClickThroughScrim)
{
    StageGradientView stage;
    stage.resize(100, 200);
    const QImage image = renderWidget(stage);
    EXPECT_TRUE(closeTo(image.pixelColor(50, 0), InClassTokens::stageTop(), 2));
    EXPECT_TRUE(closeTo(image.pixelColor(50, 199), InClassTokens::stageBottom(), 2));

    QWidget window;
    window.resize(200, 200);
    auto *beneath = new QPushButton(QStringLiteral("beneath"), &window);
    beneath->setGeometry(0, 100, 200, 100);
    int clicks = 0;
    QObject::connect(beneath, &QPushButton::clicked, [&] { ++clicks; });
    // Created after the button, so it lies on top of it and would take the click if it did not let
    // mouse input through.
    auto *scrim = new DockScrimView(&window);
    scrim->setGeometry(0, 0, 200, 200);
    window.show();
    EXPECT_EQ(window.childAt(100, 150), beneath);
    // Sent to the window, not to the button, so that Qt's own hit testing picks the receiver. A
    // click sent straight to the button would succeed even under a blocking scrim.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_EQ(clicks, 1);
    const QImage shade = renderWidget(*scrim);
    EXPECT_LE(shade.pixelColor(100, 0).alpha(), 2); // clear at the top
    EXPECT_NEAR(shade.pixelColor(100, 199).alphaF(), 0.92, 0.02);
}

// For a reviewer: placeholders for "", "alice" and "张三", and the scrim over a stage gradient.
TEST(StageBackdropTest, WritesASheet)
{
    QWidget board;
    board.setFixedSize(980, 260);
    int x = 10;
    for (const char *name : {"", "alice", "张三"}) {
        auto *view = new CameraOffPlaceholderView(QString::fromUtf8(name), QStringLiteral("已关闭摄像头"), true,
                                                  cameraOffPlaceholder, &board);
        view->setGeometry(x, 10, 230, 240);
        x += 240;
    }
    // Three placeholders at a pitch of 240 leave x at 730, so the stage ends at 970 on the
    // 980-wide board.
    auto *stage = new StageGradientView(stageGradient, &board);
    stage->setGeometry(x, 10, 240, 240);
    auto *scrim = new DockScrimView(stage);
    // Coordinates are those of the stage, its parent: 140 + 100 reaches the stage's lower edge at
    // 240.
    scrim->setGeometry(0, 140, 240, 100);
    board.show();
    QCoreApplication::sendPostedEvents(); // the layouts that follow the discs' first sizing
    // The directory macro is a string literal joined to the file name at compile time. It has to
    // exist beforehand, since saving an image does not create directories.
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/CameraOffPlaceholderSheet.png");
    ASSERT_TRUE(renderWidget(board).save(path)) << path.toStdString();
}

} // namespace
