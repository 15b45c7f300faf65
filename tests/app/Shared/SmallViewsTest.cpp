/*
 * Checks four small widgets and a status sink by their geometry, size hints, painted pixels and
 * log output. The bracket tests first compare the path's points for a small and a large rectangle,
 * then render the view and probe single pixels. The size tests compare a widget with its plain Qt
 * counterpart, so they do not depend on the font. The sink test reads the end of the shared debug
 * log, so nothing else may write there between the call and the read.
 */
#include "app/Shared/CornerBracketsView.h"
#include "app/Shared/InClassStatusSink.h"
#include "app/Shared/PanelTabButton.h"
#include "app/Shared/WrappingTextField.h"
#include "platform/base/DebugLog.h"
#include "tests/app/PixelProbe.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// Flattens a path to the coordinates of its elements in drawing order; whether an element moves or
// draws is dropped.
std::vector<QPointF> pointsOf(const QPainterPath &path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return points;
}

// The inset is 8 on each side, and an arm is at most half the shorter inner side: 14 / 2 = 7. Each
// corner gives three points, arm end, corner, arm end, so the left arms meet at y = 15.
TEST(CornerBracketsViewTest, ArmsShortenInSmallViews)
{
    // 40 x 30 leaves 24 x 14 inside the inset: arms of 7.
    EXPECT_EQ(pointsOf(CornerBracketsView::bracketsPath(QRectF(0, 0, 40, 30))), (std::vector<QPointF> {{8, 15},
                                                                                                       {8, 8},
                                                                                                       {15, 8},
                                                                                                       {25, 8},
                                                                                                       {32, 8},
                                                                                                       {32, 15},
                                                                                                       {8, 15},
                                                                                                       {8, 22},
                                                                                                       {15, 22},
                                                                                                       {25, 22},
                                                                                                       {32, 22},
                                                                                                       {32, 15}}));
    const QRectF big = CornerBracketsView::bracketsPath(QRectF(0, 0, 400, 300)).boundingRect();
    EXPECT_EQ(big, QRectF(8, 8, 384, 284));
    // With room to spare the arm has its full length of 26, so the first point lies at y = 34.
    EXPECT_EQ(pointsOf(CornerBracketsView::bracketsPath(QRectF(0, 0, 400, 300)))[0], QPointF(8, 8 + 26));
}

TEST(CornerBracketsViewTest, PaintsRedCornersAndNothingInside)
{
    CornerBracketsView view;
    view.resize(200, 120);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Drawing the children without the window background keeps the unpainted pixels transparent.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The left arm runs from y = 8 to 34, so this pixel lies on it. The next one is at the lower
    // right corner, where the match may be looser.
    EXPECT_TRUE(closeTo(image.pixelColor(8, 20), QColor::fromRgbF(0.98f, 0.25f, 0.21f), 2));
    EXPECT_TRUE(closeTo(image.pixelColor(191, 111), QColor::fromRgbF(0.98f, 0.25f, 0.21f), 40));
    EXPECT_EQ(image.pixelColor(100, 60).alpha(), 0);
    // On the top edge between the arms, which end at x = 34 and x = 166.
    EXPECT_EQ(image.pixelColor(100, 8).alpha(), 0);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(WrappingTextFieldTest, WrapsToItsPreferredWidth)
{
    WrappingTextField field;
    field.setText(QStringLiteral("屏幕录制权限已开启,重新打开应用后即可继续共享屏幕。请稍候片刻"));
    // Calls the base class version directly, to show that the field changes nothing until a
    // preferred width is set.
    const QSize natural = field.QLabel::sizeHint();
    EXPECT_EQ(field.sizeHint(), natural);
    field.setPreferredMaxLayoutWidth(120);
    const QSize wrapped = field.sizeHint();
    EXPECT_LE(wrapped.width(), 120);
    // More than two line heights, so the text really was broken into several lines.
    EXPECT_GT(wrapped.height(), 2 * field.fontMetrics().height());
    EXPECT_TRUE(field.wordWrap());
}

TEST(PanelTabButtonTest, AddsRoomAroundItsTitle)
{
    PanelTabButton tab(QStringLiteral("成员"));
    QPushButton plain(QStringLiteral("成员"));
    EXPECT_EQ(tab.sizeHint().width(), plain.sizeHint().width() + 28);
    EXPECT_GE(tab.sizeHint().height(), 30);
}

TEST(InClassStatusSinkTest, LogsStatusTextsButNotEmptyOnes)
{
    const QString log = *qv::debugLogPath();
    // A new QFile each time asks the disk for the current size.
    const auto size = [&] { return QFile(log).size(); };
    InClassStatusSink sink;
    sink.setStringValue(QStringLiteral("正在连接"));
    EXPECT_EQ(sink.stringValue(), QStringLiteral("正在连接"));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).endsWith(QStringLiteral("classroom-status: 正在连接\n")));
    const qint64 before = size();
    // An empty text still replaces the stored value, but the log must not grow.
    sink.setStringValue(QString());
    EXPECT_EQ(size(), before);
    EXPECT_EQ(sink.stringValue(), QString());
}

} // namespace
