#pragma once

#include "app/Classroom/ViewController/ClassroomSettingsWindow.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ClassroomViewController;
class MoreMenuButton;
class QAction;
class QWidget;

// What the classroom's controls do: the dock cells' actions and first states, the "more" menu
// (members, settings, invite, the virtual background and the camera switch), the device settings
// window, the hand and the host's brand background refresh. Main thread.
class ClassroomDock final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kVirtualBgKey = "quorvane_classroom.virtualBg";

    explicit ClassroomDock(ClassroomViewController &controller);
    ~ClassroomDock() override;

    // Targets and first states of the dock's cells; the more button gets its items.
    void wireControlCells();

    // The more menu's items, owned by `owner`, each acting on the controller.
    QList<QAction *> moreMenuItems(QObject &owner);
    // Gives `button` fresh items owned by `owner`; the items before go with the owner before.
    void fillMoreButton(MoreMenuButton &button, std::unique_ptr<QObject> &owner);
    // Gives the dock's more button fresh items and shows its column.
    void refreshMoreButton();
    void presentMoreMenu(QWidget &near);

    void onMembersMenu();
    void onInviteMenu();
    // A picked option of the virtual background submenu; an item whose data is not a text changes nothing.
    void onVirtualBgPicked(const QAction &item);
    // Shows the device settings window, or orders a visible one out.
    void onSettingsTapped();
    void positionSettingsWindow(ClassroomSettingsWindow &window) const;
    // A participant's own hand up or down; a host dismisses a raised participant hand.
    void onHandToggled();
    // The brand picture brought up to date once per window; "unified-ai" is applied again after a
    // new picture. Nothing in an offline preview.
    void startHostBackgroundRefresh();

    QString virtualBg() const { return virtualBg_; }
    ClassroomSettingsWindow *settingsWindow() const { return settingsWindow_; }
    // The meeting web base without its trailing "/", then "/m/" and the class number.
    static QString inviteFallbackURL(const QString &meetingWebBase, const QString &conferenceNo);
    // The submenu's title of an option.
    static QString virtualBgTitle(MeetingNativeVirtualBackground option);

private:
    ClassroomViewController &controller_;
    MeetingNativeApi api_;
    QString virtualBg_;
    QPointer<ClassroomSettingsWindow> settingsWindow_;
    std::optional<QString> selectedRecordingDeviceId_;
    std::optional<QString> selectedPlaybackDeviceId_;
    std::unique_ptr<QObject> moreItemsOwner_;
    bool hostBackgroundStarted_ = false;
};
