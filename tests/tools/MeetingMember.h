/*
 * Gives tests a meeting client that signs its own token, joins a meeting server and records what
 * it is told, together with helpers to make and measure sound. The client's callbacks append to
 * plain vectors that a test reads afterwards. Sound is handled as 16-bit little-endian samples, so
 * tone() can supply what power() measures.
 */
#pragma once

#include "app/SocketMeeting/MeetingClient.h"
#include "tools/meetingserver/MeetingServer.h"
#include "tools/meetingserver/MeetingToken.h"

#include <QDateTime>

#include <cmath>
#include <vector>

// A socket meeting participant for tests against the meeting server, and the sound it hears.
namespace qv::test::meeting {

// Default signing key for tokens; a test can pass another key to join() to present a token signed
// differently.
inline const QByteArray kSecret("test-secret");

// As a default argument this is evaluated at each call, so every join gets a fresh expiry in epoch
// seconds.
inline std::int64_t inAnHour()
{
    return QDateTime::currentSecsSinceEpoch() + 3600;
}

// One participant: a client and what it heard.
struct Member {
    MeetingClient client;
    std::vector<QString> errors, closes;
    std::vector<MeetingProtocol::VideoHeader> videos;
    std::vector<MeetingTrack> tracks;
    std::vector<bool> forcedKeys;
    std::vector<QByteArray> audio;
    bool joined = false;

    // The callbacks capture this, so a Member must stay at one address: a copied or moved one
    // would still record into the original.
    Member()
    {
        client.onJoined = [this](const auto &, const auto &) { joined = true; };
        client.onError = [this](const QString &e) { errors.push_back(e); };
        client.onClosed = [this](const QString &r) { closes.push_back(r); };
        client.onVideo = [this](const MeetingProtocol::VideoHeader &h) { videos.push_back(h); };
        client.onTrack = [this](const MeetingTrack &t) { tracks.push_back(t); };
        client.onForceKey = [this](bool screen) { forcedKeys.push_back(screen); };
        client.onAudio = [this](const QByteArray &pcm) { audio.push_back(pcm); };
    }
    void join(const qv::meetingserver::MeetingServer &server, std::uint32_t uid, const QString &name,
              const QByteArray &secret = kSecret, std::int64_t exp = inAnHour())
    {
        join(server.url(), uid, name, secret, exp);
    }
    // Joins the meeting server at `url` (ws://127.0.0.1:PORT/meeting).
    void join(const QString &url, std::uint32_t uid, const QString &name, const QByteArray &secret = kSecret,
              std::int64_t exp = inAnHour())
    {
        MeetingApi::Join join;
        join.meeting.meetingNo = QStringLiteral("900001");
        join.wsUrl = url;
        // The token names the same meeting number as the join data.
        join.token = qv::meetingserver::signMeetingToken(
            {QStringLiteral("900001"), uid, name, QStringLiteral("participant"), exp}, secret);
        client.join(join);
    }
};

// Mean square of the 16-bit samples of the received chunks.
inline double power(const std::vector<QByteArray> &chunks)
{
    double sum = 0;
    qint64 count = 0;
    for (const auto &chunk : chunks)
        for (qsizetype i = 0; i + 1 < chunk.size(); i += 2) {
            // Going through unsigned bytes stops a low byte of 0x80 or more from sign-extending
            // into the high one. Bytes 0x40 0x1F give 0x1F40, or 8000. An odd last byte is
            // skipped, and no samples give 0.
            const auto sample =
                std::int16_t(std::uint16_t(std::uint8_t(chunk[i])) | (std::uint16_t(std::uint8_t(chunk[i + 1])) << 8));
            sum += double(sample) * sample;
            ++count;
        }
    return count ? sum / double(count) : 0;
}

// Makes 20 ms of a 440 Hz tone at 16 kHz. A chunk holds 8.8 cycles, so consecutive indexes are
// needed to keep the wave continuous. Its mean square is about 8000 * 8000 / 2 = 32,000,000.
inline QByteArray tone(int index)
{
    QByteArray pcm(640, '\0');
    for (int i = 0; i < 320; ++i) {
        const auto sample = std::int16_t(8000 * std::sin(2 * M_PI * 440 * (index * 320 + i) / 16000.0));
        pcm[2 * i] = char(std::uint16_t(sample) & 0xff);
        pcm[2 * i + 1] = char(std::uint16_t(sample) >> 8);
    }
    return pcm;
}

} // namespace qv::test::meeting
