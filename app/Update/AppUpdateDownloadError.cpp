/*
 * Turns a download failure into the text used for logs, reports and the user, and into the
 * exception type of the error report.
 */
#include "app/Update/AppUpdateDownloadError.h"

QString AppUpdateDownloadError::errorDescription() const
{
    switch (kind) {
    case Kind::badStatus:
        return QStringLiteral("下载失败(HTTP ") + QString::number(status) + QStringLiteral(")");
    case Kind::sizeMismatch:
        return QStringLiteral("安装包大小不符(期望 ") + QString::number(expected) + QStringLiteral(",实际 ") +
               QString::number(actual) + QStringLiteral(")");
    case Kind::moveFailed:
        return QStringLiteral("安装包保存失败(") + detail + QStringLiteral(")");
    case Kind::invalidResponse:
        return QStringLiteral("服务器响应异常");
    case Kind::sha256Mismatch:
        return QStringLiteral("安装包校验失败(sha256 不匹配)");
    // The network layer's message is passed on as it is, without a prefix.
    case Kind::transfer:
        break;
    }
    return detail;
}

QString AppUpdateDownloadError::typeName() const
{
    // The domain "HttpDownload" gives "HttpDownloadError".
    return kind == Kind::transfer ? transferDomain + QStringLiteral("Error") : QStringLiteral("DownloadError");
}
