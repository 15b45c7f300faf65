// The host background refresh against the real dev server: the first refresh stores the current
// picture, an unchanged one downloads nothing, and a new picture on the server is stored and shown.
#include "app/Classroom/ClassroomBackgroundStore.h"
#include "platform/base/HttpClient.h"
#include "sdk/ClassroomBackgroundImage.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The server is a member, so GoogleTest starts a new process for each test and the process is
// already launching when SetUp runs. The cache directory is not tied to the fixture object, which
// is why both SetUp and TearDown clear it.
class ClassroomBackgroundDevServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A picture left by an earlier run could carry the version the server offers, and the
        // first refresh would then store nothing.
        QDir(*ClassroomBackgroundImage::cacheDirectory()).removeRecursively();
        // Both ports are passed as 0, so the system picks free ones and the address is known only
        // from this line of output. Waiting for it also keeps a request from going out before the
        // server listens.
        const auto match =
            server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        ASSERT_TRUE(match) << server.output().toStdString();
        base = match->captured(1);
    }
    void TearDown() override { QDir(*ClassroomBackgroundImage::cacheDirectory()).removeRecursively(); }

    // One refresh to its end; the version it stored, if any.
    std::optional<QString> refresh()
    {
        // The outer optional tells whether the refresh ended within 15 s, the inner one whether it
        // stored a version. The base gets two extra slashes, so the refresh must trim them to
        // reach the endpoint.
        const auto finished = qv::test::awaitCompletion<std::optional<QString>>(
            [&](auto done) {
                ClassroomBackgroundStore::refreshHostBackground(client, base + QStringLiteral("//"), done);
            },
            15s);
        EXPECT_TRUE(finished.has_value()) << "the refresh ends";
        return finished.value_or(std::nullopt);
    }

    qv::test::ChildProcess server {
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")}};
    QString base;
    qv::HttpClient client;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ClassroomBackgroundDevServerTest, ThePictureIsStoredOnceAndReplacedWhenTheServerHasANewOne)
{
    const auto first = refresh();
    ASSERT_TRUE(first) << server.output().toStdString();
    const QByteArray picture = readFile(*ClassroomBackgroundImage::cacheFile());
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex()), *first)
        << "the dev server's version is the digest of the bytes stored";
    EXPECT_EQ(readFile(*ClassroomBackgroundImage::versionFile()), first->toUtf8());
    const QImage shown = ClassroomBackgroundImage::load();
    ASSERT_EQ(shown.size(), QSize(1920, 1080));
    // One pixel near the corner stands for the whole picture; the last check compares the same
    // pixel after the change.
    const QColor field = shown.pixelColor(20, 20);

    const QDateTime written = QFileInfo(*ClassroomBackgroundImage::cacheFile()).lastModified();
    EXPECT_FALSE(refresh()) << "the same version stores nothing";
    EXPECT_EQ(QFileInfo(*ClassroomBackgroundImage::cacheFile()).lastModified(), written) << "nor rewrites the picture";

    qv::HttpRequest next;
    next.method = "POST";
    next.url = QUrl(base + QStringLiteral("/__dev/classroom/background"));
    // The refresh below finds a new version only if this POST has been answered first, hence the
    // blocking send.
    ASSERT_EQ(client.sendBlocking(next, 5s)->status, 200);
    const auto second = refresh();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_NE(ClassroomBackgroundImage::load().pixelColor(20, 20), field) << "the new picture is loaded from disk";
}

} // namespace
