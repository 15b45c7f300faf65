/*
 * Feeds one avatar tile a table of names, roles and flags and compares the texts it derives, then
 * paints the tile and measures where the initials land. The first test reuses a single tile for
 * all rows, so each update must replace everything the previous one set. The second reads pixels
 * back from a rendered image and needs no stored reference picture.
 */
#include "app/SocketMeeting/MeetingAvatarTile.h"

#include <QImage>
#include <gtest/gtest.h>

TEST(MeetingAvatarTileTest, TextsForEachRoleAndState)
{
    struct Case {
        QString name, role;
        bool muted, isSelf, cameraOn;
        QString display, initials, state, roleText;
    };
    // An empty name becomes the participant label, which then supplies the initial, while a name
    // of two spaces is shown unchanged and gets "?". The unknown role "teacher" reads as
    // participant. The third row has its camera on but is not the user's own tile, so its state
    // text leaves the camera out.
    const Case cases[] = {
        {QStringLiteral("lin"), QStringLiteral("host"), true, false, false, QStringLiteral("lin"), QStringLiteral("L"),
         QStringLiteral("已闭麦"), QStringLiteral("主持人")},
        {QStringLiteral("王五"), QStringLiteral("guest"), false, true, true, QStringLiteral("王五(我)"),
         QStringLiteral("王"), QStringLiteral("麦克风开 · 摄像头已开"), QStringLiteral("访客")},
        {QString(), QStringLiteral("participant"), false, false, true, QStringLiteral("参会人"), QStringLiteral("参"),
         QStringLiteral("麦克风开"), QStringLiteral("参会人")},
        {QStringLiteral("  "), QStringLiteral("teacher"), true, false, false, QStringLiteral("  "), QStringLiteral("?"),
         QStringLiteral("已闭麦"), QStringLiteral("参会人")},
    };
    MeetingAvatarTile tile;
    for (const auto &c : cases) {
        tile.update(c.name, c.role, c.muted, c.isSelf, c.cameraOn);
        EXPECT_EQ(tile.displayName(), c.display);
        EXPECT_EQ(tile.initials(), c.initials);
        EXPECT_EQ(tile.stateText(), c.state);
        EXPECT_EQ(tile.roleText(), c.roleText);
        EXPECT_EQ(tile.toolTip(), c.display + QStringLiteral(" · ") + c.state + QStringLiteral(" · ") + c.roleText);
    }
    EXPECT_EQ(MeetingAvatarTile::avatarColor(QString()), QColor::fromRgbF(0.18f, 0.43f, 0.71f));
    // "a" hashes to 97, index 1; "ab" to 97 * 31 + 98 = 3105, index 3.
    EXPECT_EQ(MeetingAvatarTile::avatarColor(QStringLiteral("a")), QColor::fromRgbF(0.29f, 0.37f, 0.66f));
    EXPECT_EQ(MeetingAvatarTile::avatarColor(QStringLiteral("ab")), QColor::fromRgbF(0.54f, 0.42f, 0.25f));
}

TEST(MeetingAvatarTileTest, TheInitialsInkSitsOnTheCircleCentre)
{
    MeetingAvatarTile tile;
    tile.resize(200, 170);
    // A descender, a tail and a square ideograph put their ink at different heights within the
    // line, so centring the font's line box would not be enough.
    for (const QString name : {QStringLiteral("g"), QStringLiteral("Q"), QStringLiteral("李")}) {
        tile.update(name, QString(), true, false, false);
        QImage image(tile.size(), QImage::Format_ARGB32);
        tile.render(&image);
        const QRect circle = tile.circleRect().toRect();
        // The bounds start inverted, so the first bright pixel sets all four. If none is found,
        // top stays below bottom and the assertion after the scan stops the test.
        int top = circle.bottom(), bottom = circle.top(), left = circle.right(), right = circle.left();
        for (int y = circle.top(); y <= circle.bottom(); ++y)
            for (int x = circle.left(); x <= circle.right(); ++x)
                if (qGray(image.pixel(x, y)) > 200) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LT(top, bottom) << name.toStdString();
        // A pixel covers one whole unit, hence the 1: ink in columns 90 to 109 spans 90 to 110,
        // and (90 + 109 + 1) / 2 gives 100.
        const QPointF inkCentre((left + right + 1) / 2.0, (top + bottom + 1) / 2.0);
        EXPECT_NEAR(inkCentre.x(), tile.circleRect().center().x(), 1.5) << name.toStdString();
        EXPECT_NEAR(inkCentre.y(), tile.circleRect().center().y(), 1.5) << name.toStdString();
    }
}
