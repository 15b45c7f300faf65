#pragma once

#include "app/Meeting/Media/MeetingProtocol.h"
#include "app/SocketMeeting/MeetingParticipant.h"
#include "app/SocketMeeting/MeetingVideoTile.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class MeetingAvatarTile;
class MeetingClient;

// The video area of the socket meeting window: a camera tile for each participant whose camera
// can be shown (at most nine, the local one first), avatar tiles for the others near the top of
// the roster, a remote share with a filmstrip of the camera tiles below it, and a placard while
// the local user shares. Received frames are routed to their tile. Main thread.
class MeetingVideoArea final : public QWidget {
public:
    static constexpr int kGap = 8;
    static constexpr int kFilmstripTileWidth = 160;
    static constexpr int kFilmstripTileHeight = 96;
    static constexpr int kMaxAvatarSide = 192;

    explicit MeetingVideoArea(MeetingClient &client, QWidget *parent = nullptr);
    ~MeetingVideoArea() override;

    // The roster as the meeting view last saw it.
    void setRoster(std::vector<MeetingParticipant> roster);
    std::vector<MeetingParticipant> visibleCameraParticipants() const;
    void syncParticipantTiles();
    void layoutVideoArea();
    void render(const MeetingProtocol::VideoHeader &header);
    void showScreenTile(std::uint32_t uid);
    void removeScreenTile();
    void showLocalShareTile(const QString &sourceTitle);
    // A track-end report: that uid's tile of the kind goes.
    void removeTrack(std::uint32_t uid, const QString &kind);

    // The grid's column and row counts for `tiles` tiles.
    static QSize gridShape(int tiles);

    const std::map<std::uint32_t, MeetingVideoTile *> &cameraTiles() const { return cameraTiles_; }
    const std::map<std::uint32_t, MeetingAvatarTile *> &avatarTiles() const { return avatarTiles_; }
    MeetingVideoTile *screenTile() const { return screenTile_; }
    QWidget *localShareTile() const { return localShareTile_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<MeetingParticipant> orderedRoster() const;
    QString nameOf(std::uint32_t uid) const;

    MeetingClient &client_;
    std::vector<MeetingParticipant> roster_;
    std::map<std::uint32_t, MeetingVideoTile *> cameraTiles_;
    std::map<std::uint32_t, MeetingAvatarTile *> avatarTiles_;
    QPointer<MeetingVideoTile> screenTile_;
    QPointer<QWidget> localShareTile_;
    QElapsedTimer sinceScreenTrackRefresh_;
};
