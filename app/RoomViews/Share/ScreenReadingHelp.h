#pragma once

#include <QString>

// What lets the program read the screen on Linux, for the share cards and messages: an X11 (Xorg)
// desktop session. Under Wayland it cannot, and no setting grants it.
inline QString screenReadingHelp()
{
    return QStringLiteral("青岚书苑只能在 X11(Xorg)桌面会话中读取屏幕;在 Wayland 会话中请注销,"
                          "在登录界面选择 Xorg 会话后重新登录。");
}

// The same, short enough for a toast or a parenthesis.
inline QString screenReadingHint()
{
    return QStringLiteral("请在 X11(Xorg)桌面会话中投屏");
}
