#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeMemberRowView.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"
#include "tests/fixtures/AnimationTime.h"

#include <QLabel>

namespace qv::test {
namespace {

// The local host's room model with the side panel and the live layer the room window shows over
// it, and more room models on the same hub as the other people.
class MeetingNativeRoomViewsHubTest : public MeetingNativeRoomHarness {
protected:
    void TearDown() override
    {
        for (auto &other : others_) {
            const bool inRoom = other->engine().room() != nullptr;
            other->dismiss();
            if (inRoom)
                waitUntil([&] { return other->connectionText() == QStringLiteral("连接已断开"); }, kWait);
        }
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        others_.clear();
        MeetingNativeRoomHarness::TearDown();
    }

    Model &joinLocal(MeetingNativePanelTab tab)
    {
        Model &model = joinRoom(joinData(QStringLiteral("100")));
        model.chat().panelTab = tab;
        model.onChange = [this, &model] {
            ++changes_;
            panel_.configure(MeetingNativeRoomSidePanel(model));
            layer_.configure(model);
        };
        panel_.resize(360, 600);
        panel_.show();
        layer_.resize(800, 450);
        layer_.show();
        return model;
    }
    // `identity` is a number, the person's user id as well.
    Model &joinOther(const QString &identity, bool camOn)
    {
        MeetingNative::JoinData join = joinData(identity);
        join.uid = identity.toInt(); // a chat from one's own id is taken for an echo
        others_.push_back(std::make_unique<Model>(
            business_.services, Model::Backends {api_, *errors_.reporter, *defaults_}, std::move(join),
            QStringLiteral("account-token"), identity, MeetingNativeVirtualBackground::off, false, camOn));
        Model &model = *others_.back();
        model.start();
        EXPECT_TRUE(waitUntil([&] { return model.joined(); }, kWait));
        return model;
    }
    int chatShowing(const QString &text) const
    {
        int count = 0;
        for (QWidget *row : panel_.rows(MeetingNativePanelTab::chat))
            for (const QLabel *label : row->findChildren<QLabel *>())
                count += label->text() == text;
        return count;
    }
    // The views of the comments with `text`, by id.
    std::vector<MeetingNativeDanmakuView *> flying(const QString &text) const
    {
        std::vector<MeetingNativeDanmakuView *> out;
        for (const auto &[id, view] : layer_.danmakuViews())
            if (view->item().text == text)
                out.push_back(view);
        return out;
    }
    // The member row of the person who is not the local one.
    MeetingNativeMemberRowView *otherRow() const
    {
        for (QWidget *row : panel_.rows(MeetingNativePanelTab::members))
            if (auto *member = qobject_cast<MeetingNativeMemberRowView *>(row))
                if (!member->nameLabel().text().contains(QStringLiteral("(我)")))
                    return member;
        return nullptr;
    }

    AnimationTime animations_;
    std::vector<std::unique_ptr<Model>> others_;
    MeetingNativeSidePanelView panel_;
    MeetingNativeLiveLayerView layer_;
};

TEST_F(MeetingNativeRoomViewsHubTest, ChatFromAnotherRoomModelShowsInThePanelAndFliesAcrossTheLayer)
{
    Model &local = joinLocal(MeetingNativePanelTab::chat);
    Model &other = joinOther(QStringLiteral("200"), false);
    ASSERT_TRUE(waitUntil([&] { return local.roster().humanParticipants().size() == 2; }, kWait));
    ASSERT_EQ(local.danmaku().items().size(), 1u);
    EXPECT_TRUE(local.danmaku().items().front().join) << "the join notice, on lane 0";
    advanceSeconds(2);

    // Six at the same moment. The lanes that freed first go first, so the join notice's lane comes
    // last; the sixth finds every lane busy for 1400 ms and waits for the lowest.
    QStringList texts;
    for (int i = 1; i <= 6; ++i) {
        texts << QStringLiteral("第%1条").arg(i);
        other.chat().sendChat(texts.back());
    }
    ASSERT_TRUE(waitUntil([&] { return chatShowing(texts.back()) == 1; }, kWait));
    const std::int64_t sentAt = business_.time.nowMs();
    std::vector<MeetingNativeDanmakuView *> views;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chatShowing(texts[i]), 1) << "in the panel once";
        const auto shown = flying(texts[i]);
        ASSERT_EQ(shown.size(), 1u) << "one comment view per message";
        views.push_back(shown.front());
        EXPECT_FALSE(views[i]->item().own);
        const int lane = i < 5 ? (i + 1) % 5 : 0;
        EXPECT_EQ(views[i]->item().lane, lane);
        EXPECT_EQ(views[i]->item().delayMs, i < 5 ? 0 : 1400);
        EXPECT_EQ(views[i]->pos(), QPoint(808, lane * MeetingNativeLiveLayerView::laneSpacing + 12))
            << "placed at the right edge of its lane";
    }

    const auto share = [](MeetingNativeDanmakuView *view) {
        return double(808 - view->x()) / (808 + 24 + view->width());
    };
    animations_.advance(700);
    EXPECT_NEAR(share(views[0]), 0.1, 0.01) << "the first five start at once";
    EXPECT_EQ(views[5]->x(), 808) << "the sixth waits its delay";
    animations_.advance(1400);
    EXPECT_NEAR(share(views[0]), 0.3, 0.01);
    EXPECT_NEAR(share(views[5]), 0.1, 0.01) << "then flies at the same speed";
    EXPECT_EQ(views[5]->y(), 12);

    // The room model removes each comment its delay plus the flight after it came; the views go.
    business_.time.advance(std::chrono::milliseconds(7200));
    settle();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(flying(texts[i]).empty()) << i;
    EXPECT_EQ(flying(texts[5]).size(), 1u) << "the sixth stays its delay longer";
    business_.time.advance(std::chrono::milliseconds(1400));
    settle();
    EXPECT_TRUE(layer_.danmakuViews().empty());
    EXPECT_EQ(business_.time.nowMs() - sentAt, 8600);
    for (const QString &text : texts)
        EXPECT_EQ(chatShowing(text), 1) << "the chat keeps what the layer dropped";
}

TEST_F(MeetingNativeRoomViewsHubTest, AMembersCameraShowsInTheirRow)
{
    joinLocal(MeetingNativePanelTab::members);
    Model &other = joinOther(QStringLiteral("200"), true);
    ASSERT_TRUE(waitUntil(
        [&] { return otherRow() && otherRow()->videoView() && !otherRow()->videoView()->frameSize().isEmpty(); },
        kWait));
    EXPECT_FALSE(otherRow()->avatar()) << "the camera in place of the avatar";
    EXPECT_TRUE(otherRow()->track());

    other.engine().setCamera(false, [](qv::Result<void>) {});
    ASSERT_TRUE(waitUntil([&] { return otherRow() && !otherRow()->videoView(); }, kWait));
    EXPECT_TRUE(otherRow()->avatar()) << "camera off: the avatar again";
}

} // namespace
} // namespace qv::test
