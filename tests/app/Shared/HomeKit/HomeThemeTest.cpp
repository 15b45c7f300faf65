/*
 * Pins the home page's colours and fonts to exact values and checks that the card tokens refer to
 * the theme's own colour objects. Colours are compared by value against literal numbers, and by
 * address where it matters which object a token is. The remaining tests build small widget trees
 * to check that the root view calls its layout callback and that a click on a passthrough label
 * lands on the button beneath. The tests share no widgets.
 */
#include "app/Shared/HomeKit/HomeTheme.h"

#include "app/Home/HomeRootView.h"
#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/HomeKit/HomePassthroughImageView.h"
#include "app/Shared/HomeKit/HomePassthroughLabel.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Refers to the theme's colour instead of copying it. The expected value has no alpha byte; alpha
// is checked apart.
struct Token {
    const char *name;
    const QColor &color;
    QRgb rgb;
};

TEST(HomeThemeTest, EveryColourHasItsValue)
{
    const Token tokens[] = {
        {"ink", HomeTheme::ink, 0x0F2638},
        {"navy", HomeTheme::navy, 0x16324A},
        {"body", HomeTheme::body, 0x5B6F83},
        {"muted", HomeTheme::muted, 0x66788A},
        {"iconWeak", HomeTheme::iconWeak, 0x7C8EA0},
        {"teal", HomeTheme::teal, 0x0091DB},
        {"tealDeep", HomeTheme::tealDeep, 0x004B98},
        {"soft", HomeTheme::soft, 0xF4F7F8},
        {"segTrack", HomeTheme::segTrack, 0xF2F5F6},
        {"segIdle", HomeTheme::segIdle, 0x5E7183},
        {"errorRed", HomeTheme::errorRed, 0xC0392B},
        {"brand", HomeTheme::brand, 0x0091DB},
        {"brandPress", HomeTheme::brandPress, 0x0068AC},
        {"brandDeep", HomeTheme::brandDeep, 0x004B98},
        {"brandSoft2", HomeTheme::brandSoft2, 0xEAF5FD},
        {"brandTint2", HomeTheme::brandTint2, 0xF3F9FE},
        {"brandLine", HomeTheme::brandLine, 0xBFE1F6},
        {"successGreen", HomeTheme::successGreen, 0x12A594},
        {"successDeepGreen", HomeTheme::successDeepGreen, 0x0A7B70},
        {"successSoftGreen", HomeTheme::successSoftGreen, 0xEFF9F6},
        {"dangerRed", HomeTheme::dangerRed, 0xDE5A4B},
        {"dangerSoftRed", HomeTheme::dangerSoftRed, 0xFDECE9},
        {"warningOrange", HomeTheme::warningOrange, 0xF2994A},
        {"mutedSoft", HomeTheme::mutedSoft, 0x8494A3},
        {"faint", HomeTheme::faint, 0xA7B4BE},
        {"lineStrong", HomeTheme::lineStrong, 0xE7EEF1},
        {"hairline", HomeTheme::hairline, 0xF0F4F6},
        {"shell", HomeTheme::shell, 0xF4F9FD},
        {"surface2", HomeTheme::surface2, 0xFBFDFF},
    };
    // Counts the rows of this table only, so a colour added to the theme has to be added here by
    // hand, with this number.
    EXPECT_EQ(std::size(tokens), 29u);
    for (const Token &token : tokens) {
        // rgb() puts 0xFF in the top byte, so ink reads 0xFF0F2638; the mask leaves 0x0F2638 to
        // compare.
        EXPECT_EQ(token.color.rgb() & 0xFFFFFF, token.rgb) << token.name;
        EXPECT_EQ(token.color.alpha(), 255) << token.name;
        EXPECT_EQ(token.color.spec(), QColor::Rgb) << token.name;
    }
}

// Compares addresses: a font accessor must return the same object on a second call, while teal and
// brand, both 0x0091DB, must remain two objects.
TEST(HomeThemeTest, TokensAreOneObjectEachAndEqualValuesStayApart)
{
    EXPECT_EQ(&HomeTheme::pageTitleFont(), &HomeTheme::pageTitleFont());
    EXPECT_EQ(HomeTheme::teal, HomeTheme::brand);
    EXPECT_NE(&HomeTheme::teal, &HomeTheme::brand);
    EXPECT_EQ(HomeTheme::tealDeep, HomeTheme::brandDeep);
    EXPECT_NE(&HomeTheme::tealDeep, &HomeTheme::brandDeep);
    EXPECT_EQ(&HomeCardTokens::titleFont(), &HomeCardTokens::titleFont());
}

TEST(HomeThemeTest, CardColoursAreTheThemeObjects)
{
    EXPECT_EQ(HomeCardTokens::cardFill, QColor(Qt::white));
    // Holds pointers because a value comparison could not tell brandDeep from tealDeep, both
    // 0x004B98. Replacing an alias with an equal copy fails here too.
    const std::pair<const QColor *, const QColor *> aliases[] = {
        {&HomeCardTokens::cardHoverFill, &HomeTheme::brandTint2},
        {&HomeCardTokens::cardPressFill, &HomeTheme::brandSoft2},
        {&HomeCardTokens::cardBorder, &HomeTheme::lineStrong},
        {&HomeCardTokens::titleColor, &HomeTheme::navy},
        {&HomeCardTokens::metaTextColor, &HomeTheme::mutedSoft},
        {&HomeCardTokens::metaMutedColor, &HomeTheme::faint},
        {&HomeCardTokens::timeBlockFill, &HomeTheme::brandSoft2},
        {&HomeCardTokens::timeBlockText, &HomeTheme::brandDeep},
        {&HomeCardTokens::primaryBG, &HomeTheme::brandSoft2},
        {&HomeCardTokens::primaryText, &HomeTheme::brandDeep},
        {&HomeCardTokens::ghostBG, &HomeTheme::surface2},
        {&HomeCardTokens::ghostText, &HomeTheme::body},
        {&HomeCardTokens::ghostBorder, &HomeTheme::lineStrong},
        {&HomeCardTokens::dangerBG, &HomeTheme::dangerSoftRed},
        {&HomeCardTokens::dangerText, &HomeTheme::dangerRed},
        {&HomeCardTokens::chipNormalBG, &HomeTheme::brandSoft2},
        {&HomeCardTokens::chipNormalText, &HomeTheme::brandDeep},
        {&HomeCardTokens::chipLiveBG, &HomeTheme::successSoftGreen},
        {&HomeCardTokens::chipLiveText, &HomeTheme::successDeepGreen},
        {&HomeCardTokens::chipDoneBG, &HomeTheme::surface2},
        {&HomeCardTokens::chipDoneText, &HomeTheme::mutedSoft},
        {&HomeCardTokens::chipDoneBorder, &HomeTheme::lineStrong},
    };
    for (const auto &[card, theme] : aliases)
        EXPECT_EQ(card, theme);
}

TEST(HomeThemeTest, FontsHaveTheirSizesAndWeights)
{
    struct Case {
        const QFont &font;
        double pixels;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {HomeTheme::pageTitleFont(), 28, QFont::DemiBold},  {HomeCardTokens::actionFont(), 12, QFont::DemiBold},
        {HomeCardTokens::titleFont(), 15, QFont::DemiBold}, {HomeCardTokens::metaFont(), 12.5, QFont::Normal},
        {HomeCardTokens::chipFont(), 11, QFont::DemiBold},  {HomeCardTokens::timeFont(), 15, QFont::Bold},
        {HomeCardTokens::dayFont(), 10.5, QFont::Medium},
    };
    for (const Case &c : cases) {
        // The table gives pixels and the fonts hold points: at 96 dots per inch a pixel is 72 / 96
        // = 0.75 point, so 12.5 pixels become 9.375.
        EXPECT_DOUBLE_EQ(c.font.pointSizeF(), c.pixels * 0.75);
        EXPECT_EQ(c.font.weight(), c.weight);
    }
}

TEST(HomeRootViewTest, CallsOnLayoutAfterItsOwnLayout)
{
    HomeRootView root;
    root.resize(300, 200);
    root.show(); // without onLayout: a plain view
    int calls = 0;
    root.onLayout = [&] { ++calls; };
    root.resize(1120, 720);
    // A resize may lead to more than one layout pass, so only a lower limit is checked. The layout
    // request below must add exactly one call, hence the count taken before it.
    EXPECT_GE(calls, 1);
    const int before = calls;
    QEvent request(QEvent::LayoutRequest);
    QApplication::sendEvent(&root, &request);
    EXPECT_EQ(calls, before + 1);
}

TEST(HomePassthroughTest, AClickOnTheLabelOrImageReachesTheViewBeneath)
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new QPushButton(&window);
    button->setGeometry(0, 0, 200, 100);
    auto *label = new HomePassthroughLabel(QStringLiteral("标题"), button);
    label->setGeometry(10, 10, 80, 20);
    auto *image = new HomePassthroughImageView(button);
    image->setGeometry(100, 10, 20, 20);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    // (20, 15) falls on the label, which spans 10 to 90 across, and (105, 15) on the image, yet
    // childAt must name the button.
    EXPECT_EQ(window.childAt(20, 15), button);
    EXPECT_EQ(window.childAt(105, 15), button);
    // The click goes to the native window, so Qt picks the receiving widget; sending it to the
    // button would skip that choice. windowHandle() is null until show() has created the window.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(clicks, 1);
}

} // namespace
