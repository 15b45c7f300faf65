/*
 * Measures the home window twice, at rest and after a resize, and turns the result into an exit
 * code. run() picks the desktop screen, presents the real window and hands both to check() with
 * the real event-loop wait and a writer to standard error. check() only talks to the wait and the
 * log it is given, and puts its expectations into one tally, which run() reads for the final line.
 * Each measurement must follow its wait, since the window places itself while the event loop runs.
 */
#include "app/Snapshot/HomeWindowCenterSelfCheck.h"

#include "app/Diagnostics/CrashReporter.h"
#include "app/Home/HomeWindow.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/StandardStreams.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <memory>

namespace HomeWindowCenterSelfCheck {

namespace {

constexpr std::chrono::milliseconds kFirstLook {800};
constexpr std::chrono::milliseconds kAfterResize {900};
constexpr QSize kResizedContent {1024, 720};

void write(const QString &line)
{
    qv::writeStandardError(QStringLiteral("Quorvane: center-check ") + line + QLatin1Char('\n'));
}

QString sizeText(const QSizeF &size)
{
    return QLatin1Char('(') + numberText(size.width()) + QStringLiteral(", ") + numberText(size.height()) +
           QLatin1Char(')');
}

QString centreText(const QRectF &rect)
{
    return QLatin1Char('(') + numberText(rect.center().x()) + QLatin1Char(',') + numberText(rect.center().y()) +
           QLatin1Char(')');
}

QString screensText()
{
    QStringList entries;
    for (const QScreen *screen : QGuiApplication::screens())
        entries << screen->name() + rectText(QRectF(screen->geometry()));
    return quotedList(entries);
}

// Positive x means the frame sits too far right, positive y too far down.
QPointF offset(const QRectF &frame, const QRectF &visible)
{
    return frame.center() - visible.center();
}

// Each axis is judged alone and the bound is inclusive: (-0.5, 1.0) passes, (1.5, 0) fails. Half
// points arise when the frame and the area differ by an odd number of pixels.
bool centred(const QPointF &offset)
{
    return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

} // namespace

QString numberText(double value)
{
    // The shortest form drops the fraction of whole values, so 1120 comes back as "1120" and gets
    // its ".0" below; a text with an exponent is left as it is.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString rectText(const QRectF &rect)
{
    return QLatin1Char('(') + numberText(rect.x()) + QStringLiteral(", ") + numberText(rect.y()) +
           QStringLiteral(", ") + numberText(rect.width()) + QStringLiteral(", ") + numberText(rect.height()) +
           QLatin1Char(')');
}

// A failed expectation does not stop the run: the later ones are still measured and logged.
Outcome check(QWidget &window, QScreen &desktop, const Wait &wait, const Log &log)
{
    Outcome outcome;
    const auto expect = [&](bool held, const QString &message) { outcome.expect(held, message, log); };
    // QRectF keeps the halves that QRect rounds away: an area 1025 wide at x 0 has its centre at
    // 512.5, not 512.
    const QRectF visible(desktop.availableGeometry());
    wait(kFirstLook);

    const QRectF frame(window.frameGeometry());
    log(QStringLiteral("窗口 frame=") + rectText(frame) + QStringLiteral(" 中心=") + centreText(frame) +
        QStringLiteral(" 主显示器=") + desktop.name() + QStringLiteral(" visibleFrame=") + rectText(visible) +
        QStringLiteral(" center=") + centreText(visible) + QStringLiteral(" screens=") + screensText());
    expect(window.isVisible(), QStringLiteral("首页窗口已上屏"));
    expect(quorvaneSameScreen(window.screen(), &desktop),
           QStringLiteral("窗口落在主显示器(") + desktop.name() + QLatin1Char(')'));
    const QPointF first = offset(frame, visible);
    expect(centred(first), QStringLiteral("窗口中心 == 主显示器可用区域中心(dx=") + numberText(first.x()) +
                               QStringLiteral(", dy=") + numberText(first.y()) + QStringLiteral(", 容差 ±1pt)"));
    // Only a frame that fits can be asked to lie inside. With an area of (0, 32, 1920, 1048), a
    // centred 1120x860 frame starts at (400, 126) and ends at (1520, 986), within the edges.
    if (frame.width() <= visible.width() + 1 && frame.height() <= visible.height() + 1) {
        expect(frame.left() >= visible.left() - 1 &&
                   frame.left() + frame.width() <= visible.left() + visible.width() + 1 &&
                   frame.top() >= visible.top() - 1 &&
                   frame.top() + frame.height() <= visible.top() + visible.height() + 1,
               QStringLiteral("窗口完整落在可用区域内(不压顶栏和面板)"));
    } else {
        // Logged but not counted, so the total of checks is one lower on a small screen and the
        // outcome is unaffected.
        log(QStringLiteral("⚠ 窗口 ") + sizeText(frame.size()) + QStringLiteral(" 比可用区域 ") +
            sizeText(visible.size()) + QStringLiteral(" 大,跳过「完整落在区域内」"));
    }

    // resize() sets the content size, while the frame measured afterwards also includes the
    // window's decorations.
    window.resize(kResizedContent);
    wait(kAfterResize);
    const QRectF resized(window.frameGeometry());
    log(QStringLiteral("resize 后 frame=") + rectText(resized) + QStringLiteral(" 中心=") + centreText(resized));
    // The usable area is read afresh, so a panel that came or went meanwhile is taken into
    // account.
    const QPointF second = offset(resized, QRectF(desktop.availableGeometry()));
    expect(centred(second), QStringLiteral("上屏后尺寸再变,补偿重居中把窗口拉回正中(dx=") + numberText(second.x()) +
                                QStringLiteral(", dy=") + numberText(second.y()) + QLatin1Char(')'));
    return outcome;
}

int run()
{
    QScreen *desktop = quorvaneDesktopScreen();
    if (!desktop) {
        write(QStringLiteral("❌ 没有可用显示器"));
        return 1;
    }
    const std::unique_ptr<QMainWindow> window(quorvanePresentHomeWindow());
    const Outcome outcome = check(*window, *desktop, waitOnMainLoop, write);
    // Marked whatever the outcome: a failed expectation is a result, not a crash.
    CrashReporter::shared().markCleanExit();
    if (outcome.failures.isEmpty()) {
        write(QStringLiteral("全部通过(%1 项)退出码 0").arg(outcome.checks));
        return 0;
    }
    write(outcome.failureText());
    return 1;
}

} // namespace HomeWindowCenterSelfCheck
