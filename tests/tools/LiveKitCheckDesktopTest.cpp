// The executable's LiveKit room check under Xvfb and openbox: "-liveKitCheck URL TOKEN ROOM" opens
// the meeting room window joined straight to that room of the local room server, where a
// livekit-client peer's camera shows; a token the server refuses ends in the room's refusal.
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::test::ChildProcess;
using qv::test::waitUntil;

const QString kRoom = QStringLiteral("livekit-check");
const QString kTitle = QStringLiteral("实时音视频自检");

class LiveKitCheckDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.running());
        ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
    }
    std::unique_ptr<ChildProcess> launch(const QString &token)
    {
        QProcessEnvironment env = display.environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_ERROR_ROOT"), home.filePath(QStringLiteral("errors")));
        return std::make_unique<ChildProcess>(
            QStringLiteral(QUORVANE_APP_BINARY),
            QStringList {QStringLiteral("-liveKitCheck"), roomServer.url(), token, kRoom}, env);
    }
    // The room window as the screen shows it, saved for a reviewer under `name`.
    QImage shot(const QString &window, const QString &name) const
    {
        const auto frame = display.frameGeometry(window);
        const QImage image = frame ? display.screenshot(*frame) : QImage();
        if (!image.isNull())
            image.save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/") + name);
        return image;
    }
    QString roomWindow() const
    {
        QString found;
        waitUntil(
            [&] {
                const QStringList windows = display.windowsTitled(QRegularExpression::escape(kTitle));
                found = windows.isEmpty() ? QString() : windows.first();
                return !found.isEmpty();
            },
            30s);
        return found;
    }
    // The error events the run recorded, as text.
    QString recordedErrors() const
    {
        QString all;
        QDirIterator files(home.filePath(QStringLiteral("errors")), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

    qv::test::XDisplay display;
    qv::test::RoomServerProcess roomServer;
    AppHome home;
};

// Pixels of a vivid colour: the peer's camera, where the room's own look is dark and grey.
int vividPixels(const QImage &picture)
{
    int vivid = 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < rgb.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
        for (int column = 0; column < rgb.width(); ++column) {
            const QColor colour(p[column]);
            vivid += colour.hsvSaturation() > 150 && colour.value() > 80;
        }
    }
    return vivid;
}

// Pixels that differ between two pictures of one size.
int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            changed += p[column] != q[column];
    }
    return changed;
}

TEST_F(LiveKitCheckDesktopTest, TheRoomWindowJoinsTheRoomAndShowsTheOtherParticipantsCamera)
{
    qv::test::JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.joinAndWait(roomServer.url(), roomServer.joinToken(kRoom, QStringLiteral("peer"))))
        << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.publishCameraAndWait({})) << peer.diagnostics().toStdString();

    const auto app = launch(roomServer.joinToken(kRoom, QStringLiteral("linux-check")));
    const QString window = roomWindow();
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
    ASSERT_TRUE(peer.waitFor(qv::test::JsPeer::is("participantConnected", {{"identity", "linux-check"}})))
        << app->output().toStdString() << peer.diagnostics().toStdString();

    // The peer's camera drifts through vivid hues every frame: where it shows, a whole tile is
    // vivid in both of two pictures and changes between them; the room's own look (a clock's
    // digits, the red hang-up button) is neither.
    QImage before, after;
    const bool moving = waitUntil(
        [&] {
            before = shot(window, QStringLiteral("livekit-check-room.png"));
            waitUntil([] { return false; }, 400ms);
            after = shot(window, QStringLiteral("livekit-check-room-later.png"));
            return vividPixels(before) > 20000 && vividPixels(after) > 20000 && changedPixels(before, after) > 20000;
        },
        30s);
    EXPECT_TRUE(moving) << "vivid " << vividPixels(before) << " then " << vividPixels(after) << ", changed "
                        << changedPixels(before, after) << "\n"
                        << app->output().toStdString();
    EXPECT_FALSE(app->output().contains(QStringLiteral("未运行")));
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0) << app->output().toStdString();
}

TEST_F(LiveKitCheckDesktopTest, ATokenTheRoomRefusesEndsInTheRoomsRefusal)
{
    const QString forged =
        qv::test::RoomServerProcess::signToken({{"iss", qv::test::RoomServerProcess::kApiKey},
                                                {"sub", "linux-check"},
                                                {"video", {{"room", kRoom.toStdString()}, {"roomJoin", true}}}},
                                               "not-the-servers-secret");
    const auto app = launch(forged);
    const QString window = roomWindow();
    ASSERT_FALSE(window.isEmpty()) << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return recordedErrors().contains(QStringLiteral("入会失败:")); }, 30s))
        << recordedErrors().toStdString() << app->output().toStdString();
    shot(window, QStringLiteral("livekit-check-refused.png"));
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0) << app->output().toStdString();
}

} // namespace
