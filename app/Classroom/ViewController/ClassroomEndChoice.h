#pragma once

#include "app/Classroom/ViewController/ClassroomEndChoiceDialog.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ClassroomViewController;

// The host's end-of-class choice: the primary face ("结束这节课?": think again, step away, end)
// and, when stepping away with the join deadline 120 s away or less, the away-expiry face ("离开后
// 就回不来了"). A choice closes the dialog first and is routed to the ways out of the class; the
// dialog covers the dialog host frame and its window is made once and kept. Main thread.
class ClassroomEndChoice final : public QObject {
    Q_OBJECT
public:
    enum class State { primary, awayExpiry };
    using Choice = ClassroomEndChoiceDialog::Choice;

    static constexpr std::int64_t kAwayExpiryWindowSeconds = 120;

    explicit ClassroomEndChoice(ClassroomViewController &controller);
    ~ClassroomEndChoice() override;

    void showEndChoiceDialog();
    void showAwayExpiryConfirm();
    void onEndChoice(Choice choice);
    void dismissEndChoiceDialog();
    QString endChoiceBody() const;
    QString awayExpiryBody() const;

    std::optional<State> state() const { return state_; }
    // The dialog's window, once a face was first shown.
    ClassroomEndChoiceDialog *window() const { return window_.get(); }
    ClassroomEndChoiceDialog &ensureEndChoiceWindow();
    // A fresh 620 x 320 dialog with the primary face and `body`, drawn whole without an entrance,
    // for the snapshot pictures; its content view is its backdrop.
    std::unique_ptr<ClassroomEndChoiceDialog> prepareEndChoiceDialogPreview(const QString &body) const;

private:
    void present(const QString &title, const QString &body, bool warning,
                 const std::vector<ClassroomEndChoiceDialog::Face> &buttons);
    static std::vector<ClassroomEndChoiceDialog::Face> primaryButtons();

    ClassroomViewController &controller_;
    std::unique_ptr<ClassroomEndChoiceDialog> window_;
    std::optional<State> state_;
};
