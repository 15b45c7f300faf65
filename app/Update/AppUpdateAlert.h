#pragma once

#include "app/Update/AppUpdatePayload.h"
#include "app/Update/AppUpdatePhase.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

// The texts, button titles and download display of the now-or-later prompt and the forced-update
// alert. `installFolder` is the folder that holds the installed bundle, named where the user is told
// to put the application.
namespace AppUpdateAlert {

struct Texts {
    QString message;
    QString informative;
    QStringList buttons; // in order; the first is the primary one
};

// The download display under the forced alert's text.
struct AccessoryState {
    bool barVisible = true;
    double fraction = 0;
    QString status;
    QString hint;
    bool hintVisible = true;
};

inline constexpr qsizetype kReleaseNotesLimit = 1500;
inline constexpr int kBarSteps = 1000;

QString releaseNotes(const AppUpdatePayload &payload);
// The forced alert's primary button.
QString primaryTitle(const AppUpdatePhase &phase, const std::optional<QString> &blockedNotice);
AccessoryState accessoryFor(const AppUpdatePhase &phase, const std::optional<QString> &blockedNotice);
// The payload's notice when it has an update that may not be installed from within the application.
std::optional<QString> blockedNotice(const AppUpdatePayload &payload);
QString forceText(const AppUpdatePayload &payload, const QString &installFolder);
Texts optional(const AppUpdatePayload &payload, bool downloaded, const QString &installFolder);

} // namespace AppUpdateAlert

// The forced alert's accessory: a bar, a status line and a hint, 380 × 58.
class AppUpdateAlertAccessory final : public QWidget {
public:
    explicit AppUpdateAlertAccessory(QWidget *parent = nullptr);

    void show(const AppUpdateAlert::AccessoryState &state);

    QProgressBar *progressBar() const { return progressBar_; }
    QLabel *statusLabel() const { return statusLabel_; }
    QLabel *hintLabel() const { return hintLabel_; }

private:
    QProgressBar *progressBar_;
    QLabel *statusLabel_;
    QLabel *hintLabel_;
};
