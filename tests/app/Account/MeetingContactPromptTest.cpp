// The support contact prompt against a scripted business server: its texts and one button, the QR
// accessory's loading, picture and failure states, and the process-wide picture cache.
#include "app/Account/MeetingContactPrompt.h"

#include "app/Account/ContactQrAccessoryView.h"
#include "app/Meeting/MeetingApi.h"
#include "tests/app/Account/AccountHarness.h"
#include "tests/app/Shared/AlertLayoutProbe.h"
#include "tests/fixtures/LayoutCheck.h"

#include <QBuffer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Reply = HttpFixture::Reply;

// A single-colour picture as PNG bytes. PNG is lossless, so a pixel read back from the cache can
// be compared with the colour given here.
QByteArray png(const QColor &color)
{
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// One prompt with its own picture cache, so tests do not see each other's pictures. `a` and
// `cache` stand before `prompt` because its initializer uses them; members are built in this order
// and destroyed in reverse.
struct PromptHarness {
    AccountHarness a;
    ContactImageCache cache;
    std::unique_ptr<MeetingContactPrompt> prompt = MeetingContactPrompt::create(a.meetingApi, cache);
    QWidget window;
    int completions = 0;

    PromptHarness() { window.show(); }
    // Adds one contact answer and the picture it points to. A test that expects no download adds
    // the contact answer alone.
    void serve(const char *version, const QColor &color)
    {
        a.business.server.on("GET", "/api/v1/meeting/contact",
                             Reply::json(200, envelope({{"url", "/static/qr.png"}, {"version", version}})));
        a.business.server.on("GET", "/static/qr.png", Reply {200, {{"Content-Type", "image/png"}}, png(color)});
    }
    // Finds the box by its object name among the window's children, so an earlier one must be gone
    // before the next is presented.
    QMessageBox *present(bool hint = false)
    {
        prompt->present(&window, QStringLiteral("客服"), hint, [this] { ++completions; });
        return window.findChild<QMessageBox *>(QStringLiteral("meetingContactPrompt"));
    }
    static ContactQrAccessoryView *accessory(QMessageBox *box) { return box->findChild<ContactQrAccessoryView *>(); }
    // isHidden() tells what was asked of the widget itself, so this also works for a view that is
    // not on screen.
    static bool showsImage(ContactQrAccessoryView *view)
    {
        return !view->imageView()->isHidden() && view->caption()->text() == "扫码联系客服";
    }
    // Waits until the box is deleted, not just closed; otherwise the next present() could find the
    // old box by name.
    void dismiss(QMessageBox *box)
    {
        QPointer<QMessageBox> gone(box);
        box->buttons().at(0)->click();
        waitUntil([&] { return gone.isNull(); });
    }
    // Leaves the contact requests out, so a version check can be told from a download.
    int imageDownloads() const
    {
        int count = 0;
        for (const auto &request : a.business.server.requests())
            count += request.path == "/static/qr.png";
        return count;
    }
};

TEST(MeetingContactPrompt, TextsAndOneButtonThatReturnDoesNotPress)
{
    struct Case {
        bool hint;
        QString informative;
    };
    const std::vector<Case> cases {
        {false, "使用过程中如果遇到问题，请扫码联系客服。"},
        {true, "使用过程中如果遇到问题，请扫码联系客服。\n\n目前仅教练有发起会议权限"},
    };
    // A new harness for each row starts the completion count at zero.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hint);
        PromptHarness p;
        QMessageBox *box = p.present(c.hint);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), "客服");
        EXPECT_EQ(box->informativeText(), c.informative);
        EXPECT_EQ(MeetingContactPrompt::text(c.hint), c.informative);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), "知道了");
        const QStringList findings = LayoutCheck::findings(*box, QStringLiteral("support-prompt"));
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
        // Return would press a default button and so close the box; the box staying open shows
        // that the key presses nothing. The click in dismiss() is what completes the prompt.
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_TRUE(box->isVisible());
        p.dismiss(box);
        EXPECT_EQ(p.completions, 1);
    }
}

// The prompt's text takes the alert's full width above the QR code, which sits above the button.
TEST(MeetingContactPrompt, TheTextSpansTheAlertAndTheCodeSitsAboveTheButton)
{
    PromptHarness p;
    p.serve("v1", Qt::darkGreen);
    QMessageBox *box = p.present(true);
    ASSERT_NE(box, nullptr);
    ContactQrAccessoryView *view = PromptHarness::accessory(box);
    ASSERT_NE(view, nullptr);
    // Measured once the picture is in, so the layout is that of the loaded state.
    ASSERT_TRUE(waitUntil([&] { return box->isVisible() && PromptHarness::showsImage(view); }));
    expectPlatformAlertLayout(*box, view, QStringLiteral(QUORVANE_TEST_OUTPUT_DIR) + QStringLiteral("/Alerts"),
                              QStringLiteral("SupportPrompt"));
    p.dismiss(box);
}

TEST(MeetingContactPrompt, AccessoryGeometryAndStates)
{
    ContactQrAccessoryView view;
    // The picture fills the upper 180 x 180, the caption starts 6 below it and ends at 186 + 16 =
    // 202, the full height. The spinner is centred across, (180 - 40) / 2 = 70, and the failure
    // text keeps 12 on both sides.
    EXPECT_EQ(view.size(), QSize(180, 202));
    EXPECT_EQ(view.imageView()->geometry(), QRect(0, 0, 180, 180));
    EXPECT_EQ(view.caption()->geometry(), QRect(0, 186, 180, 16));
    EXPECT_EQ(view.spinner()->geometry(), QRect(70, 66, 40, 40));
    EXPECT_EQ(view.failure()->geometry(), QRect(12, 70, 156, 80));
    EXPECT_EQ(view.caption()->text(), "二维码加载中…");
    EXPECT_FALSE(view.spinner()->isHidden());
    EXPECT_TRUE(view.imageView()->isHidden());
    view.showFailure();
    EXPECT_TRUE(view.spinner()->isHidden());
    EXPECT_TRUE(view.caption()->isHidden());
    EXPECT_FALSE(view.failure()->isHidden());
    EXPECT_EQ(view.failure()->text(), "二维码加载失败,请直接联系客服。");
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    // A picture that comes after a failure replaces its text and brings the caption back.
    view.show(image);
    EXPECT_TRUE(view.failure()->isHidden());
    EXPECT_TRUE(PromptHarness::showsImage(&view));
}

TEST(MeetingContactPrompt, TheCachedPictureShowsAtOnceAndSkipsAnUnchangedVersion)
{
    PromptHarness p;
    p.serve("3", Qt::darkCyan);
    QMessageBox *first = p.present();
    ContactQrAccessoryView *view = PromptHarness::accessory(first);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->caption()->text(), "二维码加载中…");
    ASSERT_TRUE(waitUntil([&] { return PromptHarness::showsImage(view); }));
    EXPECT_EQ(p.cache.version, "3");
    p.dismiss(first);

    // Same version: the picture from the start, no second download.
    p.a.business.server.on("GET", "/api/v1/meeting/contact",
                           Reply::json(200, envelope({{"url", "/static/qr.png"}, {"version", "3"}})));
    QMessageBox *second = p.present();
    // Checked without waiting: the picture comes from the cache, before the server's answer is
    // handled.
    EXPECT_TRUE(PromptHarness::showsImage(PromptHarness::accessory(second)));
    ASSERT_TRUE(p.a.business.server.waitForRequests(3));
    // The three requests so far are contact, picture, contact. This gives a wrong fourth one 300
    // ms to show up; the result is ignored because the count below decides.
    p.a.business.server.waitForRequests(4, std::chrono::milliseconds(300));
    EXPECT_EQ(p.imageDownloads(), 1);
    p.dismiss(second);

    // Another version: downloaded again and cached.
    p.serve("4", Qt::darkRed);
    QMessageBox *third = p.present();
    ASSERT_TRUE(waitUntil([&] { return p.cache.version == "4"; }));
    EXPECT_EQ(p.imageDownloads(), 2);
    EXPECT_EQ(p.cache.image->pixelColor(0, 0), QColor(Qt::darkRed));
    p.dismiss(third);
}

TEST(MeetingContactPrompt, UnreachableServerShowsTheCachedPictureOrTheFailure)
{
    PromptHarness p;
    p.a.business.server.on("GET", "/api/v1/meeting/contact", Reply {.drop = true}, true);
    QMessageBox *box = p.present();
    ContactQrAccessoryView *view = PromptHarness::accessory(box);
    ASSERT_TRUE(waitUntil([&] { return !view->failure()->isHidden(); }));
    EXPECT_TRUE(view->imageView()->isHidden());
    p.dismiss(box);
    EXPECT_EQ(p.completions, 1);

    QImage earlier(8, 8, QImage::Format_RGB32);
    earlier.fill(Qt::darkGreen);
    // Filled by hand, since nothing could be downloaded in this test.
    p.cache.image = earlier;
    p.cache.version = "1";
    QMessageBox *again = p.present();
    ContactQrAccessoryView *cached = PromptHarness::accessory(again);
    ASSERT_TRUE(p.a.business.server.waitForRequests(2));
    // A condition that stays false makes this a 200 ms pause, in which the dropped connection
    // could still turn the view to its failure state.
    waitUntil([&] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(PromptHarness::showsImage(cached));
    EXPECT_TRUE(cached->failure()->isHidden());
    p.dismiss(again);
}

} // namespace
