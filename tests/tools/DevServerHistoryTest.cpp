/*
 * Sends the dev server more crash uploads than it keeps and checks that the newest survive, in the
 * order sent. Both kinds of upload run through one loop: a table entry gives the path to send to,
 * the path and key to read the list back by, and a function that builds the body for a number.
 * That function makes both the uploads and the expected list, so the two can be compared whole. At
 * the end the server must exit with 0 on SIGTERM.
 */
#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"
#include "tests/app/DevServerSession.h"
#include "tools/devserver/DevServer.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

using qv::devserver::DevServer;

// A client that keeps uploading cannot grow the dev server without bound: each list keeps the newest.
TEST(DevServerHistoryTest, KeepsTheNewestUploadsOfEachKind)
{
    qv::test::DevServerSession dev;
    ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString();
    const QString &base = dev.base;
    qv::HttpClient client;

    struct Case {
        const char *uploadPath;
        const char *devPath;
        const char *listKey;
        std::function<qv::json::Json(int)> upload;
    };
    const Case cases[] = {
        {"/api/v1/crash/errors", "/__dev/crash/errors", "batches",
         [](int i) {
             return qv::json::Json {{"events", {{{"clientReportId", "e" + std::to_string(i)}}}}};
         }},
        {"/api/v1/crash/report", "/__dev/crash/reports", "reports",
         [](int i) {
             return qv::json::Json {{"clientReportId", "r" + std::to_string(i)}};
         }},
    };
    constexpr int kExtra = 5;
    // With 5 more than the limit, numbers 0 to 4 have to fall out and 5 to uploads - 1 have to
    // stay.
    const int uploads = int(DevServer::kKeptUploads) + kExtra;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uploadPath);
        for (int i = 0; i < uploads; ++i) {
            const auto accepted = client.sendBlocking({"POST",
                                                       QUrl(base + QLatin1String(c.uploadPath)),
                                                       {{"Content-Type", "application/json"}},
                                                       QByteArray::fromStdString(c.upload(i).dump())},
                                                      std::chrono::seconds(5));
            ASSERT_TRUE(accepted.ok());
            // Uploads past the limit are still answered with 200: an old entry is dropped rather
            // than the new one refused.
            ASSERT_EQ(accepted->status, 200);
        }
        const auto stored =
            client.sendBlocking({"GET", QUrl(base + QLatin1String(c.devPath))}, std::chrono::seconds(5));
        ASSERT_TRUE(stored.ok());
        const auto listing = qv::json::parse(stored->body);
        ASSERT_TRUE(listing.ok());
        qv::json::Json expected = qv::json::Json::array();
        for (int i = kExtra; i < uploads; ++i)
            expected.push_back(c.upload(i));
        EXPECT_EQ((*listing)["data"][c.listKey], expected);
    }
    EXPECT_EQ(dev.server.signalAndWait(SIGTERM), 0);
}

} // namespace
