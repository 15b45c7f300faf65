/*
 * Two room models in one process join the same meeting and talk through real local servers, while
 * the test works their side panels as a user would. Text typed into one panel goes through
 * onSendChat to that attendee's model and over the room server to the other model, whose onChange
 * redraws its panel, where the labels are counted. The room server must be up first because the
 * dev server is started with its URL, and both models must have joined before anything is typed.
 */
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/app/DevServerSession.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Model = MeetingNativeRoomModel;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::RoomServerProcess;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
constexpr auto kWait = std::chrono::seconds(60);

// One person in the meeting: a room model and the side panel the room window would show for it.
struct Attendee {
    // Null until the join answer arrives, so render() must not run before then. Declared ahead of
    // the panel, it is destroyed after it, and the raw model pointer in the panel's onSendChat
    // stays valid for the panel's whole life.
    std::unique_ptr<Model> model;
    MeetingNativeSidePanelView panel;

    void render() { panel.configure(MeetingNativeRoomSidePanel(*model)); }
    QStringList memberNames() const
    {
        QStringList names;
        for (QWidget *row : panel.rows(MeetingNativePanelTab::members))
            if (auto *member = qobject_cast<MeetingNativeMemberRowView *>(row))
                names << member->nameLabel().text();
        // Sorting makes the result independent of row order, so expected lists must be written in
        // sorted order too.
        names.sort();
        return names;
    }
    int chatShowing(const QString &text) const
    {
        int count = 0;
        // Counts labels whose whole text matches, not rows: a message drawn twice gives 2, and a
        // label that merely contains the text gives 0.
        for (QWidget *row : panel.rows(MeetingNativePanelTab::chat))
            for (const QLabel *label : row->findChildren<QLabel *>())
                count += label->text() == text;
        return count;
    }
};

// The demo host and the demo member in meeting 123456789, joined through the dev server on the
// local room server: what one types into its panel's composer shows once in the other's panel,
// and each member list shows both with their roles.
TEST(MeetingNativeSidePanelRoomTest, ChatTypedInOnePanelArrivesOnceInTheOtherAndBothListEachOther)
{
    RoomServerProcess roomServer;
    ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    livekit::setCaptureDevices(std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared()));
    qv::test::ErrorReporterHarness errors;
    errors.start();

    // Declared after the session and the error reporter that the models are given, so both
    // attendees are destroyed before them.
    Attendee host, member;
    for (auto [attendee, phone, name] :
         {std::tuple {&host, DevServerSession::kPhone, QStringLiteral("主持人")},
          std::tuple {&member, DevServerSession::kMemberPhone, QStringLiteral("成员甲")}}) {
        const QString account = session.login(phone);
        const auto joined = awaitCompletion<R<MeetingNative::JoinData>>(
            [&](auto d) { session.api->join(kMeetingNo, name, account, d); });
        // The order matters: value() is read only once an answer has come and is a success.
        ASSERT_TRUE(joined && joined->ok() && joined->value().livekit);
        attendee->model = std::make_unique<Model>(
            qv::Services::live(), Model::Backends {*session.api, *errors.reporter, session.defaults}, joined->value(),
            account, name, MeetingNativeVirtualBackground::off, false, false);
        attendee->model->chat().panelTab = MeetingNativePanelTab::chat;
        attendee->panel.resize(360, 600);
        attendee->panel.show();
        // The pointer is captured by value because the loop variable ends with each pass, while
        // host and member live until the test ends.
        attendee->model->onChange = [attendee] { attendee->render(); };
        Model *model = attendee->model.get();
        attendee->panel.onSendChat = [model](const QString &text) { model->chat().sendChat(text); };
        // Started last, so the callbacks are in place for the model's first change.
        attendee->model->start();
    }
    ASSERT_TRUE(waitUntil([&] { return host.model->joined() && member.model->joined(); }, kWait))
        << host.model->finalText().toStdString() << member.model->finalText().toStdString();

    // The outer spaces exercise trimming. The checks add the counts of the trimmed and the
    // untrimmed form, so either passes, and one label can match only one of them.
    const QString text = QStringLiteral(" 大家好，我到了 ");
    member.panel.input().setText(text);
    QTest::keyClick(&member.panel.input(), Qt::Key_Return);
    EXPECT_EQ(member.panel.input().text(), "");
    ASSERT_TRUE(waitUntil([&] { return host.chatShowing(text.trimmed()) + host.chatShowing(text) > 0; }, kWait))
        << roomServer.output().toStdString();
    // A later message has arrived once the first could have come twice.
    member.panel.input().setText(QStringLiteral("收到"));
    member.panel.sendButton().click();
    ASSERT_TRUE(waitUntil([&] { return host.chatShowing(QStringLiteral("收到")) == 1; }, kWait));
    EXPECT_EQ(host.chatShowing(text.trimmed()) + host.chatShowing(text), 1);

    for (Attendee *attendee : {&host, &member}) {
        attendee->model->chat().panelTab = MeetingNativePanelTab::members;
        // Draws the member rows now instead of waiting for the next onChange.
        attendee->render();
    }
    // The (我) mark follows the viewer while the host's role suffix stays: the host's own row reads
    // 主持人(我) · 主持人 here and 主持人 · 主持人 in the member's list.
    const QStringList both {QStringLiteral("主持人(我) · 主持人"), QStringLiteral("成员甲")};
    const QStringList fromMember {QStringLiteral("主持人 · 主持人"), QStringLiteral("成员甲(我)")};
    EXPECT_TRUE(waitUntil([&] { return host.memberNames() == both; }, kWait))
        << host.memberNames().join('|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return member.memberNames() == fromMember; }, kWait))
        << member.memberNames().join('|').toStdString();

    for (Attendee *attendee : {&member, &host})
        attendee->model->dismiss();
}

} // namespace
