// The classroom settings window offscreen: frames, pickers, picks and closing.
#include "app/Classroom/ViewController/ClassroomSettingsWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Quorvane::Device;
using Quorvane::DeviceType;

// Finds a label by its exact frame, so a label that is off by one pixel counts as absent. The
// empty string returned then fails the text comparison of the caller.
QString labelAt(ClassroomSettingsWindow &window, QRect frame)
{
    for (QLabel *label : window.findChildren<QLabel *>())
        if (label->geometry() == frame)
            return label->text();
    return {};
}

TEST(ClassroomSettingsWindowTest, FramesTurnedTopLeftOnce)
{
    ClassroomSettingsWindow window;
    EXPECT_EQ(window.size(), QSize(344, 262));
    // The bottom-up frames read from the top as y = 262 - y - h.
    const struct {
        // For example the heading, 20 high with its bottom-up y at 228, is expected at 262 - 228 -
        // 20 = 14 from the top.
        const char *text;
        QRect topLeft;
    } labels[] {
        {"设置", {16, 14, 200, 20}},
        {"声音来源", {16, 56, 200, 18}},
        {"说话使用的麦克风(电脑麦克风 / 插入的耳机麦)", {16, 77, 312, 15}},
        {"外放声音", {16, 144, 200, 18}},
        {"听到对方声音的设备(电脑喇叭 / 外接音响 / 耳机)", {16, 165, 312, 15}},
        {"插拔设备后重开本页即可看到最新列表", {16, 233, 312, 15}},
    };
    for (const auto &l : labels)
        EXPECT_EQ(labelAt(window, l.topLeft), QString::fromUtf8(l.text)) << l.text;
    // The button sits 12 from the top and 12 from the right edge: 344 - 12 - 26 = 306.
    EXPECT_EQ(window.closeButton()->geometry(), QRect(306, 12, 26, 26));
    EXPECT_EQ(window.micPopup()->geometry(), QRect(16, 100, 312, 28));
    EXPECT_EQ(window.speakerPopup()->geometry(), QRect(16, 188, 312, 28));
    EXPECT_TRUE(window.canBecomeMain());
}

TEST(ClassroomSettingsWindowTest, PopulateTitlesIdsAndPreselection)
{
    // The second device has no name, so its title must be made from its position, counted from
    // one. The id "a" comes twice to settle which entry a preselection takes.
    const std::vector<Device> devices {{"a", "内置麦克风", DeviceType::microphone},
                                       {"b", "", DeviceType::microphone},
                                       {"a", "同一设备", DeviceType::microphone}};
    const struct {
        std::vector<Device> devices;
        std::optional<QString> preselect;
        QStringList titles;
        int current;
        bool enabled;
    } cases[] {
        {devices, std::nullopt, {"内置麦克风", "设备 2", "同一设备"}, 0, true},
        {devices, QStringLiteral("b"), {"内置麦克风", "设备 2", "同一设备"}, 1, true},
        {devices, QStringLiteral("a"), {"内置麦克风", "设备 2", "同一设备"}, 2, true}, // the last match
        {devices, QStringLiteral("zz"), {"内置麦克风", "设备 2", "同一设备"}, 0, true},
        {{}, QStringLiteral("a"), {"未检测到设备"}, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.preselect.value_or("-").toStdString());
        QComboBox picker;
        // An entry from an earlier fill must be gone afterwards; the comparison of the whole title
        // list would show it.
        picker.addItem(QStringLiteral("old"));
        ClassroomSettingsWindow::populate(picker, c.devices, c.preselect);
        QStringList titles;
        for (int i = 0; i < picker.count(); ++i)
            titles << picker.itemText(i);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(picker.currentIndex(), c.current);
        EXPECT_EQ(picker.isEnabled(), c.enabled);
        // The id travels as item data, apart from the title. The placeholder row has none, so it
        // cannot be taken for a device.
        if (!c.devices.empty())
            EXPECT_EQ(picker.itemData(1).toString(), QStringLiteral("b"));
        else
            EXPECT_FALSE(picker.itemData(0).isValid());
    }
}

TEST(ClassroomSettingsWindowTest, PicksReportIdAndTitleAndClosingOnlyAsks)
{
    ClassroomSettingsWindow window;
    // All callbacks write to one list, so the final comparison checks their order and number as
    // well as their content.
    std::vector<std::string> events;
    window.onRecordingPicked = [&](const QString &id, const QString &title) {
        events.push_back("mic " + id.toStdString() + " " + title.toStdString());
    };
    window.onPlaybackPicked = [&](const QString &id, const QString &title) {
        events.push_back("speaker " + id.toStdString() + " " + title.toStdString());
    };
    window.onClose = [&] { events.push_back("close"); };
    ClassroomSettingsWindow::populate(*window.micPopup(), {{"m1", "USB", DeviceType::microphone}}, std::nullopt);
    ClassroomSettingsWindow::populate(*window.speakerPopup(), {}, std::nullopt);
    window.show();

    // The signal is emitted directly because QComboBox sends activated for a choice by the user,
    // not for a change of index made by the program.
    window.micPopup()->activated(0);
    window.speakerPopup()->activated(0); // the placeholder reports nothing
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::mouseClick(window.closeButton(), Qt::LeftButton);
    // close() returns false when the widget refuses the close event.
    EXPECT_FALSE(window.close()); // a close from outside only asks too
    // The three closes come from Escape, the button and close(), in that order. The speaker pick
    // has left no entry.
    EXPECT_EQ(events, (std::vector<std::string> {"mic m1 USB", "close", "close", "close"}));
    EXPECT_TRUE(window.isVisible());

    QPointer<ClassroomSettingsWindow> alive(&window);
    window.hide();
    // No event loop runs here, so a deletion queued by hiding would stay pending and unnoticed;
    // this delivers it. The QPointer would then be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive); // hiding never deletes it
}

} // namespace
