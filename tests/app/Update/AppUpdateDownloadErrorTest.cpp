#include "app/Update/AppUpdateDownloadError.h"

#include <gtest/gtest.h>

namespace {

using Kind = AppUpdateDownloadError::Kind;

TEST(AppUpdateDownloadErrorTest, DescriptionsAndReportTypes)
{
    struct Case {
        AppUpdateDownloadError error;
        QString description;
        QString type;
    } cases[] = {
        {AppUpdateDownloadError::badStatusOf(404), QStringLiteral("下载失败(HTTP 404)"),
         QStringLiteral("DownloadError")},
        {AppUpdateDownloadError::sizeMismatchOf(100, 7), QStringLiteral("安装包大小不符(期望 100,实际 7)"),
         QStringLiteral("DownloadError")},
        {AppUpdateDownloadError::moveFailedOf(QStringLiteral("No space left on device")),
         QStringLiteral("安装包保存失败(No space left on device)"), QStringLiteral("DownloadError")},
        {AppUpdateDownloadError::of(Kind::invalidResponse), QStringLiteral("服务器响应异常"),
         QStringLiteral("DownloadError")},
        {AppUpdateDownloadError::of(Kind::sha256Mismatch), QStringLiteral("安装包校验失败(sha256 不匹配)"),
         QStringLiteral("DownloadError")},
        {AppUpdateDownloadError::transferOf(QStringLiteral("HttpClient"), QStringLiteral("Connection refused")),
         QStringLiteral("Connection refused"), QStringLiteral("HttpClientError")},
        {AppUpdateDownloadError::transferOf(QStringLiteral("HttpDownload"), QStringLiteral("The download stalled.")),
         QStringLiteral("The download stalled."), QStringLiteral("HttpDownloadError")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description) << c.description.toStdString();
        EXPECT_EQ(c.error.typeName(), c.type) << c.description.toStdString();
    }
}

} // namespace
