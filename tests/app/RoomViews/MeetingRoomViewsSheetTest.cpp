// Pictures of the meeting room views for a reviewer, written next to the test binary.
#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "app/RoomViews/MeetingNativeNetworkBannerView.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/RoomViews/MeetingNativeVideoTileView.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/VideoCapturer.h"
#include "tests/app/RoomViews/ScriptedSidePanel.h"
#include "tests/fixtures/VideoPictures.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using Json = qv::json::Json;

// The pictures side by side on the stage colour, each under its caption.
QImage sheet(const std::vector<std::pair<QString, QImage>> &pictures)
{
    // Starts at one 16 point margin and adds each picture's width plus 16, so two pictures 320
    // wide give 16 + 336 + 336 = 688. The drawing loop moves x by the same steps; change both
    // together or the last picture is cut off.
    int width = 16, height = 0;
    for (const auto &[caption, image] : pictures) {
        width += image.width() + 16;
        height = std::max(height, image.height());
    }
    // The extra 48 is 32 above the pictures, where the captions go, and 16 below them. A tallest
    // picture of 240 makes a sheet 288 high, and shorter ones leave stage colour beneath.
    QImage out(width, height + 48, QImage::Format_ARGB32);
    out.fill(MeetingNativeTheme::stage());
    QPainter painter(&out);
    painter.setPen(Qt::white);
    int x = 16;
    for (const auto &[caption, image] : pictures) {
        painter.drawText(QRect(x, 4, image.width(), 24), Qt::AlignLeft | Qt::AlignVCenter, caption);
        painter.drawImage(x, 32, image);
        x += image.width() + 16;
    }
    return out;
}

// A view as it looks on the stage: grabbed inside a stage-coloured backdrop.
QImage onStage(QWidget &view)
{
    // The view becomes a child of this local backdrop for the length of the grab, so that its
    // transparent parts are painted over the stage colour instead of a default window colour.
    QWidget backdrop;
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, MeetingNativeTheme::stage());
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    // The backdrop takes the view's current size, so callers must give the view its size before
    // they call.
    backdrop.resize(view.size());
    view.setParent(&backdrop);
    view.move(0, 0);
    // setParent hides a widget even if it was shown before, so the view has to be shown again or
    // it would be absent from the grab.
    view.show();
    backdrop.show();
    const QImage image = backdrop.grab().toImage();
    // A QWidget deletes its children. The callers' views are locals, so the view must leave the
    // backdrop before the backdrop is destroyed at the end of this function.
    view.setParent(nullptr);
    return image;
}

bool save(const QImage &image, const char *name)
{
    // The output directory is a string literal joined to the pattern at compile time. QImage::save
    // returns false when the file can't be written, and the tests expect true.
    return image.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/%1.png").arg(QLatin1String(name)));
}

TEST(MeetingRoomViewsSheetTest, WallsAtSeveralCountsInBothWidths)
{
    for (const auto &[width, height, name] :
         {std::tuple {1000, 640, "MeetingMemberWallRegular"}, std::tuple {520, 640, "MeetingMemberWallCompact"}}) {
        std::vector<std::pair<QString, QImage>> pictures;
        for (const int count : {1, 2, 3, 6, 7, 13}) {
            std::vector<MeetingNativeWallPerson> people;
            // Person 0 is the local host, person 1 speaks while muted and person 2 has a hand up,
            // so a wall needs three people to show all of these. The mute repeats at every third
            // person: 1, 4, 7 and 10.
            for (int i = 0; i < count; ++i)
                people.push_back({.identity = QString::number(1000 + i),
                                  .name = i == 0 ? QStringLiteral("主持人") : QStringLiteral("成员 %1").arg(i),
                                  .micMuted = i % 3 == 1,
                                  .handRaised = i == 2,
                                  .speaking = i == 1,
                                  .isLocal = i == 0,
                                  .isHost = i == 0});
            // A new wall for each count keeps tiles of the previous, smaller wall out of the
            // picture.
            MeetingNativeMemberWallView wall;
            wall.resize(width, height);
            wall.configure(people);
            pictures.emplace_back(QStringLiteral("%1 人").arg(count), onStage(wall));
        }
        EXPECT_TRUE(save(sheet(pictures), name));
    }
}

TEST(MeetingRoomViewsSheetTest, TileStatesBannerAndToast)
{
    // A buffer track has no device behind it: its pictures are the ones this test pushes in
    // through the capturer, so the test runs without a camera.
    auto track = livekit::LocalVideoTrack::createBufferTrack("camera", livekit::TrackSource::Camera, {640, 480}, 30);
    ASSERT_TRUE(track->start().ok());
    // static_pointer_cast checks nothing at run time; it relies on createBufferTrack having made a
    // BufferCapturer.
    auto capturer = std::static_pointer_cast<livekit::BufferCapturer>(track->capturer());

    MeetingNativeParticipant live;
    live.identity = QStringLiteral("7");
    live.cameraTrack = track;
    live.cameraMuted = false;
    live.micMuted = false;
    live.metadata = Json {{"camOn", true}, {"hand", true}};
    // Each state is a copy of the one before with a few fields changed. This one keeps the track
    // and the metadata's camOn but mutes the camera; the next drops the metadata as well and mutes
    // the microphone. A field changed in live therefore reaches all three.
    MeetingNativeParticipant waiting = live;
    waiting.cameraMuted = true;
    MeetingNativeParticipant off = waiting;
    off.metadata = Json::object();
    off.micMuted = true;

    const struct {
        const char *caption;
        const MeetingNativeParticipant *participant;
        QString role;
        bool speaking, showsInfo;
    } states[] = {
        {"画面 · 信息", &live, "host", true, true},          {"画面 · 卡片内", &live, "host", false, false},
        {"视频已开 · 等待", &waiting, "admin", false, true}, {"摄像头关", &off, "participant", false, true},
        {"无人", nullptr, "participant", false, true},
    };
    std::vector<std::pair<QString, QImage>> pictures;
    for (const auto &s : states) {
        MeetingNativeVideoTileView tile;
        tile.resize(320, 240);
        tile.avatar().configure(QStringLiteral("7"), QStringLiteral("李四"));
        tile.configure(s.participant, QStringLiteral("李四"), s.role, s.speaking, livekit::VideoView::MirrorMode::Auto,
                       s.showsInfo);
        tile.show();
        // Only a tile that took a track is waited for. The others would never get a frame and
        // would use up the ten seconds.
        if (tile.track()) {
            int index = 0;
            EXPECT_TRUE(qv::test::waitUntil(
                [&] {
                    // Each poll pushes another picture, with a new index, until the video view
                    // reports a frame size. Grabbing sooner could catch the tile before its first
                    // frame.
                    capturer->capture(qv::test::movingPicture(qv::PixelFormat::I420, 640, 480, index++));
                    return tile.videoView().frameSize().isEmpty() == false;
                },
                std::chrono::seconds(10)));
        }
        pictures.emplace_back(QString::fromUtf8(s.caption), onStage(tile));
    }
    EXPECT_TRUE(save(sheet(pictures), "MeetingVideoTiles"));

    MeetingNativeNetworkBannerView banner;
    banner.show();
    MeetingNativeToastView toast;
    toast.label().setText(QStringLiteral("主持人已将你静音，如需发言请举手申请，主持人同意后即可打开麦克风继续发言，"
                                         "超出两行的部分不会显示"));
    // The toast's height depends on how the text wraps, so it is asked for at the same 360 that is
    // used as the width.
    toast.resize(360, toast.heightForWidth(360));
    toast.show();
    MeetingNativeToastView shortToast;
    shortToast.label().setText(QStringLiteral("已复制会议邀请"));
    shortToast.resize(shortToast.sizeHint());
    shortToast.show();
    EXPECT_EQ(toast.lineCount(360), 2);
    EXPECT_TRUE(save(sheet({{QStringLiteral("网络提示"), onStage(banner)},
                            {QStringLiteral("两行提示"), onStage(toast)},
                            {QStringLiteral("一行提示"), onStage(shortToast)}}),
                     "MeetingNotices"));
}

// A fixed top bar source: a joined, recorded meeting five minutes before its end.
struct PictureTopBar {
    // The getters return constants, so the pictures of the bar differ only by the width it is
    // given.
    QString topBarTitle() const { return QStringLiteral("产品周会"); }
    QString topBarMeetingNo() const { return QStringLiteral("123456789"); }
    QString topBarTimerText() const { return QStringLiteral("52:07"); }
    bool topBarTimerVisible() const { return true; }
    QString topBarOnlineText() const { return QStringLiteral("6 人在线"); }
    bool topBarOnlineVisible() const { return true; }
    bool topBarOnlineHealthy() const { return true; }
    QString topBarStatusText() const { return QStringLiteral("会议中"); }
    bool topBarStatusActive() const { return true; }
    bool topBarRecording() const { return true; }
    QString topBarConnectionText() const { return QStringLiteral("已连接"); }
    bool topBarConnected() const { return true; }
    std::optional<QString> topBarRemainingText() const { return QStringLiteral("剩余 02:40"); }
    bool topBarRemainingUrgent() const { return true; }
};

TEST(MeetingRoomViewsSheetTest, TopBarAtEachWidthThreshold)
{
    std::vector<std::pair<QString, QImage>> pictures;
    // The three smaller widths lie one point below 900, 760 and 680, so each picture shows the bar
    // just under such a width; 1200 is the roomy case.
    for (const int width : {1200, 899, 759, 679}) {
        MeetingNativeTopBarView bar;
        bar.configure(PictureTopBar {});
        bar.resize(width, 64);
        pictures.emplace_back(QStringLiteral("宽 %1").arg(width), onStage(bar));
    }
    EXPECT_TRUE(save(sheet(pictures), "MeetingTopBars"));
}

TEST(MeetingRoomViewsSheetTest, SidePanelPanes)
{
    using namespace qv::test;
    ScriptedPanel model;
    model.unreadChatCount = 2;
    model.online = 3;
    model.manager = true;
    // Messages 3 and 6 are the user's own, so both sides of the chat are in the picture.
    for (int i = 1; i <= 6; ++i)
        model.messages.push_back(message(i, i % 3 == 0));
    // The long text replaces that of message 6, which is an own message, so the wrapping is seen
    // on that side.
    model.messages.back().text = QStringLiteral("这是一条比较长的消息，用来看气泡换行以后的样子是否整齐。");
    model.lines = {line(1, QStringLiteral("大家好，我们开始吧。"), true),
                   line(2, QStringLiteral("先看一下上周的进度"), false)};
    // The line builder gives every line the same speaker; renaming the second shows two speakers.
    model.lines[1].name = QStringLiteral("李雷");
    MeetingNativeParticipant host =
        person("h", "王小明", Json {{"role", "host"}, {"device", {{"kind", "desktop"}, {"label", "电脑"}}}});
    host.micMuted = false;
    host.isLocal = true;
    MeetingNativeParticipant admin = person("a", "韩梅梅", Json {{"role", "admin"}, {"camOn", true}});
    MeetingNativeParticipant member = person("m", "李雷", Json {{"device", {{"kind", "phone"}, {"label", "手机"}}}});
    // This hand is raised through the participant's attributes, while the tile test above sets it
    // in the metadata.
    member.attributes["hand"] = "1";
    model.people = {host, admin, member};
    model.speaking = {"h"};
    std::vector<std::pair<QString, QImage>> pictures;
    for (const auto &[tab, caption] :
         {std::pair {Tab::chat, QStringLiteral("聊天")}, std::pair {Tab::transcript, QStringLiteral("转写")},
          std::pair {Tab::members, QStringLiteral("成员")}}) {
        MeetingNativeSidePanelView panel;
        panel.resize(360, 560);
        panel.show();
        // One model serves all three panels. The tab must be set before configure, which is handed
        // the model to fill the panel from.
        model.tab = tab;
        panel.configure(model);
        QCoreApplication::processEvents(); // rows added to a shown pane show on the next turn
        pictures.emplace_back(caption, onStage(panel));
    }
    EXPECT_TRUE(save(sheet(pictures), "MeetingSidePanel"));
}

} // namespace
