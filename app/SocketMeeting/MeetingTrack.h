#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// An announced media track of the socket meeting: who sends it, its kind and its decoder
// configuration (the avcC record).
struct MeetingTrack {
    std::uint32_t uid = 0;
    QString kind;
    QString codec = QStringLiteral("h264");
    int width = 0;
    int height = 0;
    int fps = 0;
    std::optional<QByteArray> descriptionData;

    // "<uid>-<kind>", the key of the client's track table.
    static QString key(std::uint32_t uid, const QString &kind) { return QString::number(uid) + u'-' + kind; }

    bool operator==(const MeetingTrack &) const = default;
};
