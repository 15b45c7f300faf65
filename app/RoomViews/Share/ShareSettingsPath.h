#pragma once

#include <QString>

// The privacy settings path the share cards and messages name.
inline QString shareSettingsPath()
{
    return QStringLiteral("设置 → 隐私");
}
