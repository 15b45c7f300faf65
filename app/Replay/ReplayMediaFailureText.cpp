/*
 * Turns a named media failure into one Chinese sentence, which the player engine shows on the tile
 * and also reports when the player gives no error text of its own.
 */
#include "app/Replay/ReplayMediaFailureText.h"

std::optional<QString> replayMediaFailureText(qv::media::MediaFailure failure)
{
    using qv::media::MediaFailure;
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // new failure that has no sentence here.
    switch (failure) {
    case MediaFailure::ioError:
        return QStringLiteral("读取录像时出错");
    case MediaFailure::connectionRefused:
        return QStringLiteral("连不上录像服务器");
    case MediaFailure::connectionReset:
        return QStringLiteral("和录像服务器的连接断了");
    case MediaFailure::timedOut:
        return QStringLiteral("录像服务器太久没有响应");
    case MediaFailure::unreachable:
        return QStringLiteral("网络不通");
    case MediaFailure::notFound:
        return QStringLiteral("录像文件找不到了");
    case MediaFailure::forbidden:
        return QStringLiteral("没有权限读取这份录像");
    case MediaFailure::serverError:
        return QStringLiteral("录像服务器出错了");
    case MediaFailure::requestRejected:
        return QStringLiteral("录像服务器拒绝了这次读取");
    case MediaFailure::invalidData:
        return QStringLiteral("录像文件已损坏或格式不对");
    case MediaFailure::unsupportedFormat:
        return QStringLiteral("不支持这种录像格式");
    case MediaFailure::noDecoder:
        return QStringLiteral("无法解码这种视频");
    case MediaFailure::endOfFile:
        return QStringLiteral("录像文件不完整");
    // These two fall through to nullopt, and inspectPlayers then supplies its own general wording.
    case MediaFailure::none:
    case MediaFailure::other:
        break;
    }
    return std::nullopt;
}
