#pragma once

// A classroom controller on virtual time against a scripted business server, with an engine
// that records what the controller asks of it; the test plays the engine's events through the
// controller's delegate.
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "platform/base/DebugLog.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/LogMark.h"
#include "tests/fixtures/ScriptedPermissionGate.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/MediaRelay.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class RecordingClassroomEngine final : public QuorvaneEngine {
public:
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    QuorvaneEngineDelegate *delegate_ = nullptr;

    QuorvaneEngineDelegate *delegate() const override { return delegate_; }
    void setDelegate(QuorvaneEngineDelegate *d) override { delegate_ = d; }
    std::shared_ptr<EventStream> events() override { return nullptr; }
    void setRole(Quorvane::Role) override {}
    void joinRoom(const Quorvane::JoinOptions &o) override { calls->push_back("join " + o.roomId.toStdString()); }
    void leaveClassroom() override { calls->push_back("leave"); }
    void setupLocalVideo(QWidget *) override {}
    // The remote renderers set up, "remote UID" and "secondary UID", kept apart from `calls`.
    std::shared_ptr<std::vector<std::string>> videos = std::make_shared<std::vector<std::string>>();
    void setupRemoteVideo(QWidget *, std::uint64_t uid) override { videos->push_back("remote " + std::to_string(uid)); }
    void setupRemoteSecondaryVideo(QWidget *, std::uint64_t uid) override
    {
        videos->push_back("secondary " + std::to_string(uid));
    }
    void switchCamera() override { calls->push_back("switch camera"); }
    void setMicEnabled(bool on) override { calls->push_back(on ? "mic on" : "mic off"); }
    void setCameraEnabled(bool on) override { calls->push_back(on ? "camera on" : "camera off"); }
    // The devices the engine lists, by type; none unless a test adds some.
    std::shared_ptr<std::map<Quorvane::DeviceType, std::vector<Quorvane::Device>>> devices =
        std::make_shared<std::map<Quorvane::DeviceType, std::vector<Quorvane::Device>>>();
    std::vector<Quorvane::Device> enumerateDevices(Quorvane::DeviceType type) override { return (*devices)[type]; }
    bool setRecordingDevice(const QString &) override { return true; }
    bool setPlaybackDevice(const QString &) override { return true; }
    // The chat messages sent and the virtual backgrounds asked for, kept apart from `calls`.
    std::shared_ptr<std::vector<Quorvane::Message>> chats = std::make_shared<std::vector<Quorvane::Message>>();
    bool sendChatMessage(const Quorvane::Message &m) override
    {
        chats->push_back(m);
        return true;
    }
    std::shared_ptr<std::vector<QString>> backgrounds = std::make_shared<std::vector<QString>>();
    void setVirtualBackground(const QString &key) override { backgrounds->push_back(key); }
    bool sendHandSignal(Quorvane::HandSignal s) override
    {
        calls->push_back("hand " + Quorvane::rawValue(s).toStdString());
        return true;
    }
    bool sendEndSignal() override
    {
        calls->push_back("end");
        return true;
    }
    bool sendHostAwaySignal() override
    {
        calls->push_back("away");
        return true;
    }
    void destroy() override { calls->push_back("destroy"); }
};

// Answers every modal alert that comes up with a key or a button, and keeps what each said.
class AlertAnswerer {
public:
    struct Seen {
        QString text;
        QStringList buttons;
    };
    // `answer` picks what to do with an alert: a key to press, or a button title to click.
    explicit AlertAnswerer(std::function<QString(const Seen &)> answer)
        : answer_(std::move(answer))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    std::vector<Seen> seen;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last_)
            return;
        last_ = box;
        Seen s {box->text(), {}};
        for (QAbstractButton *b : box->buttons())
            s.buttons << b->text();
        seen.push_back(s);
        const QString what = answer_(s);
        QPointer<QMessageBox> guard(box);
        if (what == QLatin1String("Escape") || what == QLatin1String("Return")) {
            QKeyEvent press(QEvent::KeyPress, what == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return,
                            Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            // Return presses nothing: the alert stays, and is then closed with Escape when it has one.
            if (guard && guard->isVisible() && what == QLatin1String("Return")) {
                s.text += QStringLiteral(" [stayed after Return]");
                seen.back() = s;
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
            }
            return;
        }
        for (QAbstractButton *b : box->buttons())
            if (b->text() == what) {
                b->click();
                return;
            }
        box->done(0);
    }

    std::function<QString(const Seen &)> answer_;
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

// True once `object`, deleted later, is gone (deferred deletes run only from the outer loop).
inline bool deletedLater(const QPointer<ClassroomViewController> &object)
{
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    });
}

// The local person as the stage's member wall shows them.
inline MeetingNativeWallPerson localWallPerson(const ClassroomStage &stage)
{
    for (const MeetingNativeWallPerson &p : stage.classroomWall().orderedPeople())
        if (p.isLocal)
            return p;
    return {};
}

class ClassroomHarness {
public:
    VirtualTime time;
    HttpClient http {time};
    HttpFixture server;
    std::shared_ptr<ScriptedPermissionGate> permissions = std::make_shared<ScriptedPermissionGate>();
    std::shared_ptr<std::vector<std::string>> engineCalls;
    std::shared_ptr<std::vector<std::string>> engineVideos;
    std::shared_ptr<std::map<Quorvane::DeviceType, std::vector<Quorvane::Device>>> engineDevices;
    std::shared_ptr<std::vector<Quorvane::Message>> engineChats;
    std::shared_ptr<std::vector<QString>> engineBackgrounds;
    std::vector<LessonRatingSheet::Presentation> ratings;
    std::vector<std::pair<std::string, json::Json>> errors;
    int homesShown = 0;
    QMainWindow window;
    // The annotation relay every opened class joins (a local one, so the class never looks for the
    // built-in relay); it admits every room token, as the seat `relaySeats` names for it, else as a
    // participant's of uid 0.
    std::map<QString, devserver::RelaySeat> relaySeats;
    devserver::MediaRelay annotationRelay {[this](const QString &, const QString &token) {
                                               const auto seat = relaySeats.find(token);
                                               return std::optional(seat != relaySeats.end() ? seat->second
                                                                                             : devserver::RelaySeat {});
                                           },
                                           SystemClock::shared()};

    ClassroomHarness()
    {
        permissions->setState(window::Permission::microphone, window::PermissionState::authorized);
        annotationRelay.listen(0);
    }
    QString annotationRelayUrl() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(annotationRelay.port()); }

    ClassroomViewController::Environment environment()
    {
        return {
            Services {time, time, http},
            server.baseUrl(),
            [this](const Quorvane::QuorvaneLiveKitInfo &) {
                auto engine = std::make_unique<RecordingClassroomEngine>();
                engineCalls = engine->calls;
                engineVideos = engine->videos;
                engineDevices = engine->devices;
                engineChats = engine->chats;
                engineBackgrounds = engine->backgrounds;
                return engine;
            },
            permissions,
            [this](LessonRatingSheet::Presentation p) { ratings.push_back(std::move(p)); },
            [this](ErrorCategory, const QString &, const QString &type, const json::Json &context) {
                errors.emplace_back(type.toStdString(), context);
            },
            [this](QMainWindow &) { ++homesShown; },
            {},
        };
    }

    static ClassroomLaunch launch(Quorvane::Role role)
    {
        ClassroomLaunch l;
        l.roomId = QStringLiteral("room-1");
        l.uid = 42;
        l.role = role;
        l.roomToken = QStringLiteral("rt");
        l.sessionId = QStringLiteral("s-1");
        l.participantId = role == Quorvane::Role::participant ? QStringLiteral("p-42") : QString();
        l.participantCanRate = role == Quorvane::Role::participant;
        l.livekit = {QStringLiteral("ws://127.0.0.1:9"), QStringLiteral("room-1"), QStringLiteral("t")};
        return l;
    }

    // The controller shown in the window (so it joins), or a fresh one when `show` is false.
    QPointer<ClassroomViewController> open(Quorvane::Role role, bool show = true) { return open(launch(role), show); }
    QPointer<ClassroomViewController> open(const ClassroomLaunch &l, bool show = true)
    {
        QPointer<ClassroomViewController> c = ClassroomViewController::present(l, window, environment());
        c->annotation().setRelayUrl(annotationRelayUrl());
        if (show)
            window.show();
        return c;
    }

    // The engine's successful join, as the classroom engine reports it.
    void joined(ClassroomViewController &c, std::uint64_t uid = 42)
    {
        auto &events = c.engineEvents();
        QuorvaneEngine &engine = *c.engine();
        events.onConnectionChanged(engine, Quorvane::ConnectionState::connected,
                                   Quorvane::ConnectionChangedReason::joinSuccess);
        events.onJoined(engine, c.launch().roomId, uid, c.session().role);
    }

    std::vector<net::HttpServerRequest> requestsTo(const QByteArray &path) const
    {
        std::vector<net::HttpServerRequest> found;
        for (const auto &r : server.requests())
            if (r.path == path)
                found.push_back(r);
        return found;
    }

    // Advances virtual time in steps, letting network answers in between reach the main thread.
    void advance(std::chrono::milliseconds span, std::chrono::milliseconds step = std::chrono::milliseconds(100))
    {
        for (std::chrono::milliseconds passed {0}; passed < span; passed += step) {
            time.advance(std::min(step, span - passed));
            QCoreApplication::processEvents();
        }
    }
};

} // namespace qv::test
