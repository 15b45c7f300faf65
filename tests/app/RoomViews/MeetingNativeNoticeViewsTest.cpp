/*
 * Checks the measures of two small notices, a network banner and a toast, by comparing their sizes
 * with font metrics taken at run time, so the sums hold for whatever font is in use. The banner
 * cuts its detail text when it is too narrow; the toast wraps its message instead and stops at two
 * lines.
 */
#include "app/RoomViews/MeetingNativeNetworkBannerView.h"
#include "app/RoomViews/MeetingNativeToastView.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

TEST(MeetingNativeNetworkBannerViewTest, SizedByItsTextsAndTruncatedWhenNarrower)
{
    MeetingNativeNetworkBannerView banner;
    EXPECT_EQ(banner.iconLabel().text(), "⚠");
    EXPECT_EQ(banner.titleLabel().text(), "网络不佳");
    const QString detail = QStringLiteral("音视频可能卡顿，请检查 Wi-Fi 或切换到移动网络");
    EXPECT_EQ(banner.detailLabel().text(), detail);
    const QSize natural = banner.sizeHint();
    const int detailWidth = banner.detailLabel().fontMetrics().horizontalAdvance(detail);
    // The title is shorter than the detail, so the detail alone sets the width. The 12 is the
    // padding at either end and the 8 the space behind the icon.
    EXPECT_EQ(natural.width(), 12 + banner.iconLabel().sizeHint().width() + 8 + detailWidth + 12);
    EXPECT_EQ(natural.height(),
              8 + banner.titleLabel().sizeHint().height() + 1 + banner.detailLabel().sizeHint().height() + 8);
    EXPECT_EQ(banner.size(), natural);
    EXPECT_EQ(banner.detailLabel().geometry().left(), banner.titleLabel().geometry().left());

    // Half the natural width forces a cut. The label's own text then holds the shortened line, so
    // the banner has to keep the full text elsewhere to bring it back below.
    banner.resize(natural.width() / 2, natural.height());
    banner.show();
    EXPECT_TRUE(banner.detailLabel().text().endsWith(QChar(0x2026))) << banner.detailLabel().text().toStdString();
    EXPECT_LE(banner.detailLabel().geometry().right(), banner.width() - 12);
    banner.resize(natural);
    EXPECT_EQ(banner.detailLabel().text(), detail) << "wide enough again: the whole line";
}

TEST(MeetingNativeToastViewTest, TwoLinesAtMostWrappedByWords)
{
    MeetingNativeToastView toast;
    const int line = toast.label().fontMetrics().lineSpacing();
    const struct {
        QString text;
        int width; // 0: the toast's own width
        int lines;
    } cases[] = {
        {QStringLiteral("已开启静音"), 0, 1},
        {QStringLiteral("one two three four five six seven eight nine ten"), 200, 2},
        {QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
                        "sixteen seventeen eighteen nineteen twenty"),
         200, 2}, // three lines and more are cut to two
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        toast.label().setText(c.text);
        const int width = c.width ? c.width : toast.sizeHint().width();
        EXPECT_EQ(toast.lineCount(width), c.lines);
        // The 18 is 9 above and 9 below the label, as the 28 further down is 14 on either side.
        EXPECT_EQ(toast.heightForWidth(width), c.lines * line + 18);
        toast.resize(width, toast.heightForWidth(width));
        toast.show();
        EXPECT_EQ(toast.label().geometry(), QRect(14, 9, width - 28, c.lines * line));
        EXPECT_TRUE(toast.label().wordWrap());
    }
    toast.label().setText(QStringLiteral("短"));
    EXPECT_LT(toast.sizeHint().width(), 100) << "a short message makes a small pill";
}

} // namespace
