#pragma once

#include <QObject>
#include <QPointer>

class ClassroomViewController;
class QWidget;

// A participant's share fullscreen: the received picture takes the whole window and the window
// goes to full screen (and back, when it went there for it), and the classroom window's Esc.
// Main thread.
class ClassroomShareFullscreen final : public QObject {
    Q_OBJECT
public:
    explicit ClassroomShareFullscreen(ClassroomViewController &controller);

    // Follows the classroom window's keys and full-screen state.
    void watch(QWidget &window);
    void enterShareFullscreen();
    void exitShareFullscreen();
    // Esc: leaves share fullscreen, else the window's full screen; false when neither applied.
    bool escape();

    bool shareFullscreen() const { return shareFullscreen_; }
    bool enteredWindowFullscreenForShare() const { return enteredWindowFullscreen_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window() const;

    ClassroomViewController &controller_;
    QPointer<QWidget> window_;
    bool shareFullscreen_ = false;
    bool enteredWindowFullscreen_ = false;
};
