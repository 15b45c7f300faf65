// The share target picker over a real X server with three RandR monitors and a program's two
// windows: the menu the teacher sees, and what confirming it untouched shares.
#include "app/Classroom/ViewController/ClassroomSharePicker.h"
#include "tests/app/Shared/AlertLayoutProbe.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// The test lays three monitors side by side on a virtual X server, opens two coloured windows and
// points DISPLAY at that server before creating the capturer. It then prompts the picker, whose
// first callback checks the alert's layout, copies the menu's texts and data and clicks the share
// button, while the second stores the selection. Only after that selection arrives does the test
// body check the copied menu: main screen first, then displays, then windows.
TEST(ClassroomSharePickerDesktopTest, ThreeMonitorsAndTwoWindowsMakeTheMenu)
{
    XDisplay display(QSize(3840, 1080));
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(display.addMonitor(QStringLiteral("LEFT"), QRect(0, 0, 1280, 1080), false));
    ASSERT_TRUE(display.addMonitor(QStringLiteral("MAIN"), QRect(1280, 0, 1280, 800), true));
    ASSERT_TRUE(display.addMonitor(QStringLiteral("RIGHT"), QRect(2560, 0, 1280, 1024), false));
    // The first window lies wholly on LEFT (x 100 to 500) and the second on MAIN, which starts at
    // x 1280.
    ColorWindows windows(display, {{QStringLiteral("pattern-a"), QColor(0, 170, 60), QRect(100, 100, 400, 300)},
                                   {QStringLiteral("pattern-b"), QColor(200, 40, 40), QRect(1400, 100, 400, 300)}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    const ScopedEnvironment onDisplay("DISPLAY", display.name().toStdString());
    const auto capturer = qv::capture::ScreenCapturer::create();

    // The picker asks once both lists have come in from off the main thread, which a loaded run may
    // keep past the wait below: what its calls fill is theirs.
    struct Picked {
        QStringList menu;
        QVariantList targets;
        // The outer optional tells whether the completion has run, the inner one whether it
        // brought a selection, so a completion without a selection still ends the wait below.
        std::optional<std::optional<ScreenShareSelection>> chosen;
    };
    const auto picked = std::make_shared<Picked>();
    ClassroomSharePicker::prompt(
        capturer,
        [picked](QMessageBox &alert) {
            EXPECT_EQ(alert.text(), QStringLiteral("屏幕共享"));
            EXPECT_EQ(alert.informativeText(), QStringLiteral("选择要共享的内容(默认整个屏幕主显示器)"));
            auto *combo = alert.findChild<QComboBox *>(QStringLiteral("shareTargetMenu"));
            alert.show();
            // The size and layout checks below measure a window that is really on screen, so they
            // wait until it is exposed.
            waitUntil([&] { return alert.windowHandle() && alert.windowHandle()->isExposed(); });
            EXPECT_EQ(combo->size(), QSize(380, 26));
            qv::test::expectPlatformAlertLayout(alert, combo, QStringLiteral(QUORVANE_TEST_OUTPUT_DIR),
                                                QStringLiteral("ClassroomSharePicker"));
            const QStringList findings = LayoutCheck::findings(alert, QStringLiteral("share-picker"));
            EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
            for (int i = 0; i < combo->count(); ++i) {
                picked->menu << combo->itemText(i);
                picked->targets << combo->itemData(i);
            }
            // The click comes last, once the menu has been copied, and the combo box is never
            // changed, so the selection is the default one.
            for (QAbstractButton *b : alert.buttons())
                if (b->text() == QStringLiteral("共享"))
                    b->click();
            return 0;
        },
        [picked](std::optional<ScreenShareSelection> selection) { picked->chosen = selection; });
    ASSERT_TRUE(waitUntil([&] { return picked->chosen.has_value(); }));
    const QStringList &menu = picked->menu;
    const QVariantList &targets = picked->targets;
    // Five is one main-screen entry, two other monitors and two windows; stopping here also keeps
    // the fixed indexes below in range.
    ASSERT_GE(menu.size(), 5) << menu.join(u'|').toStdString();
    EXPECT_EQ(menu[0], QStringLiteral("整个屏幕 (主显示器 1280×800)"));
    EXPECT_EQ(targets[0].toString(), QStringLiteral("primaryScreen"));
    // The other monitors (the server's own whole-screen one among them) from left to right, each a
    // display target, then only windows.
    int displays = 1;
    // Ends with displays at the index of the first entry that is not a display. With three display
    // entries it stops at 4, and mid(1, 3) takes exactly those three.
    while (displays < menu.size() && targets[displays].toString().startsWith(QStringLiteral("display:")))
        ++displays;
    QStringList others = menu.mid(1, displays - 1);
    EXPECT_GE(others.size(), 2) << menu.join(u'|').toStdString();
    const auto at = [&](const QString &size) {
        for (int i = 0; i < others.size(); ++i)
            if (others[i].startsWith(QStringLiteral("显示器 ")) && others[i].endsWith(size))
                return i;
        return -1;
    };
    // A size that isn't found gives -1, so this check must hold for the next one to prove that the
    // right monitor is listed as well.
    EXPECT_GE(at(QStringLiteral("(1280×1080)")), 0) << others.join(u'|').toStdString();
    EXPECT_GT(at(QStringLiteral("(1280×1024)")), at(QStringLiteral("(1280×1080)"))) << "left before right";
    for (int i = displays; i < menu.size(); ++i)
        EXPECT_TRUE(targets[i].toString().startsWith(QStringLiteral("window:"))) << menu[i].toStdString();
    const int right = displays - 1;
    for (const QString &title : {QStringLiteral("pattern-a"), QStringLiteral("pattern-b")}) {
        const QString key = QStringLiteral("window:%1").arg(windows.id(title));
        const int at = int(targets.indexOf(key));
        // A missing key gives -1, which is never greater than right, so the test stops before menu
        // is indexed with it.
        ASSERT_GT(at, right) << key.toStdString();
        EXPECT_TRUE(menu[at] == title || menu[at].endsWith(QStringLiteral(" — ") + title)) << menu[at].toStdString();
    }
    // An empty inner optional compares unequal to a selection, so a cancelled prompt fails here
    // too.
    EXPECT_EQ(*picked->chosen, ScreenShareSelection::primaryScreen()) << "the untouched menu shares the main screen";
}

} // namespace
