#pragma once

#include "app/Home/HomeFooterButton.h"
#include "app/Home/HomeRecentRow.h"
#include "app/Home/HomeScheduleRow.h"
#include "app/Home/HomeTodoRow.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// The narrow panel beside (or under) the home page's main area: date and weekday, the status line,
// today's and tomorrow's schedule, recent replays, to-do lessons, and the footer pinned to the
// bottom. Every row is rebuilt from the last content record; it never fetches anything.
class HomeSideColumnView : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString date;
        QString weekday;
        QString tomorrowDetail;
        QString status;
        std::vector<HomeScheduleRow> today;
        std::vector<HomeScheduleRow> tomorrow;
        std::vector<HomeRecentRow> recent;
        std::vector<HomeTodoRow> todo;
        QString footer;

        bool operator==(const Content &) const = default;
    };

    explicit HomeSideColumnView(QWidget *parent = nullptr);

    std::function<void()> onAllSchedule;
    std::function<void()> onAllReplay;
    std::function<void()> onAllTodo;
    std::function<void(int)> onOpenRecent;
    std::function<void(int)> onOpenTodo;
    std::function<void(QString)> onOpenScheduleMeeting;
    std::function<void()> onPrivacy;

    void update(Content content);
    using QWidget::update;
    const std::optional<Content> &lastUpdate() const { return lastUpdate_; }

    double dateFontSize() const { return dateFontSize_; }
    // A new size rebuilds the rows; an equal one changes nothing.
    void setDateFontSize(double size);
    bool twoSection() const { return twoSection_; }
    // Under the main area the border runs along the top edge, beside it along the left edge.
    void setTwoSection(bool twoSection);

    QScrollArea *scroll() const { return scroll_; }
    QVBoxLayout *stack() const { return stack_; }
    HomeFooterButton *footerButton() const { return footerButton_; }
    QLabel *dateLabel() const { return dateLabel_; }
    QLabel *weekdayLabel() const { return weekdayLabel_; }
    // The views of the stack, top to bottom (the spacer last).
    std::vector<QWidget *> rows() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void append(QWidget *view, int spacingAfter);
    void placeFooter();

    QScrollArea *scroll_;
    QWidget *document_;
    QVBoxLayout *stack_;
    HomeFooterButton *footerButton_;
    QLabel *dateLabel_;
    QLabel *weekdayLabel_;
    bool twoSection_ = false;
    double dateFontSize_ = 32;
    std::optional<Content> lastUpdate_;
};
