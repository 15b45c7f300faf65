// The permission gate of this machine and its scripted twin.
#include "platform/window/PermissionGate.h"

#include "tests/fixtures/ScriptedPermissionGate.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace qv::test;
using qv::window::Permission;
using qv::window::PermissionGate;
using qv::window::PermissionState;

// Collects one answer from a gate. The fields are atomic because the callback may run on another
// thread while the test polls them, and the callback captures this object by pointer, so the
// object has to outlive the request it was handed to.
struct Answer {
    std::atomic<int> count {0};
    std::atomic<bool> granted {false};
    std::atomic<bool> onMainThread {false};

    std::function<void(bool)> callback()
    {
        return [this](bool g) {
            granted = g;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            // Counted last: a test that sees count reach 1 then also sees the granted and
            // onMainThread values stored before it. Counting first would let the wait end on stale
            // flags.
            ++count;
        };
    }
};

TEST(PermissionGateTest, OnX11BothAreAuthorisedAndARequestAnswersOffTheMainThread)
{
    const auto gate = PermissionGate::create();
    for (const Permission permission : {Permission::microphone, Permission::screenCapture, Permission::camera}) {
        EXPECT_EQ(gate->state(permission), PermissionState::authorized);
        // A fresh Answer for each permission, so that waiting for a count of exactly 1 refers to
        // this request alone.
        Answer answer;
        gate->request(permission, answer.callback());
        ASSERT_TRUE(waitUntil([&] { return answer.count == 1; }));
        EXPECT_TRUE(answer.granted);
        EXPECT_FALSE(answer.onMainThread);
    }
}

TEST(PermissionGateTest, TheTwinScriptsEveryStateAndALateGrant)
{
    const struct {
        PermissionState before;
        bool granted;
        PermissionState after;
    } cases[] {
        {PermissionState::notDetermined, true, PermissionState::authorized},
        {PermissionState::restricted, false, PermissionState::restricted},
        {PermissionState::denied, false, PermissionState::denied},
        {PermissionState::authorized, true, PermissionState::authorized},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.before));
        ScriptedPermissionGate gate;
        gate.setState(Permission::microphone, c.before);
        Answer answer;
        gate.request(Permission::microphone, answer.callback());
        ASSERT_TRUE(waitUntil([&] { return answer.count == 1; }));
        EXPECT_EQ(answer.granted, c.granted);
        EXPECT_FALSE(answer.onMainThread);
        EXPECT_EQ(gate.state(Permission::microphone), c.after);
        // Only the microphone was scripted and asked for, so another permission must still read as
        // undetermined.
        EXPECT_EQ(gate.state(Permission::screenCapture), PermissionState::notDetermined);
    }

    // A held prompt answers when told; a grant made later changes the state and answers nothing.
    ScriptedPermissionGate gate;
    gate.holdAnswers(true);
    Answer answer;
    gate.request(Permission::microphone, answer.callback());
    // This can be checked without waiting, since a held request must not answer until
    // answerPending() is called.
    EXPECT_EQ(answer.count, 0);
    gate.answerPending(false);
    ASSERT_TRUE(waitUntil([&] { return answer.count == 1; }));
    EXPECT_FALSE(answer.granted);
    EXPECT_EQ(gate.state(Permission::microphone), PermissionState::denied);
    gate.grantLater(Permission::microphone);
    EXPECT_EQ(gate.state(Permission::microphone), PermissionState::authorized);
    EXPECT_EQ(answer.count, 1);
    // The late grant changed the state without passing through request(), so the tally stays at
    // the single request above.
    EXPECT_EQ(gate.requests(), 1);
}

} // namespace
