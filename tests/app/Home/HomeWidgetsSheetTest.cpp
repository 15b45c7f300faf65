// Every home widget in each of its states, drawn on one sheet next to the test binary
// (HomeWidgetsSheet.png) for a reviewer to look at.
#include "app/Account/HomeCircleIconButton.h"
#include "app/Home/HomeAvatarButton.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeRailView.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeSideColumnView.h"
#include "app/Home/HomeTileGridView.h"
#include "app/Home/HomeToastView.h"
#include "app/Home/MeetingListRowView.h"
#include "app/Shared/Cards/HomeCardActionButton.h"
#include "app/Shared/Cards/HomeCardMetaLayout.h"
#include "app/Shared/Cards/HomeCardRowView.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/app/Home/HomeTestSupport.h"

#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// Places widgets on the sheet left to right, in rows, each under a caption.
class Sheet {
public:
    explicit Sheet(QSize size)
        : image_(size, QImage::Format_ARGB32_Premultiplied)
    {
        // Widgets are drawn without a window background of their own, so this colour shows through
        // wherever they leave pixels unpainted.
        image_.fill(HomeTheme::shell);
    }

    // The widget must already have its final size and state, since it is painted at once and not
    // kept. That lets callers pass locals that die at the end of a loop pass.
    void put(QWidget &widget, const QString &caption)
    {
        // Many of the widgets are never shown, and showing is what would otherwise apply style and
        // font before the first painting.
        widget.ensurePolished();
        const QFont font = HomeTheme::systemFont(11);
        // A slot is at least as wide as its caption, so captions of small widgets do not run into
        // each other.
        const int width = std::max(widget.width(), QFontMetrics(font).horizontalAdvance(caption));
        // Two 700 wide cards fit on a 1500 wide sheet: the second starts at 732 and 732 + 700 + 16
        // = 1448. The third would start at 1448, so it wraps.
        if (x_ + width + gap > image_.width())
            newRow();
        QPainter painter(&image_);
        painter.setPen(HomeTheme::body);
        painter.setFont(font);
        painter.drawText(QPointF(x_, y_ + 12), caption);
        // An image takes one active painter at a time, and render() opens its own on the same
        // image.
        painter.end();
        widget.render(&image_, QPoint(x_, y_ + captionHeight), QRegion(), QWidget::DrawChildren);
        x_ += width + gap;
        // The tallest widget of the row decides where the next row starts.
        rowHeight_ = std::max(rowHeight_, widget.height() + captionHeight);
    }
    void newRow()
    {
        x_ = gap;
        y_ += rowHeight_ + gap;
        rowHeight_ = 0;
    }
    bool save(const QString &path) const { return image_.save(path); }
    // Includes the row still being filled, so no closing newRow() is needed before asking.
    int usedHeight() const { return y_ + rowHeight_; }

private:
    static constexpr int gap = 16;
    static constexpr int captionHeight = 18;
    QImage image_;
    int x_ = gap;
    int y_ = gap;
    int rowHeight_ = 0;
};

TEST(HomeWidgetsSheetTest, DrawsEveryWidgetInEachState)
{
    Sheet sheet(QSize(1500, 1480));
    using Style = HomeCardActionButton::Style;
    const std::vector<HomeCardMetaItem> meta {HomeCardMetaItem::text("会议号 123 456 789"),
                                              HomeCardMetaItem::muted("主持人 王小明"),
                                              HomeCardMetaItem::makeChip({"进行中", HomeCardChipStyle::live}),
                                              HomeCardMetaItem::makeChip({"预约中", HomeCardChipStyle::normal}),
                                              HomeCardMetaItem::makeChip({"已结束", HomeCardChipStyle::done})};
    const std::vector<HomeCardRowView::ActionSpec> actions {
        {"进入", Style::primary, true}, {"复制链接", Style::ghost, true}, {"删除", Style::danger, true}};
    // The state names drive the branches below: everything but "rest" is hovered, so the narrow
    // card is drawn hovered as well.
    for (const auto &[state, width] : {std::pair {"rest", 700}, {"hover", 700}, {"press", 700}, {"narrow", 420}}) {
        HomeCardRowView row(HomeCardLeadView::Content::makeTime({"09:30", "今天"}), "产品周会：下一季度路线图", meta,
                            actions, true);
        row.resize(width, row.heightForWidth(width));
        row.show();
        if (QString(state) != "rest")
            hover(row, true);
        if (QString(state) == "press") {
            // A press with no release after it, so the card is drawn while the button is held
            // down.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 20), QPointF(300, 20), Qt::LeftButton,
                              Qt::LeftButton, {});
            QCoreApplication::sendEvent(&row, &press);
        }
        sheet.put(row, QStringLiteral("card %1 %2").arg(state).arg(width));
        row.hide();
    }
    sheet.newRow();
    // The picture's address is a loopback one, so the sheet does not depend on an outside server.
    // The last argument, false, makes this the inert card.
    HomeCardRowView cover(HomeCardLeadView::Content::makeCover("http://127.0.0.1:9/c.png"), "封面占位", {}, {}, false);
    cover.resize(560, cover.heightForWidth(560));
    cover.show();
    sheet.put(cover, "card cover placeholder, inert");
    MeetingNative::PortalMeeting m;
    m.title = "季度复盘";
    m.roomNo = "123456789";
    m.status = "active";
    // The current time, so whatever the row derives from it differs between runs; the sheet is for
    // looking at, not for comparing byte by byte.
    m.scheduledStart = QDateTime::currentSecsSinceEpoch();
    MeetingListRowView listRow(m);
    listRow.resize(560, listRow.heightForWidth(560));
    listRow.show();
    sheet.put(listRow, "meeting list row");
    sheet.newRow();

    for (Style style : {Style::primary, Style::ghost, Style::danger})
        for (int state = 0; state < 3; ++state) {
            // State 0 is at rest, 1 hovered and 2 disabled; the label, setEnabled() and hover()
            // below must all agree on that numbering, as the caption shows only the number.
            HomeCardActionButton button(state == 2 ? "停用" : state == 1 ? "悬停" : "按钮", style);
            button.resize(button.sizeHint());
            button.setEnabled(state != 2);
            hover(button, state == 1);
            sheet.put(button, QStringLiteral("action %1/%2").arg(int(style)).arg(state));
        }
    sheet.newRow();
    // -1 lies outside the three segments and shows the control with none of them selected.
    for (int selected : {0, 1, -1}) {
        HomeSegmentedControl control({"回放", "会议", "待办"});
        control.resize(260, 34);
        control.setSelectedSegment(selected);
        sheet.put(control, QStringLiteral("segments %1").arg(selected));
    }
    sheet.newRow();

    using Mini = HomeMiniButton::Style;
    for (Mini style : {Mini::primary, Mini::soft, Mini::ghost, Mini::link})
        for (int state = 0; state < 3; ++state) {
            // Only the soft style is given an icon; the others show the button with text alone.
            HomeMiniButton button("进入", style == Mini::soft ? std::optional(InClassIcon::scan) : std::nullopt, style);
            button.resize(96, button.sizeHint().height());
            button.setEnabled(state != 2);
            hover(button, state == 1);
            sheet.put(button, QStringLiteral("mini %1/%2").arg(int(style)).arg(state));
        }
    sheet.newRow();
    for (bool hovered : {false, true}) {
        HomeCircleIconButton plain(InClassIcon::close, 12, HomeTheme::faint, std::nullopt);
        plain.resize(24, 24);
        hover(plain, hovered);
        sheet.put(plain, hovered ? "circle hover" : "circle");
    }
    HomeToastView toast;
    toast.setText("会议链接已复制，可以发送给参会人");
    toast.resize(260, 62);
    sheet.put(toast, "toast");
    // With no text to measure, the size is set by hand, so the sheet shows what an empty toast
    // paints.
    HomeToastView emptyToast;
    emptyToast.resize(120, 40);
    sheet.put(emptyToast, "toast empty");
    sheet.newRow();

    for (int state = 0; state < 4; ++state) {
        HomeAvatarButton avatar;
        avatar.resize(42, 42);
        // States 0 and 1 differ only in hover, state 2 turns the last argument on, and state 3
        // keeps it on with an empty name.
        avatar.update(state == 3 ? "" : "王小明", "", state >= 2);
        hover(avatar, state == 1);
        sheet.put(avatar, QStringLiteral("avatar %1").arg(state));
    }
    HomeRailView rail;
    rail.resize(72, 600);
    rail.updateAccount("王小明", "", true);
    rail.setSelected(HomeRailItem::meeting);
    hover(*rail.navButtons()[0], true);
    sheet.put(rail, "rail");

    HomeTileGridView grid;
    // The metrics take the size of a whole window, not of the grid, which gets its own 700x200 on
    // the next line.
    grid.setMetrics({1280, 800});
    grid.resize(700, 200);
    hover(*grid.buttons()[1], true);
    sheet.put(grid, "tiles (second hovered)");

    HomeSideColumnView column;
    column.resize(340, 600);
    column.show();
    // The values are positional. The four lists hold two, one, one and no entries, so filled
    // sections and an empty one appear in the same picture.
    column.update({"3月5日",
                   "星期四",
                   "3月6日",
                   "今日 2 项安排 · 1 项进行中",
                   {{true, "周会", "09:30", "", true, "123456789"}, {false, "数学", "14:00", "王老师", false, ""}},
                   {{true, "评审", "10:00", "", false, "987654321"}},
                   {{"回放一", "3月1日 09:00", "45分钟"}},
                   {},
                   "隐私政策  版本 1.0 · 安全退出"});
    sheet.put(column, "side column");
    sheet.newRow();

    for (bool compact : {false, true}) {
        // On a backdrop, as the home page holds it: its shadow falls outside its bounds.
        QWidget backdrop;
        // Leaves room for the shadow around the 600x56 bar: 20 px on each side, 16 above and 24
        // below.
        backdrop.resize(640, 96);
        // Sheet::put() does not ask render() for a window background, so without this the palette
        // colour set below would not be painted.
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, HomeTheme::shell);
        backdrop.setPalette(palette);
        auto *bar = new HomeJoinBarView(&backdrop);
        bar->setGeometry(20, 16, 600, 56);
        bar->applyCompact(compact);
        backdrop.show();
        if (compact)
            bar->setText("https://meet.example.invalid/j/123456789");
        sheet.put(backdrop, compact ? "join bar compact, with text" : "join bar");
    }
    // Anything below the image's bottom edge would be cut off without an error. This check reports
    // it but does not stop the test, so the picture is still saved for a look; if widgets are
    // added, raise this number together with the sheet's height.
    EXPECT_LE(sheet.usedHeight(), 1480);
    const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/HomeWidgetsSheet.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

} // namespace
