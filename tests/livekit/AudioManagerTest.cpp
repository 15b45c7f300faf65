/*
 * Checks how the process-wide AudioManager picks input and output devices from a device source,
 * and when prepare() supplies a source of its own. FixedDevices gives a known list for the choice
 * rules, while the PulseServer fixture plays the sound server for the preparing tests. The tests
 * share one manager through AudioManager::shared(), so the test fixture takes the source away
 * after each one; a source left behind would be kept by the next prepare() and hide the sound
 * server's devices.
 */
#include "livekit/AudioManager.h"

#include "livekit/ErrorCode.h"
#include "livekit/Room.h"
#include "tests/fixtures/PulseServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace livekit {
namespace {

class FixedDevices final : public AudioDeviceSource {
public:
    std::vector<AudioDevice> inputDevices() override
    {
        // The flagged default stands second, so a test can tell it from the device that is merely
        // listed first.
        return {{"mic-usb", "USB microphone", false}, {"mic-builtin", "Built-in microphone", true}};
    }
    // No device is flagged here, which makes the manager fall back to the first.
    std::vector<AudioDevice> outputDevices() override { return {{"speaker", "Speakers", false}}; }
};

class AudioManagerTest : public ::testing::Test {
protected:
    void TearDown() override { AudioManager::shared().setDeviceSource(nullptr); }
};

TEST_F(AudioManagerTest, WithoutASourceThereAreNoDevices)
{
    auto &manager = AudioManager::shared();
    EXPECT_TRUE(manager.inputDevices().empty());
    EXPECT_FALSE(manager.outputDevice());
    EXPECT_EQ(errorCode(manager.setOutputDevice("speaker").error()), ErrorCode::NotFound);
}

TEST_F(AudioManagerTest, ChoosesTheDefaultUntilAnExactIdIsSet)
{
    auto &manager = AudioManager::shared();
    manager.setDeviceSource(std::make_shared<FixedDevices>());
    ASSERT_EQ(manager.inputDevices().size(), 2u);
    EXPECT_EQ(manager.inputDevices().front().id, "mic-usb") << "the source's order is kept";
    EXPECT_EQ(manager.inputDevice()->id, "mic-builtin");
    EXPECT_EQ(manager.outputDevice()->id, "speaker") << "without a default, the first";

    EXPECT_TRUE(manager.setInputDevice("mic-usb").ok());
    EXPECT_EQ(manager.inputDevice()->id, "mic-usb");
    // Differs from a listed id in letter case alone, so this fails if ids are ever matched
    // loosely.
    EXPECT_EQ(errorCode(manager.setInputDevice("MIC-BUILTIN").error()), ErrorCode::NotFound);
    EXPECT_EQ(manager.inputDevice()->id, "mic-usb") << "a failed choice keeps the current one";
}

TEST_F(AudioManagerTest, RoomsPrepareTheSharedAudio)
{
    Room::prepareAudio();
    EXPECT_TRUE(AudioManager::shared().isPrepared());
}

TEST_F(AudioManagerTest, PreparingInstallsTheSoundServersDevices)
{
    qv::test::PulseServer server;
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    auto &manager = AudioManager::shared();
    manager.prepare();
    const auto inputs = manager.inputDevices();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], (AudioDevice {"mic", "Test Microphone", true}));
    EXPECT_EQ(inputs[1], (AudioDevice {"line_in", "Line In", false}));
    EXPECT_EQ(manager.outputDevice()->id, "speaker");
    EXPECT_TRUE(manager.setOutputDevice("headphones").ok());

    manager.prepare();
    EXPECT_EQ(manager.outputDevice()->id, "headphones") << "a second preparation keeps the source and the choice";
}

TEST_F(AudioManagerTest, PreparingKeepsASourceSetByTheApplication)
{
    auto &manager = AudioManager::shared();
    manager.setDeviceSource(std::make_shared<FixedDevices>());
    // Read after the source is set, so that prepare() is the only call between the two readings.
    const auto generation = manager.choiceGeneration();
    manager.prepare();
    EXPECT_EQ(manager.inputDevices().front().id, "mic-usb");
    EXPECT_EQ(manager.choiceGeneration(), generation);
    ASSERT_TRUE(manager.setInputDevice("mic-usb").ok());
    EXPECT_GT(manager.choiceGeneration(), generation) << "running streams notice a new choice";
}

TEST_F(AudioManagerTest, WithoutASoundServerPreparingTriesAgainLater)
{
    auto &manager = AudioManager::shared();
    {
        QTemporaryDir dir;
        // A socket path inside a fresh directory leads nowhere, so the connection fails even on a
        // machine with a running sound server.
        qputenv("PULSE_SERVER", ("unix:" + dir.path() + "/missing").toUtf8());
        manager.prepare();
        qunsetenv("PULSE_SERVER");
    }
    // Being prepared does not mean that devices were found; the later prepare() must still look
    // for a server.
    EXPECT_TRUE(manager.isPrepared());
    EXPECT_TRUE(manager.inputDevices().empty());
    EXPECT_FALSE(manager.inputDevice());

    qv::test::PulseServer server;
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    manager.prepare();
    EXPECT_EQ(manager.inputDevice()->id, "mic");
}

} // namespace
} // namespace livekit
