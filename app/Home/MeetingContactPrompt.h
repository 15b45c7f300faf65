#pragma once

#include <QString>

#include <functional>

class QWidget;

// The contact-support alert: a title, the support text and "知道了"; a sheet on `over`, or
// application-modal without a window. `completion` runs when it ends.
class MeetingContactPrompt {
public:
    virtual ~MeetingContactPrompt() = default;
    virtual void present(QWidget *over, const QString &title, bool includePermissionHint,
                         std::function<void()> completion) = 0;

    // The informative text of the alert.
    static QString text(bool includePermissionHint);
    // Until the home replays bring the support contact's QR picture: the alert without it.
    static MeetingContactPrompt &shared();
};
