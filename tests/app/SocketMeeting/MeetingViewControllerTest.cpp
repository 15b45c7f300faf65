// The socket meeting window's pre-join face: the login gate without an account, the stored
// choices read back (the background by exact identifier), a number that is none, the form laid
// out whole in its window (scrolling in a low one), a long information line cut with an ellipsis,
// and the session's log line.
#include "app/SocketMeeting/MeetingViewController.h"

#include "app/Account/MeetingLoginWindowController.h"
#include "app/Meeting/MeetingStoredChoices.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"
#include "tests/fixtures/WebSocketFixture.h"
#include "tests/sdk/ScreenShare/LogTail.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv::test {
namespace {

// Adds to the harness a factory for the controller under test. A test steers the sign-in through
// account_ and the stored choices through defaults_.
class MeetingViewControllerTest : public MeetingNativeRoomHarness {
protected:
    // Builds a new controller from the fixture's present state, so stored choices and server
    // scripts have to be in place before the call.
    std::unique_ptr<MeetingViewController> view()
    {
        // The fixture owns the lookup client, because the form is a local of the test body and
        // must not outlive it.
        lookup_ = std::make_unique<MeetingApi>(business_.services, *defaults_, business_.server.baseUrl());
        // The account is read through a callback, so a later change of account_ is seen the next
        // time the form asks. The account name is fixed, and several other callbacks do nothing or
        // answer empty.
        MeetingViewController::Environment environment {
            {*lookup_, api_, *errors_.reporter, *defaults_, QStringLiteral("https://meet.example.test"),
             [this] { return account_; }, [] { return QStringLiteral("账户名"); }, [] {}, [] { return QString(); },
             [](const QString &, const QString &) { return std::optional<bool>(); },
             [](const MeetingNative::JoinData &, const QString &, const QString &, MeetingNativeVirtualBackground, bool,
                bool) {}},
            [](const QString &meetingNo) { return MeetingLoginWindowController::create(meetingNo, false); },
            false,
        };
        return std::make_unique<MeetingViewController>(std::move(environment), kMeetingNo, QStringLiteral("我"));
    }

    // Signed in by default; the tests of the login gate clear it before building the form.
    QString account_ = QStringLiteral("account-token");
    std::unique_ptr<MeetingApi> lookup_;
};

TEST_F(MeetingViewControllerTest, WithoutAnAccountOnlyTheLoginGateShows)
{
    account_.clear();
    auto form = view();
    // A child widget reports isVisible() only once its window is shown, so the cards can't be
    // checked before this.
    form->show();
    EXPECT_TRUE(form->authCard().isVisible());
    EXPECT_FALSE(form->formCard().isVisible());
    EXPECT_EQ(form->preferredName(), QStringLiteral("账户名")) << "the stored account name first";

    account_ = QStringLiteral("account-token");
    // Nothing tells the form that account_ has changed; this call makes it ask again and swap the
    // cards.
    form->refreshAuthUI();
    EXPECT_FALSE(form->authCard().isVisible());
    EXPECT_TRUE(form->formCard().isVisible());
    // The join form, for a reviewer.
    form->resize(1120, 740);
    EXPECT_TRUE(form->grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-prejoin.png")));
}

TEST_F(MeetingViewControllerTest, TheSnapshotsJoinFormStaysTheFormWhenShownWithoutAnAccount)
{
    account_.clear();
    auto form = view();
    // Prepared before show(), the preview keeps the join form up although the account is empty. It
    // hands back the controller's own widget, not a separate one.
    QWidget *shown = form->preparePreJoinPreview();
    ASSERT_EQ(shown, form.get());
    form->resize(1120, 740);
    form->show();
    EXPECT_TRUE(form->formCard().isVisible());
    EXPECT_FALSE(form->authCard().isVisible()) << "no sign-in card in the picture";
}

TEST_F(MeetingViewControllerTest, TheStoredBackgroundIsMatchedExactlyAndTheStartOptionsReadBack)
{
    // An empty optional means that the key is not written at all. An identifier without an exact
    // match, such as "blur", selects "无", the legacy key counts when the dotted one is absent, and
    // the dotted one wins in the last row, where both are set.
    const struct {
        std::optional<QString> dotted;
        std::optional<QString> legacy;
        QString selected;
    } cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("无")},
        {QStringLiteral("calm-blue"), std::nullopt, QStringLiteral("静谧蓝")},
        {QStringLiteral("blur"), std::nullopt, QStringLiteral("无")},
        {std::nullopt, QStringLiteral("warm-study"), QStringLiteral("暖色书房")},
        {QStringLiteral("unified-ai"), QStringLiteral("warm-study"), QStringLiteral("澄光AI")},
    };
    // The microphone's key is deliberately not written, so that its box shows the default.
    defaults_->setBoolean(MeetingStoredChoices::camOnKey, true);
    for (const auto &c : cases) {
        if (c.dotted)
            defaults_->setString(MeetingStoredChoices::virtualBackgroundKey, *c.dotted);
        if (c.legacy)
            defaults_->setString(MeetingStoredChoices::legacyVirtualBackgroundKey, *c.legacy);
        auto form = view();
        EXPECT_EQ(form->virtualBgPopup().currentText(), c.selected) << c.dotted.value_or("-").toStdString();
        // The count holds for the unmatched "blur" too: an unknown identifier adds no entry.
        EXPECT_EQ(form->virtualBgPopup().count(), 7);
        EXPECT_TRUE(form->camOnBox().isChecked());
        EXPECT_FALSE(form->micOnBox().isChecked()) << "absent is off";
        // A new file for the next row, or the "blur" of the third row would still be stored in the
        // fourth, which needs the dotted key absent. The pointer difference is the row's index, so
        // the first row is followed by defaults-0.json. The camera choice has to be written again.
        defaults_ = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("defaults-%1.json").arg(&c - cases)));
        defaults_->setBoolean(MeetingStoredChoices::camOnKey, true);
    }
}

TEST_F(MeetingViewControllerTest, ANumberThatIsNoneShowsTheOrangeTextAndDisablesJoining)
{
    auto form = view();
    form->show();
    // Nine digits, like the 123456789 used elsewhere here, but starting with 0.
    form->noField().setText(QStringLiteral("012345678"));
    // Asked directly and checked at once: the number is refused without waiting for a server's
    // answer.
    form->decision().refreshInfo();
    EXPECT_EQ(form->infoLabel().text(), MeetingJoinDecision::invalidNumberText);
    // Qt reads eight hex digits as alpha first, so this is an opaque ff9500.
    EXPECT_TRUE(form->infoLabel().styleSheet().contains(QLatin1String("#ffff9500"))) << "system orange";
    EXPECT_FALSE(form->joinButton().isEnabled());
    form->joinButton().click();
    EXPECT_TRUE(form->preErrorLabel().text().isEmpty()) << "a disabled button does nothing";
    // Going past the button shows that join() checks the number itself, and that its refusal goes
    // to the error label and not the information line.
    form->decision().join();
    EXPECT_EQ(form->preErrorLabel().text(), MeetingJoinDecision::invalidNumberText);
}

TEST_F(MeetingViewControllerTest, TheJoinFormFitsTheWindowAndScrollsInALowOneWithNothingOverlapping)
{
    auto form = view();
    form->show();
    // Both message lines are filled, so that the layout is checked with them taking up room.
    form->infoLabel().setText(MeetingJoinDecision::invalidNumberText);
    form->preErrorLabel().setText(MeetingJoinDecision::invalidNumberText);
    // The window's first size, and the least it can be made.
    for (const QSize size : {QSize(1120, 740), QSize(860, 560)}) {
        SCOPED_TRACE(size.height());
        form->resize(size);
        // A shown window may take its new size only later, through events, so the page's size is
        // waited for.
        ASSERT_TRUE(waitUntil([&] { return form->formCard().isVisible() && form->preJoinView().size() == size; }));
        // Layout changes are posted as events. A null receiver delivers those of every widget, so
        // the geometries read below are settled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QWidget &card = form->formCard();
        // A widget's geometry is relative to its parent, so the card is mapped to the page before
        // the two are compared.
        const QRect onPage(card.mapTo(&form->preJoinView(), QPoint(0, 0)), card.size());
        // In the 560 high window the card may reach past the edge and scroll, so containment is
        // required of the taller size only.
        if (size.height() >= 740)
            EXPECT_TRUE(form->preJoinView().rect().contains(onPage)) << "the whole card in the window";
        // Direct children share one coordinate system, which makes their rectangles comparable;
        // deeper widgets lie inside their parents and would count as overlaps. Starting b after a
        // takes each pair once.
        const QList<QWidget *> parts = card.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (int a = 0; a < parts.size(); ++a)
            for (int b = a + 1; b < parts.size(); ++b)
                if (parts[a]->isVisible() && parts[b]->isVisible())
                    EXPECT_FALSE(parts[a]->geometry().intersects(parts[b]->geometry()))
                        << parts[a]->metaObject()->className() << " / " << parts[b]->metaObject()->className();
    }
}

TEST_F(MeetingViewControllerTest, ALongInformationLineEndsInAnEllipsisAtTheFormsEdgeAndReadsWholeAsATip)
{
    const struct {
        const char *title;
        bool cut;
    } cases[] = {{"周会", false}, {"青岚书苑二〇二六年度第四季度全体教研组联合备课与期末复习安排讨论会", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // Scripted before the form is built, as the form asks for the information by itself. The
        // title is captured by value, and the pointer stays good because it refers to a string
        // literal.
        script([title = c.title](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path != kInfoPath)
                return std::nullopt;
            return HttpFixture::Reply::json(200, envelope({{"meetingNo", "123456789"},
                                                           {"title", title},
                                                           {"hostName", "王老师"},
                                                           {"status", "active"},
                                                           {"canJoin", true}}));
        });
        auto form = view();
        form->resize(1120, 740);
        form->show();
        // The line joins title, host and state, with "active" shown as "进行中".
        const QString line = QString::fromUtf8(c.title) + QStringLiteral(" · 主持人 王老师 · 进行中");
        ASSERT_TRUE(waitUntil([&] { return form->infoLabel().text() == line; }, kWait))
            << form->infoLabel().text().toStdString();
        const TailTruncatingLabel &info = form->infoLabel();
        // QRect::right() is one less than left plus width: a label at 32 that is 100 wide has
        // right() 131 and ends at 132. The added 1 gives the true edge.
        EXPECT_LE(info.geometry().right() + 1, form->formCard().width() - 32) << "inside the card's margin";
        EXPECT_LE(info.fontMetrics().horizontalAdvance(info.shownText()), info.contentsRect().width());
        // text() keeps the whole line, as the wait above shows, and shownText() is what fits; the
        // two differ only for the long title.
        EXPECT_EQ(info.shownText() == line, !c.cut);
        if (c.cut)
            EXPECT_TRUE(info.shownText().endsWith(QChar(0x2026))) << info.shownText().toStdString();
        EXPECT_EQ(info.toolTip(), line);
        if (c.cut)
            EXPECT_TRUE(form->grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/socket-meeting-prejoin-long.png")));
    }
}

TEST_F(MeetingViewControllerTest, TheSessionLogsItsMeetingServerWithoutTheAddressQuery)
{
    WebSocketFixture server;
    auto form = view();
    MeetingApi::Join join;
    join.meeting.meetingNo = kMeetingNo;
    join.token = QStringLiteral("join-token");
    // The query carries a token, and the expected log line has to end at the path.
    join.wsUrl = server.url(QStringLiteral("/meeting")) + QStringLiteral("?room=7&token=s3cret");
    // The tail has to exist before the session starts, since the line is expected as soon as
    // startMeeting() returns.
    const LogTail log(QStringLiteral("meeting: socket session"));
    form->session().startMeeting(join, false, false);
    EXPECT_EQ(log.lines().join(u'\n').toStdString(), "meeting: socket session no=123456789 ws=127.0.0.1/meeting");
    // Leaves the session while the local server is still up.
    form->leave();
}

} // namespace
} // namespace qv::test
