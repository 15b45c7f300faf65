#include "livekit/AudioManager.h"
#include "livekit/ErrorCode.h"
#include "livekit/Room.h"

#include <gtest/gtest.h>

namespace livekit {
namespace {

class FixedDevices final : public AudioDeviceSource {
public:
    std::vector<AudioDevice> inputDevices() override
    {
        return {{"mic-usb", "USB microphone", false}, {"mic-builtin", "Built-in microphone", true}};
    }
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
    EXPECT_EQ(errorCode(manager.setInputDevice("MIC-BUILTIN").error()), ErrorCode::NotFound);
    EXPECT_EQ(manager.inputDevice()->id, "mic-usb") << "a failed choice keeps the current one";
}

TEST_F(AudioManagerTest, RoomsPrepareTheSharedAudio)
{
    Room::prepareAudio();
    EXPECT_TRUE(AudioManager::shared().isPrepared());
}

} // namespace
} // namespace livekit
