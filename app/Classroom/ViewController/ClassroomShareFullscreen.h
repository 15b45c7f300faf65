#pragma once

#include <QObject>
#include <QPointer>

class ClassroomViewController;
class QWidget;

// A participant's share fullscreen: the received picture takes the whole window, the top bar
// steps aside and the window goes to full screen (and back, when it went there for it); the top
// bar's fullscreen control and the classroom window's Esc. Main thread.
class ClassroomShareFullscreen final : public QObject {
    Q_OBJECT
public:
    // Binds the top bar's fullscreen control.
    explicit ClassroomShareFullscreen(ClassroomViewController &controller);

    // Follows the classroom window's keys and full-screen state.
    void watch(QWidget &window);
    void enterShareFullscreen();
    void exitShareFullscreen();
    // The top bar's control: a participant in share mode toggles share fullscreen, anyone else
    // the window's full screen.
    void onFullscreen();
    // Esc: leaves share fullscreen, else the window's full screen; false when neither applied.
    bool escape();

    bool shareFullscreen() const;
    // The top bar, the stage-wide input, the side panel and the stage's frames for the state.
    void updateShareFullscreenUI();
    bool enteredWindowFullscreenForShare() const { return enteredWindowFullscreen_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window() const;
    void logWindowFrame();

    ClassroomViewController &controller_;
    QPointer<QWidget> window_;
    bool enteredWindowFullscreen_ = false;
};
