// The prompts' texts and the forced alert's download display: each phase's title and accessory,
// the percentage of a known total, the blocked layout, the notes' limit and the install folder
// named in place of the system's applications folder.
#include "app/Update/AppUpdateAlert.h"

#include "app/Update/AppUpdateLogic.h"

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using AppUpdateAlert::AccessoryState;

// An unforced offer whose notes have blanks in front and a line break behind, so that the expected
// prompts also show the trimming.
AppUpdatePayload offer()
{
    AppUpdatePayload payload;
    payload.hasUpdate = true;
    payload.currentVersion = QStringLiteral("0.4.51");
    payload.latestVersion = QStringLiteral("0.4.52");
    payload.releaseNotes = QStringLiteral("  修复若干问题\n");
    return payload;
}

TEST(AppUpdateAlertTest, EachPhaseHasItsTitleAndDisplay)
{
    const QString notice = QStringLiteral("该版本安装包已损坏,请到网页重新下载");
    const QString online = QStringLiteral("下载完成前请保持网络连接");
    // A phase with an optional notice from the server, and what the alert has to show for the two
    // together.
    struct Case {
        AppUpdatePhase phase;
        std::optional<QString> notice;
        QString title;
        AccessoryState state;
    };
    // A notice turns the manual phase into the web download: it becomes the status and hides the
    // hint. The failure reason "boom" appears in neither text. A total of 0 gives no percentage
    // and a fraction of 0, so nothing is divided by it. 12800000 of 28300000 is 0.4523, shown as
    // 45%, and 1 of 200 is 0.5%, shown as 1%.
    const std::vector<Case> cases {
        {AppUpdatePhase::ready(QStringLiteral("/tmp/p.tgz")),
         std::nullopt,
         QStringLiteral("立即更新"),
         {true, 1, QStringLiteral("更新包已下载完成"), QStringLiteral("安装包已校验完成"), true}},
        {AppUpdatePhase::manual(QStringLiteral("boom")),
         notice,
         QStringLiteral("前往网页下载"),
         {false, 0, notice, QString(), false}},
        {AppUpdatePhase::manual(QStringLiteral("boom")),
         std::nullopt,
         QStringLiteral("手动下载"),
         {false, 0, QStringLiteral("更新包下载失败,可手动下载"), QStringLiteral("可改用「手动下载」"), true}},
        {AppUpdatePhase::idle(),
         std::nullopt,
         QStringLiteral("请稍候…"),
         {true, 0, QStringLiteral("准备下载新版本…"), online, true}},
        {AppUpdatePhase::downloading(500, 0),
         std::nullopt,
         QStringLiteral("正在下载…"),
         {true, 0, QStringLiteral("正在下载新版本…"), online, true}},
        {AppUpdatePhase::downloading(12800000, 28300000),
         std::nullopt,
         QStringLiteral("正在下载…"),
         {true, 12800000.0 / 28300000.0, QStringLiteral("正在下载新版本 45%"), online, true}},
        // Halves round away from zero.
        {AppUpdatePhase::downloading(1, 200),
         std::nullopt,
         QStringLiteral("正在下载…"),
         {true, 0.005, QStringLiteral("正在下载新版本 1%"), online, true}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppUpdateAlert::primaryTitle(c.phase, c.notice), c.title);
        const AccessoryState state = AppUpdateAlert::accessoryFor(c.phase, c.notice);
        // The status is printed with the flags and the fraction, because their values alone would
        // not tell which case failed.
        EXPECT_EQ(state.barVisible, c.state.barVisible) << c.state.status.toStdString();
        EXPECT_DOUBLE_EQ(state.fraction, c.state.fraction) << c.state.status.toStdString();
        EXPECT_EQ(state.status, c.state.status);
        EXPECT_EQ(state.hint, c.state.hint);
        EXPECT_EQ(state.hintVisible, c.state.hintVisible);
    }
}

TEST(AppUpdateAlertTest, TheAccessoryShowsTheBarAtTheReceivedShare)
{
    AppUpdateAlertAccessory accessory;
    EXPECT_EQ(accessory.size(), QSize(380, 58));
    accessory.show(AppUpdateAlert::accessoryFor(AppUpdatePhase::downloading(12800000, 28300000), std::nullopt));
    EXPECT_EQ(accessory.statusLabel()->text(), QStringLiteral("正在下载新版本 45%"));
    // The bar counts in thousandths: a share of 0.4523 gives 452, finer than the 45% in the label.
    EXPECT_EQ(accessory.progressBar()->value(), 452);
    // isHidden() asks whether the widget itself was hidden, whereas isVisible() would also be
    // false just because the accessory's window is not on screen.
    EXPECT_FALSE(accessory.progressBar()->isHidden());
    // The same accessory is used again, so this display also has to take back the bar and hint of
    // the one before.
    accessory.show(AppUpdateAlert::accessoryFor(AppUpdatePhase::manual(std::nullopt), QStringLiteral("去网页下载")));
    EXPECT_TRUE(accessory.progressBar()->isHidden());
    EXPECT_TRUE(accessory.hintLabel()->isHidden());
    EXPECT_EQ(accessory.statusLabel()->text(), QStringLiteral("去网页下载"));
}

TEST(AppUpdateAlertTest, PromptTextsNameTheInstallFolderAndLimitTheNotes)
{
    const QString folder = QStringLiteral("/home/ann/Apps");
    AppUpdatePayload payload = offer();
    // The second argument says whether the package is already downloaded. Without it the prompt
    // leads to the download address; with it the closing sentence tells the user to unpack into
    // the given folder.
    const auto fresh = AppUpdateAlert::optional(payload, false, folder);
    EXPECT_EQ(fresh.message, QStringLiteral("发现新版本 0.4.52"));
    EXPECT_EQ(fresh.informative, QStringLiteral("更新内容:\n修复若干问题\n\n点「立即更新」前往下载地址。"));
    EXPECT_EQ(fresh.buttons, (QStringList {QStringLiteral("立即更新"), QStringLiteral("稍后")}));
    EXPECT_EQ(
        AppUpdateAlert::optional(payload, true, folder).informative,
        QStringLiteral("更新内容:\n修复若干问题\n\n更新包已下载完成。点「立即更新」打开安装包,把其中的「青岚书苑」"
                       "程序文件夹解压到「/home/ann/Apps」。"));
    // The forced text names the folder twice, once to unpack into and once to reopen the program
    // from.
    EXPECT_EQ(AppUpdateAlert::forceText(payload, folder),
              QStringLiteral("当前版本 0.4.51 → 最新版本 0.4.52\n\n此更新为强制更新,完成前无法继续使用。\n\n更新内容:\n"
                             "修复若干问题\n\n下载完成后点「立即更新」打开安装包,把其中的「青岚书苑」程序文件夹解压到"
                             "「/home/ann/Apps」;完成后从「/home/ann/Apps」重新打开。"));

    // With the block set and the notes empty, the notice is the entire informative text, even
    // though the package is passed as downloaded. The first button changes to the web page as
    // well.
    payload.inAppUpdateBlocked = true;
    payload.blockedNotice = QStringLiteral("请到网页下载");
    payload.releaseNotes.clear();
    const auto blocked = AppUpdateAlert::optional(payload, true, folder);
    EXPECT_EQ(blocked.informative, QStringLiteral("请到网页下载"));
    EXPECT_EQ(blocked.buttons.first(), QStringLiteral("前往网页下载"));
    EXPECT_EQ(AppUpdateAlert::blockedNotice(payload), QStringLiteral("请到网页下载"));
    EXPECT_TRUE(AppUpdateAlert::forceText(payload, folder)
                    .endsWith(QStringLiteral("点「前往网页下载」在浏览器打开下载页,重新下载安装包后手动安装。")));

    // The limit is inclusive: 1500 characters pass unchanged, while 1501 are cut to 1500 and get
    // an ellipsis, which makes 1501 again.
    payload.releaseNotes = QString(1500, u'x');
    EXPECT_EQ(AppUpdateAlert::releaseNotes(payload), QString(1500, u'x'));
    payload.releaseNotes = QString(1501, u'x');
    EXPECT_EQ(AppUpdateAlert::releaseNotes(payload), QString(1500, u'x') + QStringLiteral("…"));
}

// The updater speaks of what a Linux user has: a package to unpack into a folder, not a disk image
// to drag into the Applications folder.
TEST(AppUpdateAlertTest, NoTextNamesAMacThing)
{
    const QString folder = QStringLiteral("/home/ann/Apps");
    AppUpdatePayload payload = offer();
    // The texts of both prompts, the forced alert, the phases and the install checks are gathered
    // in one list and searched together below.
    QStringList texts {AppUpdateAlert::optional(payload, false, folder).informative,
                       AppUpdateAlert::optional(payload, true, folder).informative,
                       AppUpdateAlert::forceText(payload, folder)};
    for (const AppUpdatePhase &phase :
         {AppUpdatePhase::idle(), AppUpdatePhase::downloading(1, 2),
          AppUpdatePhase::ready(QStringLiteral("/tmp/p.tgz")), AppUpdatePhase::manual(QStringLiteral("x"))}) {
        texts << AppUpdateAlert::primaryTitle(phase, std::nullopt);
        const AppUpdateAlert::AccessoryState state = AppUpdateAlert::accessoryFor(phase, std::nullopt);
        // The hint is taken whether or not it would be visible in that phase.
        texts << state.status << state.hint;
    }
    // A path without a blocker adds an empty string, which can't match. A message that quoted the
    // second path would fail on its ".app".
    for (const QString &path :
         {QStringLiteral(" "), QStringLiteral("/media/a/青岚书苑.app"), QStringLiteral("/opt/qv")})
        texts << AppUpdateLogic::inPlaceInstallBlocker(path).value_or(QString());
    // Matching is case-sensitive, and the word boundaries let the install folder through: in
    // "/home/ann/Apps" the "s" follows "App" directly, so \bApp\b does not match there.
    static const QRegularExpression mac(
        QStringLiteral("镜像|DMG|dmg|\\.app|\\bApp\\b|拖入|应用程序|访达|Finder|macOS|磁盘|⌘"));
    for (const QString &text : texts)
        EXPECT_FALSE(mac.match(text).hasMatch()) << text.toStdString();
}

} // namespace
