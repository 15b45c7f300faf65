/*
 * Turns an update payload and a download phase into what the update alerts show, and draws the
 * progress part. The namespace functions keep no state: forceText and optional compose the
 * message, while primaryTitle and accessoryFor choose the button title and progress lines for a
 * phase. AppUpdateAlertAccessory::show then renders an AccessoryState. A blocked in-app update
 * switches the wording from installing to downloading from the web page.
 */
#include "app/Update/AppUpdateAlert.h"

#include "app/Update/AppUpdateLogic.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace AppUpdateAlert {
namespace {

QString paragraphs(const QStringList &lines)
{
    return lines.join(QStringLiteral("\n\n"));
}

QString folderName(const QString &installFolder)
{
    return QStringLiteral("「") + installFolder + QStringLiteral("」");
}

} // namespace

QString releaseNotes(const AppUpdatePayload &payload)
{
    return AppUpdateLogic::displayReleaseNotes(payload.releaseNotes, kReleaseNotesLimit);
}

// An absent value means the in-app update is allowed. primaryTitle and accessoryFor test only for
// presence, so even an empty notice counts as blocked.
std::optional<QString> blockedNotice(const AppUpdatePayload &payload)
{
    if (!payload.isInAppUpdateBlocked())
        return std::nullopt;
    return payload.blockedNoticeText();
}

// The notice matters only in the manual phase, where it tells a blocked update from a failed
// download.
QString primaryTitle(const AppUpdatePhase &phase, const std::optional<QString> &notice)
{
    switch (phase.kind) {
    case AppUpdatePhase::Kind::ready:
        return QStringLiteral("立即更新");
    case AppUpdatePhase::Kind::manual:
        return notice ? QStringLiteral("前往网页下载") : QStringLiteral("手动下载");
    case AppUpdatePhase::Kind::idle:
        return QStringLiteral("请稍候…");
    case AppUpdatePhase::Kind::downloading:
        break;
    }
    return QStringLiteral("正在下载…");
}

AccessoryState accessoryFor(const AppUpdatePhase &phase, const std::optional<QString> &notice)
{
    const QString keepOnline = QStringLiteral("下载完成前请保持网络连接");
    switch (phase.kind) {
    case AppUpdatePhase::Kind::ready:
        return {true, 1, QStringLiteral("更新包已下载完成"), QStringLiteral("安装包已校验完成"), true};
    case AppUpdatePhase::Kind::manual:
        if (notice)
            return {false, 0, *notice, QString(), false};
        return {false, 0, QStringLiteral("更新包下载失败,可手动下载"), QStringLiteral("可改用「手动下载」"), true};
    case AppUpdatePhase::Kind::idle:
        return {true, 0, QStringLiteral("准备下载新版本…"), keepOnline, true};
    case AppUpdatePhase::Kind::downloading:
        break;
    }
    // Without a total of at least one byte there is nothing to divide by, so the bar stays at zero
    // and no percentage is shown.
    if (phase.totalBytes < 1)
        return {true, 0, QStringLiteral("正在下载新版本…"), keepOnline, true};
    // Both counts are converted first, since dividing integers would drop the fraction: 1 of 8
    // bytes gives 0.125, and lround makes 12.5 into 13%.
    const double fraction = static_cast<double>(phase.downloadedBytes) / static_cast<double>(phase.totalBytes);
    return {true, std::clamp(fraction, 0.0, 1.0),
            QStringLiteral("正在下载新版本 ") + QString::number(std::lround(fraction * 100)) + QLatin1Char('%'),
            keepOnline, true};
}

QString forceText(const AppUpdatePayload &payload, const QString &installFolder)
{
    QStringList lines {QStringLiteral("当前版本 ") + payload.currentVersion + QStringLiteral(" → 最新版本 ") +
                           payload.latestVersion,
                       QStringLiteral("此更新为强制更新,完成前无法继续使用。")};
    // Empty notes add no paragraph, so the heading never stands alone.
    if (const QString notes = releaseNotes(payload); !notes.isEmpty())
        lines << QStringLiteral("更新内容:\n") + notes;
    if (payload.isInAppUpdateBlocked())
        lines << QStringLiteral("点「前往网页下载」在浏览器打开下载页,重新下载安装包后手动安装。");
    else
        lines << QStringLiteral("下载完成后点「立即更新」打开安装包,把其中的「青岚书苑」程序文件夹解压到") +
                     folderName(installFolder) + QStringLiteral(";完成后从") + folderName(installFolder) +
                     QStringLiteral("重新打开。");
    return paragraphs(lines);
}

Texts optional(const AppUpdatePayload &payload, bool downloaded, const QString &installFolder)
{
    QStringList lines;
    if (const QString notes = releaseNotes(payload); !notes.isEmpty())
        lines << QStringLiteral("更新内容:\n") + notes;
    // Blocked is tested before downloaded, so with both true the text is the notice and the first
    // button leads to the web page.
    const bool blocked = payload.isInAppUpdateBlocked();
    if (blocked)
        lines << payload.blockedNoticeText();
    else if (downloaded)
        lines << QStringLiteral("更新包已下载完成。点「立即更新」打开安装包,把其中的「青岚书苑」程序文件夹解压到") +
                     folderName(installFolder) + QStringLiteral("。");
    else
        lines << QStringLiteral("点「立即更新」前往下载地址。");
    return {QStringLiteral("发现新版本 ") + payload.latestVersion,
            paragraphs(lines),
            {blocked ? QStringLiteral("前往网页下载") : QStringLiteral("立即更新"), QStringLiteral("稍后")}};
}

} // namespace AppUpdateAlert

AppUpdateAlertAccessory::AppUpdateAlertAccessory(QWidget *parent)
    : QWidget(parent)
    , progressBar_(new QProgressBar(this))
    , statusLabel_(new QLabel(this))
    , hintLabel_(new QLabel(QStringLiteral("下载完成前请保持网络连接"), this))
{
    // The frames below end exactly at this height: bar 10 to 22, status 26 to 42, hint 44 to 58.
    setFixedSize(380, 58);
    // Top-down frames of the bar (12 high), the status line (16) and the hint (14).
    progressBar_->setGeometry(0, 10, 380, 12);
    progressBar_->setRange(0, AppUpdateAlert::kBarSteps);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);
    statusLabel_->setGeometry(0, 26, 380, 16);
    hintLabel_->setGeometry(0, 44, 380, 14);
    QFont status = font();
    status.setPixelSize(13);
    statusLabel_->setFont(status);
    QFont hint = font();
    hint.setPixelSize(12);
    hintLabel_->setFont(hint);
    QPalette secondary = palette();
    // Both labels take the placeholder colour as their text colour, which sets them apart from
    // normal text.
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    statusLabel_->setPalette(secondary);
    hintLabel_->setPalette(secondary);
}

// Fills the children only; it does not make this widget visible. The fraction is scaled to the
// bar's steps, so 0.5 lands at half of kBarSteps.
void AppUpdateAlertAccessory::show(const AppUpdateAlert::AccessoryState &state)
{
    progressBar_->setVisible(state.barVisible);
    progressBar_->setValue(static_cast<int>(std::lround(state.fraction * AppUpdateAlert::kBarSteps)));
    // Cut to the label's width using the font set in the constructor, because a plain QLabel would
    // clip a long line without an ellipsis.
    statusLabel_->setText(statusLabel_->fontMetrics().elidedText(state.status, Qt::ElideRight, statusLabel_->width()));
    hintLabel_->setText(state.hint);
    hintLabel_->setVisible(state.hintVisible);
}
