#pragma once

#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/Room.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace qv::test {

// The meeting room window over a room model on the in-process hub (the room harness's scripted
// business server and virtual time), and other people as plain rooms on the same hub.
class MeetingRoomHarness : public MeetingNativeRoomHarness {
protected:
    void TearDown() override
    {
        if (window_) {
            window_->window().close();
            waitUntil([] { return false; }, std::chrono::milliseconds(50));
            window_.reset();
        }
        for (auto &room : others_)
            room->disconnect();
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        others_.clear();
        MeetingNativeRoomHarness::TearDown();
    }

    // Opens the room window for a host's join answer and waits until the room is joined.
    MeetingNativeRoomViewController &openRoom(MeetingNative::JoinData join, const QString &token = "account-token")
    {
        window_ = std::make_unique<MeetingNativeRoomWindowController>(
            business_.services, Model::Backends {api_, *errors_.reporter, *defaults_}, std::move(join), token,
            QStringLiteral("我自己"), MeetingNativeVirtualBackground::off, false, false);
        window_->showWindow();
        MeetingNativeRoomViewController &room = window_->roomViewController();
        EXPECT_TRUE(waitUntil([&] { return room.model().clock().timersRunning(); }, kWait));
        settle();
        return room;
    }
    MeetingNativeRoomViewController &room() const { return window_->roomViewController(); }

    // Another person in the room: a plain room on the hub with `identity` (a number); `camOn`
    // sets the metadata flag that counts as a camera without any track.
    livekit::Room &joinOther(const QString &identity, const QString &name, bool camOn = false)
    {
        others_.push_back(livekit::Room::create());
        livekit::Room &room = *others_.back();
        const auto joined = awaitCompletion<qv::Result<void>>(
            [&](auto done) {
                const QString metadata = camOn ? QStringLiteral("{\"camOn\":true}") : QString();
                room.connect(hub_->url(), hub_->issueToken({identity, name, metadata}).value(), std::nullopt, done);
            },
            kWait);
        EXPECT_TRUE(joined && joined->ok());
        return room;
    }
    // Publishes a track of `source` on `room`: a synthetic camera or the synthetic display.
    std::shared_ptr<livekit::LocalVideoTrack> publish(livekit::Room &room, livekit::TrackSource source)
    {
        std::shared_ptr<livekit::LocalVideoTrack> track;
        if (source == livekit::TrackSource::ScreenShareVideo) {
            const auto displays = devices_->screenSources(livekit::ScreenCaptureSource::Kind::Display, false).value();
            track = livekit::LocalVideoTrack::createScreenShareTrack(QStringLiteral("screen"), displays.front(), {});
        } else {
            track = livekit::LocalVideoTrack::createCameraTrack();
        }
        const auto published = awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
            [&](auto done) { room.localParticipant()->publishVideoTrack(track, std::nullopt, done); }, kWait);
        EXPECT_TRUE(published && published->ok());
        return track;
    }
    // The leave reports the business server saw: a visibility report that is neither visible nor
    // watching anything, collapsed.
    int leaveReports() const
    {
        int count = 0;
        for (const Seen &s : seenOn(kVisibilityPath))
            count += s.body.value("visible", true) == false && s.body.value("collapsed", false) == true &&
                     s.body.value("watching", Json::array()).empty();
        return count;
    }

    std::unique_ptr<MeetingNativeRoomWindowController> window_;
    std::vector<std::shared_ptr<livekit::Room>> others_;
};

} // namespace qv::test
