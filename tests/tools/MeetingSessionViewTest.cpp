// The socket meeting window's in-meeting face and share mode over the real road: the dev server's
// socket demo meeting, joined through the pre-join form, on the meeting server in this process,
// with another member beside it. The roster and its badges (each name and badge whole inside the
// list), the controls, the meeting audio on a private sound server, the own camera in its tile,
// the end of a meeting in its alert, and share mode's windows; pictures of the grid, of the roster
// and of the filmstrip beside a remote share for a reviewer.
#include "app/Meeting/MeetingNativeApi.h"
#include "app/RoomViews/Share/MeetingShareHudView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/SocketMeeting/MeetingJoinDecision.h"
#include "app/SocketMeeting/MeetingVideoArea.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "livekit/CaptureDevices.h"
#include "platform/audio/AudioSystem.h"
#include "platform/window/FloatingPanel.h"
#include "tests/app/DevServerSession.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/VideoPictures.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/tools/MeetingMember.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/SocketMeetingJoin.h"
#include "tools/meetingserver/MeetingServer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// The form, the other member and endMeeting all use this number, which is what puts them in the
// same meeting.
const QString kNumber = QString::fromLatin1(devserver::demo::kSocketMeetingNo);

// The texts of one roster row: the name first, then "(我)" and the badges.
QStringList rowTexts(QLayoutItem *row)
{
    QStringList texts;
    // findChildren returns the children in the order they were added to the row, so the texts can
    // be compared as a sequence. Taking direct children only keeps out labels nested in another
    // widget of the row.
    for (QLabel *label : row->widget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

// Builds the chain a join goes through: a meeting server in this process, a dev server whose joins
// lead to it, the view in a plain window and a second member. Tests call open() for the form alone
// or join() to enter the meeting, and joinOther() to add the second member. Parts that depend on a
// listening server or on the session are optionals, so SetUp can create them in the right order.
class MeetingSessionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Members are constructed before SetUp runs, so the synthetic camera variable is already
        // set when capture devices left from before are cleared.
        livekit::setCaptureDevices(nullptr);
        ASSERT_TRUE(pulse_.running()) << pulse_.log().toStdString();
        ASSERT_TRUE(server_.listen());
        // The order matters: the address is known once the meeting server listens, and the
        // variable holding it has to be set before the dev server session is created, so that
        // joins lead to this server.
        url_.emplace(devserver::SocketMeetingJoin::kUrlVariable, server_.url().toStdString());
        session_.emplace();
        ASSERT_TRUE(session_->listening()) << session_->server.output().toStdString();
        lookup_.emplace(Services::live(), session_->defaults, session_->base);
        errors_.start();
        hostToken_ = session_->login(DevServerSession::kPhone);
    }
    void TearDown() override
    {
        // The view goes first. The layout made it a child of window_, so destroying the window
        // first would delete the view too, and view_ would then delete it a second time. view_ is
        // declared after window_ in keeping with this.
        view_.reset();
        window_.reset();
        other_.client.leave();
        livekit::setCaptureDevices(nullptr);
    }

    // The window with the form for the demo number, shown, with the host's account.
    void open()
    {
        // The account callbacks are plain stand-alone answers; the token is read from hostToken_
        // when asked for. The same VirtualTime fills the last two places, so one advance() moves
        // both uses of it together.
        MeetingViewController::Environment environment {
            {*lookup_, *session_->api, *errors_.reporter, session_->defaults,
             QStringLiteral("https://meet.example.test"), [this] { return hostToken_; },
             [] { return QStringLiteral("主持人甲"); }, [] {}, [] { return QString(); },
             [](const QString &, const QString &) { return std::optional<bool>(); },
             [](const MeetingNative::JoinData &, const QString &, const QString &, MeetingNativeVirtualBackground, bool,
                bool) {}},
            [](const QString &) { return std::shared_ptr<MeetingLoginWindowController>(); },
            false,
            AudioSystem::create(),
            &time_,
            &time_,
        };
        window_ = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = std::make_unique<MeetingViewController>(std::move(environment), kNumber, QStringLiteral("我"));
        // The request is only counted and the window stays open, so a test can go on looking at
        // the view after leaving.
        view_->onRequestClose = [this] { ++closeRequests_; };
        view_->onTitleChange = [this](const QString &title) { window_->setWindowTitle(title); };
        layout->addWidget(view_.get());
        window_->resize(1120, 740);
        window_->show();
    }

    // Opens the form and joins through it.
    void join()
    {
        open();
        // The button isn't enabled at once, as the form first has to look the meeting up. If it
        // never is, the form's own message is printed with the failure.
        ASSERT_TRUE(waitUntil([&] { return view_->joinButton().isEnabled(); }, 10s))
            << view_->infoLabel().text().toStdString();
        // Enters at the decision part in place of a mouse click, once the button shows that a
        // click would be accepted.
        view_->decision().join();
        ASSERT_TRUE(waitUntil([&] { return view_->client().isConnected(); }, 10s))
            << view_->preErrorLabel().text().toStdString();
    }

    // The other member in the same meeting, through the dev server's join.
    void joinOther()
    {
        // Logs in with another phone, so the meeting gets a second person and not the host again.
        // The join goes through the same API object as the view's, and socketJoin turns its answer
        // into what the client needs.
        const QString token = session_->login(DevServerSession::kMemberPhone);
        const auto joined = awaitCompletion<MeetingNativeApi::Result<MeetingNative::JoinData>>(
            [&](auto done) { session_->api->join(kNumber, QStringLiteral("小周"), token, done); });
        ASSERT_TRUE(joined && joined->ok());
        other_.client.join(*MeetingJoinDecision::socketJoin(joined->value()));
        ASSERT_TRUE(waitUntil([&] { return other_.joined; }, 10s));
    }

    MeetingSessionPart &session() { return view_->session(); }

    // Declared first, so the variable is set before the other members are built and restored after
    // they are gone.
    ScopedEnvironment synthetic_ {"QUORVANE_SYNTHETIC_CAMERAS", "1"};
    PulseServer pulse_;
    // Tokens from the dev server's join are checked here, so the secret comes from meetingSecret()
    // and not from a value made up for the test.
    meetingserver::MeetingServer server_ {meetingserver::meetingSecret()};
    std::optional<ScopedEnvironment> url_;
    std::optional<DevServerSession> session_;
    std::optional<MeetingApi> lookup_;
    ErrorReporterHarness errors_;
    QString hostToken_;
    // What the view times by this moves only when a test calls advance(). Connections, decoding
    // and waitUntil run in real time, so a test may need both: advance() for a delay of the view,
    // waitUntil for an answer.
    VirtualTime time_;
    meeting::Member other_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<MeetingViewController> view_;
    int closeRequests_ = 0;
};

// Follows one meeting from join to leave, and each stage starts from the state the last one left:
// the session alone, the other member's camera, the own microphone and camera, a remote share,
// then no video at all.
TEST_F(MeetingSessionViewTest, TheSessionShowsTheMeetingWithItsRosterControlsAudioAndTiles)
{
    join();
    EXPECT_FALSE(view_->preJoinView().isVisible());
    EXPECT_TRUE(view_->meetingView().isVisible());
    EXPECT_FALSE(session().titleLabel().text().isEmpty());
    EXPECT_EQ(window_->windowTitle(), session().titleLabel().text()) << "the window takes the meeting's title";
    EXPECT_TRUE(waitUntil([&] { return session().audio().isStarted(); })) << "the meeting audio runs with the session";
    EXPECT_TRUE(session().micCell().button()->isEnabled());
    EXPECT_EQ(session().micCell().state(), InClassControlState::off) << "joined muted";
    EXPECT_EQ(session().leaveCell().state(), InClassControlState::danger);

    joinOther();
    other_.client.startCamera();
    // The status counts the local user too, hence 2 with one other member.
    ASSERT_TRUE(waitUntil([&] { return session().statusLabel().text() == QStringLiteral("已连接 · 在线 2"); }))
        << session().statusLabel().text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return view_->videoArea().cameraTiles().count(other_.client.selfUid()) == 1; }, 10s))
        << "the other member's camera gets its tile";
    ASSERT_TRUE(waitUntil([&] { return session().rosterStack().count() == 2; }));
    // Row 0 is the local user, so the newcomer stands in row 1, and the first text of a row is its
    // name.
    EXPECT_EQ(rowTexts(session().rosterStack().itemAt(1)).front(), QStringLiteral("小周"));

    // onMic() toggles. The session was joined muted, so one call opens the microphone; cell and
    // client change within the call, while the first sent audio needs a wait.
    session().onMic();
    EXPECT_EQ(session().micCell().state(), InClassControlState::on);
    EXPECT_FALSE(view_->client().isMuted());
    EXPECT_TRUE(waitUntil([&] { return view_->client().sentAudioFrames > 0; })) << "the microphone is sent";

    // The own camera in a tile of its own, showing the local picture.
    session().onCamera();
    ASSERT_TRUE(view_->client().isCameraOn());
    EXPECT_EQ(session().cameraCell().state(), InClassControlState::on);
    const std::uint32_t self = view_->client().selfUid();
    ASSERT_TRUE(waitUntil([&] { return view_->videoArea().cameraTiles().count(self) == 1; }));
    // Valid only while the own camera is on: the second onCamera() below takes this tile away. The
    // pointer to the other member's tile is used further down, as that camera runs on until
    // stopCamera().
    MeetingVideoTile *own = view_->videoArea().cameraTiles().at(self);
    EXPECT_TRUE(own->showsLocalPreview());
    EXPECT_TRUE(waitUntil([&] { return !own->picture().isNull(); }, 10s)) << "the local camera's picture shows";
    MeetingVideoTile *theirs = view_->videoArea().cameraTiles().at(other_.client.selfUid());
    EXPECT_TRUE(waitUntil([&] { return !theirs->picture().isNull(); }, 15s)) << theirs->debugInfo().toStdString();
    EXPECT_TRUE(window_->grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-grid.png")));
    // Called right after a picture is saved under the same name, so a reported finding can be
    // looked up in the image.
    const auto expectLaidOut = [&](const QString &where) {
        const QStringList findings = LayoutCheck::findings(*window_, where);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
    };
    expectLaidOut(QStringLiteral("socket-meeting-grid"));
    session().onCamera();
    EXPECT_FALSE(view_->client().isCameraOn());
    EXPECT_TRUE(waitUntil([&] { return view_->videoArea().cameraTiles().count(self) == 0; }));

    // A remote share: its tile with the camera tiles in a strip below it.
    auto capturer = std::make_shared<FakeScreenCapturer>();
    capture::ShareableContent content;
    content.displays = {{1, QStringLiteral("Screen"), QRect(0, 0, 1280, 720)}};
    content.mainDisplayId = 1;
    // The content has to be in place before the share starts, because the source picked below
    // names display 1 from this list.
    capturer->setContent(content);
    other_.client.setScreenCapturer(capturer);
    other_.client.startScreenShare({MeetingScreenSource::Kind::display, 1, QStringLiteral("整个屏幕(主显示器)")});
    ASSERT_TRUE(other_.client.isScreenOn());
    ASSERT_TRUE(waitUntil([&] { return view_->videoArea().screenTile() != nullptr; }, 10s));
    int picture = 0;
    // Each poll delivers another picture, so the share keeps producing frames until the view has
    // decoded one. The failure message gives counters from both ends, which shows how far the
    // frames got.
    EXPECT_TRUE(waitUntil(
        [&] {
            capturer->deliver(0, movingPicture(PixelFormat::BGRA, 1920, 1080, picture++));
            return !view_->videoArea().screenTile()->picture().isNull();
        },
        15s))
        << view_->videoArea().screenTile()->debugInfo().toStdString() << " sent=" << other_.client.sentScreenFrames
        << " recv=" << view_->client().receivedVideoFrames << " tracks=" << view_->client().tracks().size()
        << " active=" << view_->client().activeScreenUid().value_or(0);
    // The roster changes as reports come in, so the predicate checks the count first; && then
    // keeps itemAt(1) from being asked for while there is no such row.
    ASSERT_TRUE(waitUntil([&] {
        return session().rosterStack().count() == 2 &&
               rowTexts(session().rosterStack().itemAt(1)).contains(QStringLiteral("投屏"));
    })) << rowTexts(session().rosterStack().itemAt(1)).join(' ').toStdString();
    const QRect screen = view_->videoArea().screenTile()->geometry();
    const QRect strip = theirs->geometry();
    // QRect::bottom() is top + height - 1. A share starting at 0 with a height of 500 has bottom
    // 499, and a strip that starts at 500 passes.
    EXPECT_GE(strip.top(), screen.bottom()) << "the camera tile sits below the share";
    EXPECT_EQ(strip.height(), MeetingVideoArea::kFilmstripTileHeight);
    EXPECT_TRUE(window_->grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-filmstrip.png")));
    expectLaidOut(QStringLiteral("socket-meeting-filmstrip"));
    other_.client.stopScreenShare();
    EXPECT_TRUE(waitUntil([&] { return view_->videoArea().screenTile() == nullptr; }, 10s));
    // The end of the other member's camera takes its tile; an avatar stands in its place.
    other_.client.stopCamera();
    EXPECT_TRUE(waitUntil([&] { return view_->videoArea().cameraTiles().empty(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return view_->videoArea().avatarTiles().count(other_.client.selfUid()) == 1; }, 10s));

    // These checks follow without a wait, so the connection and the audio must be down, and the
    // close requested, by the time onLeave() returns.
    session().onLeave();
    EXPECT_FALSE(view_->joined());
    EXPECT_FALSE(view_->client().isConnected());
    EXPECT_FALSE(session().audio().isStarted());
    EXPECT_EQ(closeRequests_, 1);
}

// Doesn't use join(), because the boxes have to be ticked between opening the form and joining.
// The other member goes in first, so it is there to receive the roster change and the first
// pictures.
TEST_F(MeetingSessionViewTest, TheFormsStartChoicesOpenTheMicrophoneAndTheCameraOfTheJoinedSession)
{
    open();
    joinOther();
    view_->micOnBox().setChecked(true);
    view_->camOnBox().setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return view_->joinButton().isEnabled(); }, 10s));
    view_->decision().join();
    ASSERT_TRUE(waitUntil([&] { return view_->client().isCameraOn(); }, 10s)) << "the camera opens with the session";
    EXPECT_FALSE(view_->client().isMuted());
    EXPECT_EQ(session().cameraCell().state(), InClassControlState::on);
    EXPECT_EQ(session().micCell().state(), InClassControlState::on);

    // The other member hears of it and receives the camera's pictures.
    const std::uint32_t self = view_->client().selfUid();
    // Camera and microphone are looked for in the same roster entry, so the wait ends only when
    // both choices have reached the other side.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto &roster = other_.client.roster();
            return std::any_of(roster.begin(), roster.end(),
                               [&](const MeetingParticipant &p) { return p.uid == self && p.camera && !p.muted; });
        },
        10s));
    // videos holds the headers of the frames this member received; isScreen() tells a camera frame
    // from one of a share, as both would carry the same uid.
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::any_of(other_.videos.begin(), other_.videos.end(),
                               [&](const MeetingProtocol::VideoHeader &h) { return h.uid == self && !h.isScreen(); });
        },
        10s));
    EXPECT_EQ(other_.client.tracks().count(MeetingTrack::key(self, QStringLiteral("camera"))), 1u);
}

TEST_F(MeetingSessionViewTest, TheRosterNamesTheLocalUserAndEarnsEachBadgeOnlyWhenItApplies)
{
    join();
    const std::uint32_t self = view_->client().selfUid();
    // Each case pairs a participant with the row expected for it. The three flags are muted,
    // camera on and sharing, in that order. An empty name falls back to the general word for a
    // participant, and the role is matched exactly: HOST in capitals earns no host badge.
    const struct {
        MeetingParticipant person;
        QStringList texts;
    } cases[] = {
        {{self, QStringLiteral("主持人甲"), QStringLiteral("host"), true, true, false},
         {QStringLiteral("主持人甲"), QStringLiteral("(我)"), QStringLiteral("主持人"), QStringLiteral("静音"),
          QStringLiteral("视频")}},
        {{self + 1, QString(), QStringLiteral("participant"), false, false, false}, {QStringLiteral("参会人")}},
        {{self + 2, QStringLiteral("乙"), QStringLiteral("HOST"), false, false, true},
         {QStringLiteral("乙"), QStringLiteral("投屏")}},
        {{self + 3, QStringLiteral("丙"), QStringLiteral("host"), true, false, false},
         {QStringLiteral("丙"), QStringLiteral("主持人"), QStringLiteral("静音")}},
    };
    // The roster goes straight to the callback that the view has set on its client. People who
    // never connected can thus be listed, and the rows can be checked as soon as the call returns.
    std::vector<MeetingParticipant> roster;
    for (const auto &c : cases)
        roster.push_back(c.person);
    // The client's roster report, as the server's would reach the view.
    view_->client().onRoster(roster);
    ASSERT_EQ(session().rosterStack().count(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(rowTexts(session().rosterStack().itemAt(i)), cases[i].texts) << i;
        // findChild gives the row's first label, the name. Only the local user's, in row 0, is
        // semi-bold.
        const QLabel *name = session().rosterStack().itemAt(i)->widget()->findChild<QLabel *>();
        EXPECT_EQ(name->font().weight(), i == 0 ? QFont::DemiBold : QFont::Normal) << i;
    }
    EXPECT_EQ(session().statusLabel().text(), QStringLiteral("已连接 · 在线 4"));
}

// Two rows are made tight on purpose: the first has a name, the mark for the local user and four
// badges, and the last has a name too long for its row. Short names must not be squeezed to make
// room; the long one gives way so that its badge stays inside.
TEST_F(MeetingSessionViewTest, EveryRosterNameKeepsItsWidthAndEveryBadgeStaysInsideThePanel)
{
    join();
    const std::uint32_t self = view_->client().selfUid();
    const QString longName = QStringLiteral("一位名字特别特别长的参会人同学");
    const std::vector<MeetingParticipant> roster {
        {self, QStringLiteral("演示参会人"), QStringLiteral("host"), true, true, true},
        {self + 1, QStringLiteral("小周"), QStringLiteral("participant"), true, true, true},
        {self + 2, QStringLiteral("乙"), QStringLiteral("participant"), false, false, false},
        {self + 3, longName, QStringLiteral("participant"), false, false, true},
    };
    view_->client().onRoster(roster);
    ASSERT_EQ(session().rosterStack().count(), int(roster.size()));
    // The rows take their places, 4 inside the document's edges, once the scroll area has laid it out.
    QWidget *document = session().rosterStack().itemAt(0)->widget()->parentWidget();
    // Sizes read before the layout has run would say nothing about the final rows. The wait ends
    // when each row is visible and 8 narrower than the document, 4 at either side.
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < session().rosterStack().count(); ++i) {
            const QWidget *row = session().rosterStack().itemAt(i)->widget();
            if (!row->isVisible() || row->width() != document->width() - 8)
                return false;
        }
        return true;
    }));
    const QRect panel = document->parentWidget()->rect(); // the scroll area's viewport
    for (int i = 0; i < int(roster.size()); ++i) {
        SCOPED_TRACE(i);
        const QWidget *row = session().rosterStack().itemAt(i)->widget();
        // A row's own position is relative to the document, which can be scrolled, so it is mapped
        // to the viewport before the two rectangles are compared.
        EXPECT_TRUE(panel.contains(QRect(row->mapTo(document->parentWidget(), QPoint(0, 0)), row->size())))
            << "the row inside the panel";
        const QList<QLabel *> labels = row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        for (const QLabel *label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_TRUE(row->rect().contains(label->geometry())) << "inside its row";
            // horizontalAdvance is the width the text takes on one line, and a narrower label
            // would cut it off. The long name is the exception and only has to keep half of the
            // row.
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (label == labels.front() && label->text() == longName)
                EXPECT_GE(label->width(), row->width() / 2) << "a name too long for the row takes the row";
            else
                EXPECT_GE(label->width(), needed) << "shown whole";
        }
        // Compares each pair of labels once: the first row has 6 of them, which makes 6 * 5 / 2 =
        // 15 pairs. The rectangles all use the row's coordinates, so they can be compared
        // directly.
        for (int a = 0; a < labels.size(); ++a)
            for (int b = a + 1; b < labels.size(); ++b)
                EXPECT_FALSE(labels[a]->geometry().intersects(labels[b]->geometry()))
                    << labels[a]->text().toStdString() << " / " << labels[b]->text().toStdString();
    }
    EXPECT_TRUE(window_->grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-roster.png")));
}

// The end comes from the server with no action by the user. The view has to stop the connection
// and the audio and give the reason, yet leave the window alone: closeRequests_ stays 0 until
// onLeave() is called.
TEST_F(MeetingSessionViewTest, AnEndedMeetingTearsTheSessionDownAndSaysSoOnceInAnAlert)
{
    join();
    ASSERT_TRUE(server_.endMeeting(kNumber));
    ASSERT_TRUE(waitUntil([&] { return !view_->joined(); }, 10s));
    EXPECT_FALSE(view_->client().isConnected());
    EXPECT_FALSE(session().audio().isStarted());
    EXPECT_FALSE(session().statusLabel().text().isEmpty());
    EXPECT_TRUE(session().statusLabel().styleSheet().contains(QStringLiteral("rgba(255, 159, 10")))
        << "the reason in orange";
    // Used up to the click and not after it: closing may delete the box, so from then on the test
    // asks alertBox() and waits for null.
    QMessageBox *alert = session().alertBox();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), session().statusLabel().text());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("好"));
    EXPECT_TRUE(view_->meetingView().isVisible()) << "the view stays until the user closes the window";
    EXPECT_FALSE(session().micCell().button()->isEnabled());
    EXPECT_EQ(closeRequests_, 0);
    alert->buttons().front()->click();
    ASSERT_TRUE(waitUntil([&] { return session().alertBox() == nullptr; })) << "the button closes it";

    // A report after the end, or after leaving, does nothing more.
    view_->client().onClosed(QStringLiteral("again"));
    EXPECT_EQ(session().alertBox(), nullptr);
    session().onLeave();
    EXPECT_EQ(closeRequests_, 1) << "leaving an ended meeting only closes the window";
}

// onLeave() has to cope with a session that was never started: no audio is running, one close
// request goes out and the form is still showing.
TEST_F(MeetingSessionViewTest, LeavingBeforeTheSessionStartsOnlyClosesTheWindow)
{
    open();
    session().onLeave();
    EXPECT_EQ(closeRequests_, 1);
    EXPECT_FALSE(session().audio().isStarted());
    EXPECT_TRUE(view_->preJoinView().isVisible());
}

// A capturer with one display and one window of another program at `windowFrame`.
std::shared_ptr<FakeScreenCapturer> desktop(QRect windowFrame)
{
    auto capturer = std::make_shared<FakeScreenCapturer>();
    capture::ShareableContent content;
    content.displays = {{1, QStringLiteral("Screen"), QRect(0, 0, 1920, 1080)}};
    content.mainDisplayId = 1;
    // Id 42 is the one kEditor names. The frame is what the share follows, so it decides where the
    // brackets, the HUD and the bar are expected.
    content.windows = {{42, QStringLiteral("Editor"), QStringLiteral("editor"), 999, windowFrame, true, true, 0}};
    capturer->setContent(content);
    return capturer;
}

// The id must match the window listed by desktop(). The text is the one the hint shows behind its
// prefix once the share runs.
const MeetingScreenSource kEditor {MeetingScreenSource::Kind::window, 42, QStringLiteral("editor · Editor")};

// The bar's place without a drag: centred on the shared area, 10 above its bottom edge.
QPoint defaultBarOrigin(const QRect &frame, const QWidget &bar)
{
    // QRect's center() and bottom() fall short of the geometric values for an even size, hence the
    // + 1 on both. For a frame at (100, 80) of 800 by 600 and a bar of 400 by 80, x is 499 + 1 -
    // 200 = 300 and y is 679 + 1 - 10 - 80 = 590.
    return {int(std::lround(frame.center().x() + 1 - bar.width() / 2.0)), frame.bottom() + 1 - 10 - bar.height()};
}

// Goes through one share in virtual time, which makes the clock readings exact: 0 s at the start,
// 0.6 s when the hint has changed, 1.6 s after the source has moved and 754.6 s at the last
// reading. The shared window moves from (100, 80) to (300, 200) and keeps its size.
TEST_F(MeetingSessionViewTest, ShareModeStepsTheWindowAsideForTheBracketsHudAndBarThatFollowTheSource)
{
    join();
    const QRect first(100, 80, 800, 600);
    auto capturer = desktop(first);
    view_->client().setScreenCapturer(capturer);
    MeetingSharePart &share = view_->share();

    share.onPickSource(kEditor);
    ASSERT_TRUE(view_->client().isScreenOn());
    // Share mode is already on while the hint still says that the share is starting; the final
    // text comes with the 600 ms advance below.
    EXPECT_EQ(session().hintLabel().text(), QStringLiteral("正在启动屏幕共享…"));
    ASSERT_TRUE(share.shareModeActive());
    EXPECT_TRUE(window_->isMinimized()) << "the meeting window gets out of the way";
    QWidget *overlay = share.shareOverlayWindow();
    QWidget *hud = share.shareHudWindow();
    QWidget *bar = share.shareControlWindow();
    ASSERT_TRUE(overlay && hud && bar);
    // These windows lie over the shared area, so without being left out of capture they would
    // appear in the shared picture. The handle is dereferenced, which needs a window that has been
    // shown.
    for (QWidget *floating : {overlay, hud, bar}) {
        EXPECT_TRUE(floating->isVisible()) << floating->windowTitle().toStdString();
        EXPECT_TRUE(qv::window::leftOutOfCapture(*floating->windowHandle())) << floating->windowTitle().toStdString();
    }
    EXPECT_EQ(overlay->geometry(), first) << "the brackets frame the shared window";
    EXPECT_EQ(hud->y(), first.top() + 10);
    // The frame's middle is 499 + 1 = 500. A HUD with an odd width has its own middle on a half
    // pixel, so a difference of up to 1 is accepted.
    EXPECT_NEAR(hud->x() + hud->width() / 2.0, first.center().x() + 1, 1);
    EXPECT_EQ(bar->pos(), defaultBarOrigin(first, *bar));
    EXPECT_EQ(share.shareHudView()->clockLabel().text(), QStringLiteral("00:00 ·"));
    EXPECT_EQ(share.shareHudView()->countLabel().text(), QStringLiteral("在线 1"));
    ASSERT_TRUE(share.shareControlCells());
    EXPECT_EQ(share.shareControlCells()->share->label()->text(), QStringLiteral("停止共享"));
    EXPECT_EQ(share.shareControlCells()->leave->state(), InClassControlState::danger);
    EXPECT_EQ(session().shareCell().label()->text(), QStringLiteral("停止共享"));

    time_.advance(600ms);
    EXPECT_EQ(session().hintLabel().text(), QStringLiteral("正在共享:editor · Editor"));
    EXPECT_NE(view_->videoArea().localShareTile(), nullptr) << "the placard stands in the video area";

    // The user drags the bar 100 to the right: that offset from the window stays while it moves.
    const QPoint placed = bar->pos();
    bar->move(placed + QPoint(100, 0));
    // The offset may be recorded only after move() has returned, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return share.shareControlDragOffset().has_value(); }));
    // The offset is measured from the shared window's top left corner and not from the screen's.
    // When the window then moves by (200, 120), the bar has to move by the same amount.
    EXPECT_EQ(*share.shareControlDragOffset(), placed + QPoint(100, 0) - first.topLeft());
    const QRect moved(300, 200, 800, 600);
    // Changes the frame in a copy of the current content, so the window keeps its id and is still
    // the one being shared.
    capturer->setContent([&] {
        capture::ShareableContent content = capturer->content().value();
        content.windows.front().frame = moved;
        return content;
    }());
    // Nothing tells the share part about the move; it has to notice the new frame while time
    // passes. 0.6 s and 1 s make 1.6 s, which reads 00:01 because the fraction is dropped.
    time_.advance(1s);
    EXPECT_EQ(share.shareFrame(), moved);
    EXPECT_EQ(overlay->geometry(), moved);
    EXPECT_EQ(bar->pos(), moved.topLeft() + *share.shareControlDragOffset());
    EXPECT_EQ(hud->y(), moved.top() + 10);
    EXPECT_EQ(share.shareHudView()->clockLabel().text(), QStringLiteral("00:01 ·")) << "since the join";
    // 1.6 s and 753 s make 754.6 s; 754 is 12 * 60 + 34, hence 12:34.
    time_.advance(753s);
    EXPECT_EQ(share.shareHudView()->clockLabel().text(), QStringLiteral("12:34 ·"));

    // The members cell brings the window back and the floating windows go; minimising shows them.
    share.onShareBarMembers();
    EXPECT_FALSE(window_->isMinimized());
    for (QWidget *floating : {overlay, hud, bar})
        EXPECT_FALSE(floating->isVisible()) << floating->windowTitle().toStdString();
    // The share has gone on while the floating windows were hidden, so minimising alone brings
    // them back, without picking a source again.
    window_->showMinimized();
    for (QWidget *floating : {overlay, hud, bar})
        EXPECT_TRUE(floating->isVisible()) << floating->windowTitle().toStdString();

    // Stopping restores the window; the next share starts the bar at its own place again.
    share.onShareBarStop();
    EXPECT_FALSE(view_->client().isScreenOn());
    EXPECT_FALSE(share.shareModeActive());
    EXPECT_FALSE(window_->isMinimized());
    for (QWidget *floating : {overlay, hud, bar})
        EXPECT_FALSE(floating->isVisible()) << floating->windowTitle().toStdString();
    EXPECT_EQ(view_->videoArea().localShareTile(), nullptr);
    EXPECT_EQ(session().shareCell().label()->text(), QStringLiteral("共享屏幕"));

    share.onPickSource(kEditor);
    ASSERT_TRUE(share.shareModeActive());
    EXPECT_FALSE(share.shareControlDragOffset());
    // The same bar pointer is used as in the first share, so the control window has to outlive a
    // stop. The capturer still reports the moved frame, and the bar's place is worked out from
    // that without the earlier drag.
    EXPECT_EQ(bar->pos(), defaultBarOrigin(moved, *bar));
    share.onShareBarStop();
}

// Stopping returns the window to the state it had before the share. The test above starts from a
// normal window and gets it back; here it is minimised beforehand, so bringing it up at the end
// would be wrong.
TEST_F(MeetingSessionViewTest, AWindowMinimisedBeforeTheShareStaysMinimisedAfterIt)
{
    join();
    view_->client().setScreenCapturer(desktop(QRect(100, 80, 800, 600)));
    window_->showMinimized();
    view_->share().onPickSource(kEditor);
    ASSERT_TRUE(view_->share().shareModeActive());
    EXPECT_TRUE(view_->share().shareControlWindow()->isVisible());
    view_->share().onShareBarStop();
    EXPECT_FALSE(view_->share().shareModeActive());
    EXPECT_TRUE(window_->isMinimized());
}

// The sources are listed asynchronously. The share button is off in the meantime, so a second
// listing can't be started from it, and it has to be on again when the alert shows, or the user
// could not try once more.
TEST_F(MeetingSessionViewTest, AnEmptySourceListIsToldWithTheSettingsPathAndStartsNoShare)
{
    join();
    auto capturer = std::make_shared<FakeScreenCapturer>();
    capturer->setContent(capture::ShareableContent {});
    view_->client().setScreenCapturer(capturer);
    view_->share().onShare();
    EXPECT_FALSE(session().shareCell().button()->isEnabled()) << "while the sources are listed";
    ASSERT_TRUE(waitUntil([&] { return session().alertBox() != nullptr; }));
    EXPECT_EQ(session().alertBox()->text(), QStringLiteral("没有可共享的屏幕或窗口(") +
                                                QStringLiteral("青岚书苑只能在 X11(Xorg)桌面会话中读取屏幕;在 Wayland "
                                                               "会话中请注销,在登录界面选择 Xorg 会话后重新登录。") +
                                                QStringLiteral(")"));
    EXPECT_TRUE(session().shareCell().button()->isEnabled());
    EXPECT_FALSE(view_->client().isScreenOn());
    EXPECT_FALSE(view_->share().shareModeActive());
}

TEST_F(MeetingSessionViewTest, AShareThatFailsToStartShowsNoPlacardAndItsErrorInOrange)
{
    join();
    auto capturer = desktop(QRect(100, 80, 800, 600));
    // The window is in the content but opening it fails, so the pick itself is valid and the error
    // arises only when the capture starts.
    capturer->setOpenResult(Error {QStringLiteral("X11"), 2, QStringLiteral("no such window")});
    view_->client().setScreenCapturer(capturer);
    view_->share().onPickSource(kEditor);
    EXPECT_FALSE(view_->client().isScreenOn());
    EXPECT_FALSE(view_->share().shareModeActive());
    // The window must not step aside for a share that never began; minimised, it would hide the
    // error shown in its hint.
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_TRUE(session().hintLabel().text().startsWith(QStringLiteral("屏幕共享启动失败:")))
        << session().hintLabel().text().toStdString();
    EXPECT_TRUE(session().hintLabel().styleSheet().contains(QStringLiteral("rgba(255, 159, 10")));
    // 600 ms is the advance after which a working share shows its placard and its final hint in
    // the test above. Passing it here checks that neither appears and that the error text isn't
    // overwritten.
    time_.advance(600ms);
    EXPECT_EQ(view_->videoArea().localShareTile(), nullptr);
    EXPECT_TRUE(session().hintLabel().text().startsWith(QStringLiteral("屏幕共享启动失败:")));
    EXPECT_EQ(session().shareCell().label()->text(), QStringLiteral("共享屏幕"));
}

// Needs the open form but no join, since seconds and count are given as arguments. 754 s reads
// 12:34, and 59 s is the last value before the minutes change.
TEST_F(MeetingSessionViewTest, TheHudPreparedForASnapshotReadsItsClockAndCount)
{
    open();
    const struct {
        int seconds;
        int online;
        QString clock;
    } cases[] = {
        {754, 3, QStringLiteral("12:34 ·")}, {59, 1, QStringLiteral("00:59 ·")}, {0, 2, QStringLiteral("00:00 ·")}};
    for (const auto &c : cases) {
        MeetingShareHudView *hud = view_->share().prepareShareHudPreview(c.seconds, c.online);
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(hud->clockLabel().text(), c.clock);
        EXPECT_EQ(hud->countLabel().text(), QStringLiteral("在线 ") + QString::number(c.online));
        // The HUD must take the size its content asks for, and this is checked anew for each case
        // because the texts change between them.
        EXPECT_EQ(hud->size(), hud->stack().sizeHint());
    }
}

// Prepares both pictures without a join. The form preview returns the view itself and not a copy,
// so the visibility checks on view_ describe just what a snapshot would show.
TEST_F(MeetingSessionViewTest, TheSnapshotPreparationsShowTheFormAndTheSharingBar)
{
    open();
    QWidget *form = view_->preparePreJoinPreview();
    EXPECT_EQ(form, view_.get());
    EXPECT_TRUE(view_->formCard().isVisible());
    EXPECT_FALSE(view_->authCard().isVisible());
    EXPECT_FALSE(view_->meetingView().isVisible());
    const struct {
        bool muted, camera;
        InClassControlState mic, cam;
    } cases[] = {{true, false, InClassControlState::off, InClassControlState::off},
                 {false, true, InClassControlState::on, InClassControlState::on}};
    // The microphone cell is the reverse of the muted flag, so muted = true expects off, while the
    // camera flag maps directly. The preview uses the share part's own control window, so the
    // second case also shows that its cells are updated and don't keep the first case's states.
    for (const auto &c : cases) {
        QWidget *bar = view_->prepareShareBarPreview(c.muted, c.camera);
        ASSERT_EQ(bar, view_->share().shareControlWindow());
        const auto &cells = *view_->share().shareControlCells();
        EXPECT_EQ(cells.mic->state(), c.mic);
        EXPECT_EQ(cells.camera->state(), c.cam);
        EXPECT_EQ(cells.share->state(), InClassControlState::on);
        EXPECT_EQ(cells.share->label()->text(), QStringLiteral("停止共享"));
        EXPECT_EQ(cells.leave->state(), InClassControlState::danger);
        EXPECT_GE(bar->height(), 78);
    }
}

} // namespace
} // namespace qv::test
