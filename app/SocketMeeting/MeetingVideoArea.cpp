/*
 * Keeps the child tiles in step with a stored roster and the client's track table, and places
 * them. syncParticipantTiles creates and deletes camera and avatar tiles and then calls
 * layoutVideoArea, which also runs after a resize or a change of share. render finds the tile and
 * the decoder description for a received frame and pushes the frame on; a screen frame may create
 * its tile, while a camera frame without a tile is dropped. The client is held by reference and
 * must outlive the area.
 */
#include "app/SocketMeeting/MeetingVideoArea.h"

#include "app/Shared/Style/StylePainting.h"
#include "app/SocketMeeting/MeetingAvatarTile.h"
#include "app/SocketMeeting/MeetingClient.h"
#include "app/SocketMeeting/MeetingVideoTile.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

const QString kCamera = QStringLiteral("camera");
const QString kScreen = QStringLiteral("screen");
const QString kDefaultName = QStringLiteral("参会人");

} // namespace

MeetingVideoArea::MeetingVideoArea(MeetingClient &client, QWidget *parent)
    : QWidget(parent)
    , client_(client)
{}

MeetingVideoArea::~MeetingVideoArea() = default;

// Only stores the list. Tiles, names and avatar states follow at the next syncParticipantTiles, so
// a caller has to run that afterwards.
void MeetingVideoArea::setRoster(std::vector<MeetingParticipant> roster)
{
    roster_ = std::move(roster);
}

// An unknown uid gives the same empty string as a participant without a name, which is why
// showScreenTile checks for the uid itself before it picks the default name.
QString MeetingVideoArea::nameOf(std::uint32_t uid) const
{
    for (const MeetingParticipant &person : roster_)
        if (person.uid == uid)
            return person.name;
    return QString();
}

// Two passes put the local user first and leave the others in roster order: a roster of 5, 7, 9
// with 7 as the local uid becomes 7, 5, 9.
std::vector<MeetingParticipant> MeetingVideoArea::orderedRoster() const
{
    std::vector<MeetingParticipant> ordered;
    for (const MeetingParticipant &person : roster_)
        if (person.uid == client_.selfUid())
            ordered.push_back(person);
    for (const MeetingParticipant &person : roster_)
        if (person.uid != client_.selfUid())
            ordered.push_back(person);
    return ordered;
}

std::vector<MeetingParticipant> MeetingVideoArea::visibleCameraParticipants() const
{
    std::vector<MeetingParticipant> visible;
    for (const MeetingParticipant &person : orderedRoster()) {
        const bool self = person.uid == client_.selfUid();
        // The local camera is judged by the client's own state, not by the roster flag. A remote
        // one needs both the flag and an announced camera track. Past the limit, those later in
        // the order go without a camera tile.
        const bool shown = self ? client_.isCameraOn()
                                : person.camera && client_.tracks().count(MeetingTrack::key(person.uid, kCamera)) > 0;
        if (shown && int(visible.size()) < MeetingClient::kMaxCameras)
            visible.push_back(person);
    }
    return visible;
}

void MeetingVideoArea::syncParticipantTiles()
{
    const std::vector<MeetingParticipant> visible = visibleCameraParticipants();
    std::set<std::uint32_t> visibleUids;
    for (const MeetingParticipant &person : visible)
        visibleUids.insert(person.uid);
    for (auto entry = cameraTiles_.begin(); entry != cameraTiles_.end();) {
        if (visibleUids.count(entry->first)) {
            ++entry;
            continue;
        }
        // The tile is deleted before its map entry is erased, since the entry holds the only
        // pointer used to reach it; erase then yields the next valid position.
        delete entry->second;
        entry = cameraTiles_.erase(entry);
    }
    for (const MeetingParticipant &person : visible) {
        if (cameraTiles_.count(person.uid))
            continue;
        auto *tile = new MeetingVideoTile(this);
        if (person.uid != client_.selfUid()) {
            // The handler outlives this loop, so it captures a copy of the uid; person refers into
            // a vector that is gone when the function returns.
            const std::uint32_t uid = person.uid;
            tile->onNeedsKeyframe = [this, uid] { client_.requestKeyframe(uid, kCamera); };
        } else {
            tile->setLocalPreview([&client = client_] { return client.cameraPreview(); });
        }
        tile->show();
        cameraTiles_[person.uid] = tile;
    }
    // Names are set on every sync, not just at creation, because a tile that stays would otherwise
    // keep the old name after a roster change.
    for (auto &[uid, tile] : cameraTiles_) {
        const QString name = nameOf(uid);
        tile->setName(uid == client_.selfUid() ? name + QStringLiteral("(我)") : name);
    }

    // Avatars go only to people among the first kMaxCameras of the order who have no camera tile.
    // With a limit of nine and twelve people of whom only the last three show a camera, the first
    // nine get avatars and the grid has twelve cells.
    std::set<std::uint32_t> avatarUids;
    const std::vector<MeetingParticipant> ordered = orderedRoster();
    for (std::size_t i = 0; i < ordered.size() && i < std::size_t(MeetingClient::kMaxCameras); ++i)
        if (!visibleUids.count(ordered[i].uid))
            avatarUids.insert(ordered[i].uid);
    for (auto entry = avatarTiles_.begin(); entry != avatarTiles_.end();) {
        if (avatarUids.count(entry->first)) {
            ++entry;
            continue;
        }
        delete entry->second;
        entry = avatarTiles_.erase(entry);
    }
    for (const MeetingParticipant &person : ordered) {
        if (!avatarUids.count(person.uid))
            continue;
        // The reference points into the map: a new uid first gets a null entry, which is filled
        // here, while a known uid keeps its tile and only has its contents updated.
        MeetingAvatarTile *&tile = avatarTiles_[person.uid];
        if (!tile) {
            tile = new MeetingAvatarTile(this);
            tile->show();
        }
        tile->update(person.name, person.role, person.muted, person.uid == client_.selfUid(), person.camera);
    }
    layoutVideoArea();
}

// Takes the rounded-up square root as the column count and rounds the rows up too: 5 tiles give 3
// columns and (5 + 2) / 3 = 2 rows. The minimum of one column avoids a division by zero when there
// are no tiles.
QSize MeetingVideoArea::gridShape(int tiles)
{
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(tiles)))));
    return {columns, (tiles + columns - 1) / columns};
}

void MeetingVideoArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutVideoArea();
}

void MeetingVideoArea::layoutVideoArea()
{
    if (width() <= 40 || height() <= 40)
        return;
    const QRect area = rect().adjusted(kGap, kGap, -kGap, -kGap);
    const bool share = screenTile_ || localShareTile_;
    // This also brings the avatars back once a share has ended, so each removal of a share tile
    // has to be followed by a layout.
    for (auto &[uid, tile] : avatarTiles_)
        tile->setVisible(!share);
    if (localShareTile_)
        localShareTile_->setGeometry(area);
    if (screenTile_) {
        // The filmstrip takes its room only when there are camera tiles: in an area 600 high it
        // needs 96 + 8 = 104, which leaves the share 496.
        const int strip = cameraTiles_.empty() ? 0 : kFilmstripTileHeight + kGap;
        screenTile_->setGeometry(area.x(), area.y(), area.width(), std::max(area.height() - strip, 40));
    }
    const std::vector<MeetingParticipant> ordered = orderedRoster();
    if (share) {
        std::vector<QWidget *> strip;
        for (const MeetingParticipant &person : ordered)
            if (auto found = cameraTiles_.find(person.uid); found != cameraTiles_.end())
                strip.push_back(found->second);
        const int n = int(strip.size());
        if (n == 0)
            return;
        // Tiles shrink to fit one row. In an area 800 wide, four tiles could be 194 wide and are
        // held at 160, while nine get (800 - 64) / 9 = 81.
        const int w = std::min(kFilmstripTileWidth, (area.width() - (n - 1) * kGap) / n);
        // QRect::bottom is one less than y plus height, hence the + 1 that sets the strip flush
        // with the area's lower edge.
        for (int j = 0; j < n; ++j)
            strip[j]->setGeometry(area.x() + j * (w + kGap), area.bottom() + 1 - kFilmstripTileHeight, w,
                                  kFilmstripTileHeight);
        return;
    }
    struct Cell {
        QWidget *tile;
        bool avatar;
    };
    std::vector<Cell> cells;
    // People with neither tile add no cell, so the grid closes up without holes.
    for (const MeetingParticipant &person : ordered) {
        if (auto camera = cameraTiles_.find(person.uid); camera != cameraTiles_.end())
            cells.push_back({camera->second, false});
        else if (auto avatar = avatarTiles_.find(person.uid); avatar != avatarTiles_.end())
            cells.push_back({avatar->second, true});
    }
    const int n = int(cells.size());
    if (n == 0)
        return;
    const QSize shape = gridShape(n);
    const int cellWidth = (area.width() - (shape.width() - 1) * kGap) / shape.width();
    const int cellHeight = (area.height() - (shape.height() - 1) * kGap) / shape.height();
    for (int j = 0; j < n; ++j) {
        // Cells fill row by row: with three columns, index 4 lands in column 1 of row 1. The
        // integer division above may leave a few pixels unused at the right and bottom.
        const QRect cell(area.x() + (j % shape.width()) * (cellWidth + kGap),
                         area.y() + (j / shape.width()) * (cellHeight + kGap), cellWidth, cellHeight);
        if (!cells[j].avatar) {
            cells[j].tile->setGeometry(cell);
            continue;
        }
        // Avatars stay square and centred: a cell of 261 by 300 gives a side of 192, the upper
        // limit.
        const int side = std::min({cell.width(), cell.height(), kMaxAvatarSide});
        QRect square(0, 0, side, side);
        square.moveCenter(cell.center());
        cells[j].tile->setGeometry(square);
    }
}

void MeetingVideoArea::showScreenTile(std::uint32_t uid)
{
    if (uid == client_.selfUid()) {
        // A placard already up is kept, since it may carry the real source title given to
        // showLocalShareTile instead of this general word.
        if (!localShareTile_)
            showLocalShareTile(QStringLiteral("屏幕"));
        return;
    }
    bool known = false;
    for (const MeetingParticipant &person : roster_)
        known = known || person.uid == uid;
    const QString name = known ? nameOf(uid) : kDefaultName;
    if (!screenTile_) {
        screenTile_ = new MeetingVideoTile(this);
        screenTile_->onNeedsKeyframe = [this, uid] { client_.requestKeyframe(uid, kScreen); };
        screenTile_->show();
    }
    screenTile_->setName(name + QStringLiteral(" 的投屏"));
    layoutVideoArea();
    const auto track = client_.tracks().find(MeetingTrack::key(uid, kScreen));
    // The size in the title is the announced one, not that of the frames; a width of zero leaves
    // the plain title.
    if (track != client_.tracks().end() && track->second.width > 0)
        screenTile_->setName(name + QStringLiteral(" 的投屏 · ") + QString::number(track->second.width) +
                             QStringLiteral("×") + QString::number(track->second.height));
}

void MeetingVideoArea::removeScreenTile()
{
    // The QPointers turn null when their widgets die, so a repeated call deletes null, which does
    // nothing, and the layout sees that no share is left.
    delete screenTile_.data();
    delete localShareTile_.data();
    layoutVideoArea();
}

void MeetingVideoArea::showLocalShareTile(const QString &sourceTitle)
{
    delete localShareTile_.data();
    auto *placard = new QWidget(this);
    placard->setObjectName(QStringLiteral("localSharePlacard"));
    placard->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the background and radius to the placard, so the label inside does
    // not inherit the box.
    placard->setStyleSheet(QStringLiteral("#localSharePlacard { background: rgb(15, 26, 38); border-radius: 10px; }"));
    auto *layout = new QVBoxLayout(placard);
    layout->setContentsMargins(12, 12, 12, 12);
    auto *label = new QLabel(QStringLiteral("你正在共享屏幕\n") + sourceTitle);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = inClassSystemFont(17);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    layout->addWidget(label);
    placard->show();
    localShareTile_ = placard;
    layoutVideoArea();
}

void MeetingVideoArea::removeTrack(std::uint32_t uid, const QString &kind)
{
    if (kind == kScreen) {
        removeScreenTile();
        return;
    }
    if (const auto tile = cameraTiles_.find(uid); tile != cameraTiles_.end()) {
        delete tile->second;
        cameraTiles_.erase(tile);
    }
    layoutVideoArea();
    // Decides afresh what the participant gets: an avatar if near the top of the order, or a new
    // camera tile if the client still counts the camera as shown. The client's state should
    // therefore be up to date before this call.
    syncParticipantTiles();
}

void MeetingVideoArea::render(const MeetingProtocol::VideoHeader &header)
{
    if (header.isScreen()) {
        const std::optional<std::uint32_t> sharer = client_.activeScreenUid();
        if (!sharer || *sharer == client_.selfUid())
            return;
        // A frame can come before anyone has asked for the tile. As the sharer is not the local
        // user here, this call surely creates screenTile_, and the push below can rely on it.
        if (!screenTile_)
            showScreenTile(*sharer);
        const auto track = client_.tracks().find(MeetingTrack::key(*sharer, kScreen));
        if (track != client_.tracks().end() && track->second.descriptionData) {
            screenTile_->push(header.payload, track->second.descriptionData, header.keyframe, header.timestampMs,
                              header.width, header.height);
            return;
        }
        // The track's description is missing: ask again, at most every 2 seconds.
        if (!sinceScreenTrackRefresh_.isValid() || sinceScreenTrackRefresh_.elapsed() > 2000) {
            // The timer is invalid until its first start, so the first frame without a description
            // asks at once. The frame itself is dropped.
            sinceScreenTrackRefresh_.start();
            client_.resubscribe();
        }
        return;
    }
    const auto tile = cameraTiles_.find(header.uid);
    if (tile == cameraTiles_.end())
        return;
    const auto track = client_.tracks().find(MeetingTrack::key(header.uid, kCamera));
    if (track != client_.tracks().end() && track->second.descriptionData)
        tile->second->push(header.payload, track->second.descriptionData, header.keyframe, header.timestampMs,
                           header.width, header.height);
}
