#pragma once

#include "app/Account/HomeAccountServices.h"
#include "app/Meeting/MeetingApi.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The form that books a video meeting for later: topic, start and duration, sent as one creation
// request. An expired or missing login asks the owner for a login and submits again by itself
// afterwards. One controller per booking; the owner ends the sheet.
class MeetingBookSheetController final : public QObject {
    Q_OBJECT
public:
    explicit MeetingBookSheetController(HomeAccountServices services = HomeAccountServices::live());
    ~MeetingBookSheetController() override;

    std::function<void()> onCancel;
    std::function<void(const MeetingApi::CreatedMeeting &)> onCreated;
    // Asked to log the user in; the owner calls the continuation after a successful login.
    std::function<void(std::function<void()>)> onRequireLogin;

    static inline const std::vector<int> durations {15, 30, 45, 60, 90, 120, 180};
    // "m 分钟", or "h 小时" for whole hours from 60 on.
    static QString durationTitle(int minutes);

    QDialog *window() const { return window_; }
    // Window-modal on `parent`.
    void present(QWidget *parent);
    QLineEdit &titleField() const { return *titleField_; }
    QDateTimeEdit &startPicker() const { return *startPicker_; }
    QComboBox &durationPopup() const { return *durationPopup_; }
    QLabel &errorLabel() const { return *errorLabel_; }
    QPushButton &cancelButton() const { return *cancelButton_; }
    QPushButton &submitButton() const { return *submitButton_; }
    bool submitting() const { return submitting_; }

    void onCancelTapped();
    void onSubmit();

    // The snapshot surface "meeting-book-sheet": when a process argument names it, renders the form
    // in its default state offscreen to a PNG at `path` and writes its "Quorvane: uiShot" line to
    // standard error. Nothing when the surface was not asked for, else whether the PNG was written.
    static std::optional<bool> runShotIfRequested(const QString &path);

private:
    void buildUI();
    void resetDefaults();
    QWidget *formRow(const QString &caption, QWidget *control, std::optional<int> controlWidth);
    void beginSubmit();
    void endSubmit();
    void showError(const QString &text);
    void requireLogin();
    void finished(const MeetingApi::Result<MeetingApi::CreatedMeeting> &result);

    HomeAccountServices services_;
    QPointer<QDialog> window_;
    QLineEdit *titleField_ = nullptr;
    QDateTimeEdit *startPicker_ = nullptr;
    QComboBox *durationPopup_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *submitButton_ = nullptr;
    bool submitting_ = false;
};
