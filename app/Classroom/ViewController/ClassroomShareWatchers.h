#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class ClassroomViewController;
class QWidget;

// While a host shares, the classroom window keeps behind the share-mode windows: a left click on
// one of them (the overlay, annotation toolbar, control bar, share UI, chat and settings windows)
// orders it back, and so does the application coming to the front through one, or within a second
// of such a click; coming to the front otherwise brings a minimised classroom window back. Every
// event passes on unchanged. Main thread.
class ClassroomShareWatchers final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kActivationDelay {150};
    static constexpr double kRecentClickSeconds = 1.0;

    explicit ClassroomShareWatchers(ClassroomViewController &controller);
    ~ClassroomShareWatchers() override;

    // Seconds since 1970 of the last click on a share-mode window.
    std::optional<double> overlayClickAt() const { return overlayClickAt_; }
    // How the classroom window is ordered back; QWidget::lower unless a test puts its own.
    void setOrderBack(std::function<void(QWidget &)> orderBack) { orderBack_ = std::move(orderBack); }
    // Stops watching clicks (the teardown).
    void teardown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool watching() const;
    bool insideShareWindow(QPoint global) const;
    void activated();
    // Behind the share: unless minimised or the side panel shows.
    void keepClassroomBehind();
    QWidget *classroomWindow() const;
    double nowSeconds() const;

    ClassroomViewController &controller_;
    std::optional<double> overlayClickAt_;
    std::function<void(QWidget &)> orderBack_;
    bool monitoring_ = false;
};
