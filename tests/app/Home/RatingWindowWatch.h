#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <set>

namespace qv::test {

// Every lesson rating window that comes up while it watches, each closed 200 ms later as a user
// closing it would (so a window stacked under another is closed too).
class RatingWindowWatch {
public:
    RatingWindowWatch()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *window = qobject_cast<QDialog *>(top); window && window->isVisible() &&
                                                                 window->windowTitle() == QStringLiteral("课程评价") &&
                                                                 seen_.insert(window).second)
                    QTimer::singleShot(200, window, [window] { window->reject(); });
        });
        poll_.start(10);
    }
    std::size_t seen() const { return seen_.size(); }

private:
    QTimer poll_;
    std::set<QDialog *> seen_;
};

} // namespace qv::test
