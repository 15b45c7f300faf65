/*
 * Feeds a made-up server answer and altered copies of it through payload parsing, then checks the
 * pre-download rule, the file name and digest helpers, the display texts, the request URL, the
 * state machine and the rule that skips the real check. A failed expectation adds its message to
 * one list and the run goes on, so a single run can report several failures. Only the first
 * payload and the blocked one end the run early when they do not parse, because later expectations
 * dereference them. The result passes when the list is still empty at the end.
 */
#include "app/Update/AppUpdateSelfCheck.h"

#include "app/Update/AppUpdateLogic.h"
#include "app/Update/AppUpdatePayload.h"
#include "app/Update/AppUpdateStateMachine.h"

#include <QCryptographicHash>
#include <QUrlQuery>

namespace AppUpdateSelfCheck {
namespace {

// The number of expectations the table states.
constexpr int kChecks = 61;

using qv::json::Json;

// The baseline answer: a forced Linux update with an https package and a digest of valid form. It
// leaves out the two blocking fields on purpose, so that parsing has to supply their defaults.
// Each call builds a new object, so a variant can change its copy without touching the others.
Json sampleA()
{
    return {{"platform", "linux"},
            {"currentVersion", "0.4.51"},
            {"latestVersion", "0.4.52"},
            {"hasUpdate", true},
            {"updateType", "force"},
            {"force", true},
            {"downloadUrl", "https://biz.example/api/v1/app/download/linux"},
            {"packageUrl", "https://cdn.example/pkg/Quorvane-linux-0.4.52.tgz"},
            {"fileName", "Quorvane-linux-0.4.52.tgz"},
            {"sizeBytes", 123456},
            {"sha256", std::string(64, 'a')},
            {"releaseNotes", "修复若干问题"},
            {"publishedAt", 1760000000},
            {"source", "admin"}};
}

} // namespace

Result run()
{
    QStringList failures;
    // Records and continues. The condition is evaluated before the call, so an expectation on a
    // value that may be absent has to guard the access itself, as the ones on c and url do with
    // &&.
    const auto expect = [&failures](bool holds, const char *message) {
        if (!holds)
            failures << QString::fromUtf8(message);
    };
    const QString blockedText = QStringLiteral("该版本安装包已损坏,请到网页重新下载");

    const auto a = AppUpdatePayload::parse(sampleA());
    // Everything below reads through a, so nothing more can be checked without it; this parse
    // counts as the first check.
    if (!a)
        return {false, 1, QStringLiteral("payload 解析失败")};
    expect(a->platform == QLatin1String("linux"), "platform 解析错误");
    expect(a->latestVersion == QLatin1String("0.4.52"), "latestVersion 解析错误");
    expect(a->hasUpdate && a->force, "强制更新标记错误");
    expect(a->sizeBytes == 123456, "sizeBytes 解析错误");
    expect(a->releaseNotes == QStringLiteral("修复若干问题"), "releaseNotes 解析错误");
    expect(!a->inAppUpdateBlocked, "inAppUpdateBlocked 缺省应为 false");
    expect(a->blockedNotice.isEmpty(), "blockedNotice 缺省应为空串");
    expect(!a->isInAppUpdateBlocked(), "未标记阻断时 isInAppUpdateBlocked 应为 false");
    // Compared with the text of a default-constructed payload, so the default wording can change
    // without an edit here.
    expect(a->blockedNoticeText() == AppUpdatePayload().blockedNoticeText(), "blockedNotice 为空时应回落默认文案");

    Json dataB = sampleA();
    dataB["inAppUpdateBlocked"] = true;
    dataB["blockedNotice"] = blockedText.toStdString();
    const auto b = AppUpdatePayload::parse(dataB);
    // The eleventh check: the parse of a, the nine expectations on it, then this parse.
    if (!b)
        return {false, 11, QStringLiteral("blocked payload 解析失败")};
    expect(b->inAppUpdateBlocked, "inAppUpdateBlocked 解析错误");
    expect(b->blockedNotice == blockedText, "blockedNotice 解析错误");
    expect(b->hasUpdate && b->inAppUpdateBlocked, "hasUpdate && blocked 应判为阻断");
    expect(b->blockedNoticeText() == blockedText, "blockedNotice 应优先于默认文案");
    // b differs from a only in the blocking fields, and a is accepted for pre-download further
    // down, so the refusal here comes from the block.
    expect(!AppUpdateLogic::shouldPreDownload(*b, QLatin1String(AppUpdateLogic::kPlatform)),
           "应用内更新被阻断时不得预下载(也不得复用已下载包)");
    // Wrong JSON types, a string for the flag and a number for the notice, must neither fail the
    // parse nor count as a block: the fields fall back to false and empty.
    Json dataC = sampleA();
    dataC["inAppUpdateBlocked"] = "yes";
    dataC["blockedNotice"] = 123;
    const auto c = AppUpdatePayload::parse(dataC);
    expect(c && !c->inAppUpdateBlocked, "inAppUpdateBlocked 类型异常应降级 false");
    expect(c && c->blockedNotice.isEmpty(), "blockedNotice 类型异常应降级空串");

    // Forced, no pre-download, with a notice: start() goes straight to the manual phase. The
    // button must stay enabled there, or a forced prompt would leave the user no way forward.
    AppUpdateStateMachine blocked(true, false, b->blockedNoticeText());
    blocked.start();
    const auto kind = blocked.phase().kind;
    expect((kind == AppUpdatePhase::Kind::ready || kind == AppUpdatePhase::Kind::manual) &&
               blocked.isPrimaryActionEnabled(),
           "blocked 主按钮必须可点");
    expect(blocked.primaryActionTitle() == QStringLiteral("前往网页下载"), "blocked 主按钮应为「前往网页下载」");
    expect(blocked.blockedNotice() == b->blockedNoticeText(), "blocked 文案未带入状态机");
    expect(blocked.phase() == AppUpdatePhase::manual(QStringLiteral("应用内更新不可用")), "blocked 应落在手动态");
    // Without a notice a non-forced machine in the manual phase would say 立即更新; the notice has to
    // win over that.
    AppUpdateStateMachine blockedOptional(false, false, b->blockedNoticeText());
    blockedOptional.start();
    expect(blockedOptional.primaryActionTitle() == QStringLiteral("前往网页下载"), "blocked 非阻断主按钮文案错误");

    expect(AppUpdateLogic::shouldPreDownload(*a, QLatin1String(AppUpdateLogic::kPlatform)),
           "Linux 合法安装包应允许预下载");
    // Same payload as the expectation above; only the platform argument changes.
    expect(!AppUpdateLogic::shouldPreDownload(*a, QStringLiteral("ios")), "iOS 必须禁止预下载");
    // A non-forced copy that keeps the valid digest of a but has an http package URL.
    AppUpdatePayload plain = *a;
    plain.force = false;
    plain.packageUrl = QStringLiteral("http://cdn.example/pkg.tgz");
    expect(!AppUpdateLogic::shouldPreDownload(plain, QLatin1String(AppUpdateLogic::kPlatform)),
           "非 https 的 packageUrl 不得预下载");
    // The reverse case: the URL is https and the digest is malformed.
    AppUpdatePayload badDigest = *a;
    badDigest.force = false;
    badDigest.packageUrl = QStringLiteral("https://cdn.example/pkg.tgz");
    badDigest.sha256 = QStringLiteral("xyz");
    expect(!AppUpdateLogic::shouldPreDownload(badDigest, QLatin1String(AppUpdateLogic::kPlatform)),
           "sha256 非法不得预下载");
    // Only the last path component may survive, so a name from the server cannot place the file
    // outside the download folder.
    expect(AppUpdateLogic::sanitizedFileName(QStringLiteral("../../evil.tgz")) == QStringLiteral("evil.tgz"),
           "路径穿越文件名清洗失败");
    expect(!AppUpdateLogic::sanitizedFileName(QStringLiteral("   ")), "空文件名应判非法");
    expect(AppUpdateLogic::fileExtensionMatchesPlatform(QStringLiteral("Quorvane-linux-0.4.52.tgz"),
                                                        QLatin1String(AppUpdateLogic::kPlatform)),
           "tgz 扩展名应匹配 Linux");
    expect(!AppUpdateLogic::fileExtensionMatchesPlatform(QStringLiteral("Quorvane.apk"),
                                                         QLatin1String(AppUpdateLogic::kPlatform)),
           "apk 不得作为 Linux 安装包");
    // This tests the form alone, 64 hex digits; no file is hashed.
    expect(AppUpdateLogic::isSHA256Hex(QString(64, u'a')), "64 位 hex 应判合法");
    expect(!AppUpdateLogic::isSHA256Hex(QStringLiteral("abc")), "非 64 位 hex 应判非法");
    // The published SHA-256 test vector for "abc". It exercises Qt's hash directly, in the
    // lower-case hex that toHex() produces.
    expect(QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex()) ==
               QLatin1String("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
           "sha256 计算与已知向量不一致");

    expect(AppUpdateLogic::displayReleaseNotes(QStringLiteral("  修复若干问题\n"), 1500) ==
               QStringLiteral("修复若干问题"),
           "更新说明应去首尾空白");
    // The limit does not count the ellipsis: 1600 characters are cut to 1500, and one more is
    // appended, giving 1501.
    expect(AppUpdateLogic::displayReleaseNotes(QString(1600, u'x'), 1500).size() == 1501,
           "超长更新说明应截断到 1500 + 省略号");
    // Units are powers of 1024: 1048576 is 1024 * 1024 and shows one decimal, while 2048 / 1024
    // shows as a whole 2 KB.
    expect(AppUpdateLogic::formatBytes(1048576) == QLatin1String("1.0 MB"), "字节换算错误(MB)");
    expect(AppUpdateLogic::formatBytes(2048) == QLatin1String("2 KB"), "字节换算错误(KB)");
    expect(AppUpdateLogic::downloadStatusText(50, 100) == QStringLiteral("正在下载更新包 50%（50 B / 100 B）"),
           "下载进度文案错误");

    // The base ends in a slash, and the path must still come out with a single one. The query is
    // searched by substring, so the order of its parameters is free.
    const auto url = AppUpdateLogic::requestURL(QStringLiteral("https://biz.example/"),
                                                QLatin1String(AppUpdateLogic::kPlatform), QStringLiteral("0.4.51"));
    expect(url && url->path() == QLatin1String("/api/v1/app/update"), "更新接口路径错误");
    expect(url && url->query().contains(QLatin1String("platform=linux")), "platform 查询参数缺失");
    expect(url && url->query().contains(QLatin1String("version=0.4.51")), "version 查询参数缺失");

    // Walks one forced offer through its phases: downloading(0, 0), downloading(50, 100), ready,
    // then manual. The last step shows that fail() also takes effect after complete().
    AppUpdateStateMachine machine(true, true, std::nullopt);
    machine.start();
    expect(!machine.isPrimaryActionEnabled(), "下载中主按钮必须禁用");
    machine.update(50, 100);
    expect(machine.phase() == AppUpdatePhase::downloading(50, 100), "下载进度状态错误");
    machine.complete(QStringLiteral("/tmp/Quorvane-linux.tgz"));
    expect(machine.isPrimaryActionEnabled(), "下载完成后主按钮必须启用");
    expect(machine.primaryActionTitle() == QStringLiteral("立即更新"), "下载完成后主按钮文案错误");
    machine.fail(QStringLiteral("boom"));
    expect(machine.primaryActionTitle() == QStringLiteral("手动下载"), "失败后主按钮应变为「手动下载」");
    expect(machine.phase() == AppUpdatePhase::manual(QStringLiteral("boom")), "失败状态错误");
    AppUpdateStateMachine noPre(true, false, std::nullopt);
    noPre.start();
    expect(noPre.phase() == AppUpdatePhase::manual(QStringLiteral("无法预下载")), "不能预下载应进入手动态");
    // Also ends in the manual phase, but without force the title stays 立即更新 instead of 手动下载.
    AppUpdateStateMachine optional(false, false, std::nullopt);
    optional.start();
    expect(optional.primaryActionTitle() == QStringLiteral("立即更新"), "非阻断主按钮文案错误");

    const QString app = QStringLiteral("QuorvaneMacApp");
    // Arguments and environment are passed in, so the outcome does not depend on how this process
    // was started.
    expect(AppUpdateLogic::shouldSkipRealCheck({app, QStringLiteral("-uiShot")}, {}), "-uiShot 时必须跳过真实检测");
    expect(AppUpdateLogic::shouldSkipRealCheck({app, QStringLiteral("-appUpdateSelfCheck")}, {}),
           "-appUpdateSelfCheck 时必须跳过真实检测");
    expect(AppUpdateLogic::shouldSkipRealCheck(
               {app}, {{QStringLiteral("QUORVANE_DISABLE_UPDATE_CHECK"), QStringLiteral("1")}}),
           "QUORVANE_DISABLE_UPDATE_CHECK=1 时必须跳过真实检测");
    expect(!AppUpdateLogic::shouldSkipRealCheck({app}, {}), "普通启动不应跳过真实检测");

    return {failures.isEmpty(), kChecks, failures.join(QStringLiteral("; "))};
}

} // namespace AppUpdateSelfCheck
