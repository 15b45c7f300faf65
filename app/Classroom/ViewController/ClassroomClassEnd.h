#pragma once

#include "app/Classroom/ViewController/ClassroomClassEndCard.h"
#include "app/Meeting/RoomEndReminderPlan.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class ClassroomViewController;

// The class's effective end time (whole seconds since 1970, owned by the business server): the
// countdown from 600 s before it, one reminder per end time between 600 and 181 s before it, and
// for the host the class-ending card from 180 s before it with the 10-minute extension request.
// A new end time resets the marks. These rules never end the class themselves. Main thread.
class ClassroomClassEnd final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kCountdownFrom = 600;
    static constexpr std::int64_t kReminderLast = 181;
    static constexpr std::int64_t kCardFrom = 180;
    static constexpr std::int64_t kExtensionSeconds = 600;
    static constexpr int kExtensionMinutes = 10;

    explicit ClassroomClassEnd(ClassroomViewController &controller);
    ~ClassroomClassEnd() override;

    // "HH:mm" in the local time zone.
    static QString wallClock(std::int64_t seconds);
    // None above 600 s, "已到下课时间" below 1, else "剩余 mm:ss".
    static std::optional<QString> classCountdownText(std::int64_t remaining);
    std::optional<QString> classCountdownText() const;

    // Nothing for none or a value below 1; the same value again changes nothing.
    void applyClassEndAt(std::optional<std::int64_t> endAt, const QString &source);
    // The per-second step: the top bar, the reminder or the card, the class-info HUD.
    void refreshClassEndUI();
    void presentClassEndDialogIfNeeded();
    void updateClassEndDialogText(std::int64_t remaining);
    void dismissClassEndDialog(bool resumeAnnotation, const QString &reason);
    void onClassEndDialogLaterTapped();
    void onClassEndDialogExtendTapped();
    void requestClassExtend();

    ClassroomClassEndCard &ensureClassEndDialogWindow();
    ClassroomClassEndCard *window() const { return window_.get(); }
    bool showing() const { return showing_; }
    bool extendInFlight() const { return extendInFlight_; }
    const RoomEndReminderPlan::Marks &marks() const { return marks_; }

private:
    struct ExtendReply;
    std::int64_t now() const;
    void extendAnswered(const std::optional<QByteArray> &body, const QString &transportError);

    ClassroomViewController &controller_;
    std::unique_ptr<ClassroomClassEndCard> window_;
    RoomEndReminderPlan::Marks marks_;
    bool showing_ = false;
    bool extendInFlight_ = false;
};
