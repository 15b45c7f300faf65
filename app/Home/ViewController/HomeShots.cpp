/*
 * Fills the home page with fixed sample texts and settles its layout for a picture.
 * prepareHomeForShot writes the rail account, the greeting and the side column straight into the
 * views and ends in layOutFully, which works off Qt's queued events. The texts have to be in the
 * views before that pass, since the layout measures them.
 */
#include "app/Home/ViewController/HomeShots.h"

#include "app/Home/HomeRailView.h"
#include "app/Home/HomeSideTexts.h"
#include "app/Home/HomeViewController.h"
#include "app/Shared/HomeKit/HomePassthroughLabel.h"
#include "app/Shared/HomeKit/HomeTheme.h"

#include <QApplication>
#include <QEvent>

namespace HomeShots {

namespace {

// Size and weight go into the text itself, so the page layout's width-dependent greeting size
// does not apply to the picture.
QString greetingRun(const QString &text, const QColor &color)
{
    // The text is escaped, so a name with < or & shows as typed. Both values go in through one arg
    // call, which replaces in a single pass, so a %1 inside the text stays as it is.
    return QStringLiteral("<span style=\"font-size:22px; font-weight:600; color:%1\">%2</span>")
        .arg(color.name(), text.toHtmlEscaped());
}

QString teacher()
{
    return QString::fromUtf8(kTeacherName);
}

} // namespace

HomeSideColumnView::Content homeSample()
{
    HomeSideColumnView::Content content;
    content.date = QStringLiteral("11月6日");
    content.weekday = QStringLiteral("星期四");
    content.tomorrowDetail = QStringLiteral("11月7日");
    content.status = QStringLiteral("今日 3 项安排 · 1 项进行中");
    content.today = {
        {false, QStringLiteral("牛顿定律与能量探秘"), QStringLiteral("13:16"), teacher(), true, QString()},
        {true, QStringLiteral("阿根廷预定的会议"), QStringLiteral("17:30–18:00"), QStringLiteral("386 826 860"), false,
         QString()},
    };
    content.tomorrow = {
        {true, QStringLiteral("教研组周会"), QStringLiteral("09:00–10:00"), QStringLiteral("554 807 000"), false,
         QString()},
    };
    content.recent = {
        {QStringLiteral("牛顿定律与能量探秘"), QStringLiteral("课堂 · 昨天 13:16 · ") + teacher(),
         QStringLiteral("02:52")},
        {QStringLiteral("电磁感应 · 第 3 课时"),
         QStringLiteral("课堂 · 11月4日 · ") + QString::fromUtf8(kSecondTeacherName), QStringLiteral("1:28:25")},
        {QStringLiteral("教研组周会"), QStringLiteral("会议 · 11月3日 · 12 人参会"), QStringLiteral("38:12")},
    };
    content.todo = {
        {QStringLiteral("热力学第一定律"), QStringLiteral("待上课 · 今天 19:00–19:45"), QStringLiteral("进入")},
        {QStringLiteral("动量守恒 · 习题课"), QStringLiteral("待评价 · 昨天 14:20"), QStringLiteral("评价")},
    };
    // The live column passes the agreed version from the consent store here; the sample passes a
    // fixed argument, so the picture does not depend on stored consent.
    content.footer = HomeSideTexts::footerText(QStringLiteral("2.9"), QString());
    return content;
}

HomeLessonItem sampleLesson()
{
    HomeLessonItem lesson;
    lesson.lessonId = QStringLiteral("preview-lesson");
    lesson.type = QStringLiteral("class");
    lesson.participantName = QStringLiteral("小明");
    lesson.hostName = lesson.participantName;
    lesson.startTime = QStringLiteral("2026-11-14 22:25");
    lesson.endTime = QStringLiteral("2026-11-14 23:25");
    lesson.startTs = 1763000000;
    lesson.endTs = 1763003600;
    // State 1 is the state that a side column tap enters directly, and with canRate false below,
    // rateTodo returns at once for this lesson.
    lesson.state = 1;
    lesson.skuName = QStringLiteral("课堂 2026-11-14 19:24");
    lesson.canRate = false;
    return lesson;
}

void prepareHomeForShot(HomeViewController &home, bool loggedIn)
{
    home.showPage(HomeViewController::Page::home);
    home.rail()->updateAccount(loggedIn ? teacher() : QString(), loggedIn ? QString::fromUtf8(kPhone) : QString(),
                               loggedIn);
    // The comma takes the name's colour here, unlike the live greeting.
    QString greeting = greetingRun(QStringLiteral("下午好"), HomeTheme::ink);
    if (loggedIn)
        greeting += greetingRun(QStringLiteral("，") + teacher(), HomeTheme::brandDeep);
    home.greetLabel()->setText(greeting);
    home.greetSubLabel()->setText(QString::fromUtf8(kSubLine));
    // The sample column is drawn in both cases, so the signed-out picture shows the same rows as
    // the signed-in one.
    home.sideColumn()->update(homeSample());
    layOutFully(home);
}

void layOutFully(HomeViewController &home)
{
    home.layoutPanels();
    // The order matters: deleted rows go first so that they take no space, queued calls run next
    // because they can still show or change widgets, and the layout requests come last so that
    // they cover what both steps left behind.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace HomeShots
