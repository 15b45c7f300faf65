#pragma once

#include "sdk/QuorvaneEngine.h"
#include "sdk/ScreenShare/LiveKitScreenShareHost.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace qv::test {

// A share host that records what it was asked and keeps the sinks it was given, so a test can
// report events through them from any thread.
class ScriptedShareHost : public LiveKitScreenShareHost {
public:
    QStringList calls;
    // Empty until the first start. It holds a copy, which also keeps the configuration's transport
    // alive as long as this host.
    std::optional<Quorvane::ScreenShareConfig> startedWith;
    ScreenShareSink sink; // the newest one given
    QWidget *preview = nullptr;
    // Owned by the host and handed out as a plain pointer, so a caller must not delete it or leave
    // it under a parent that is destroyed first. As a widget member it also needs a QApplication
    // before the host is built.
    QWidget view;

    QWidget *createScreenShareView() override
    {
        calls << QStringLiteral("createScreenShareView");
        return &view;
    }
    void startScreenShare(const Quorvane::ScreenShareConfig &config, ScreenShareSink given) override
    {
        calls << QStringLiteral("startScreenShare");
        startedWith = config;
        sink = std::move(given);
    }
    void stopScreenShare() override { calls << QStringLiteral("stopScreenShare"); }
    void setScreenSharePreview(QWidget *given) override
    {
        calls << QStringLiteral("setScreenSharePreview");
        preview = given;
    }
    void setScreenShareSink(ScreenShareSink given) override
    {
        calls << QStringLiteral("setScreenShareSink");
        // Shares the field with startScreenShare, so whichever call came last decides where events
        // go.
        sink = std::move(given);
    }
    void clearRemoteScreenShare() override { calls << QStringLiteral("clearRemoteScreenShare"); }
};

// A classroom engine that is also a share host; its engine side does nothing.
class ScriptedShareEngine final : public QuorvaneEngine, public ScriptedShareHost {
public:
    QuorvaneEngineDelegate *delegate() const override { return nullptr; }
    void setDelegate(QuorvaneEngineDelegate *) override {}
    std::shared_ptr<EventStream> events() override { return nullptr; }
    void setRole(Quorvane::Role) override {}
    void joinRoom(const Quorvane::JoinOptions &) override {}
    void leaveClassroom() override {}
    void setupLocalVideo(QWidget *) override {}
    void setupRemoteVideo(QWidget *, std::uint64_t) override {}
    void switchCamera() override {}
    void setMicEnabled(bool) override {}
    void setCameraEnabled(bool) override {}
    std::vector<Quorvane::Device> enumerateDevices(Quorvane::DeviceType) override { return {}; }
    bool setRecordingDevice(const QString &) override { return false; }
    bool setPlaybackDevice(const QString &) override { return false; }
    bool sendChatMessage(const Quorvane::Message &) override { return false; }
    bool sendHandSignal(Quorvane::HandSignal) override { return false; }
    bool sendEndSignal() override { return false; }
    bool sendHostAwaySignal() override { return false; }
    void destroy() override {}
};

} // namespace qv::test
