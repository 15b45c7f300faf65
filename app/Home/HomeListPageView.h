#pragma once

#include <QWidget>

class FlippedDocumentView;
class HomeSegmentedControl;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The frame of the home window's list pages (to-do, meetings): title, subtitle, the tabs below
// the subtitle or at the title's right, an accessory at the title's right, a status line with its
// "重试" button, and a vertical list of rows over a top-left document. 34 from the sides.
class HomeListPageView final {
public:
    enum class Tabs { belowSubtitle, besideTitle };

    HomeListPageView(QWidget *page, const QString &title, const QStringList &tabs, int segmentWidth, int tabsHeight,
                     const QFont &tabsFont, Tabs placement, QWidget *accessory);

    QLabel *titleLabel() const { return title_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    HomeSegmentedControl *tabs() const { return tabs_; }
    QLabel *statusLabel() const { return status_; }
    QPushButton *retryButton() const { return retry_; }
    QScrollArea *scroll() const { return scroll_; }
    QVBoxLayout *stack() const { return stack_; }

    // The status in the quiet or the error colour, and whether "重试" shows.
    void setStatus(const QString &text, bool error, bool retryShown);
    // The row widgets of the list, replacing the previous ones (which are deleted).
    void setRows(const std::vector<QWidget *> &rows);
    std::vector<QWidget *> rows() const;

private:
    QLabel *title_;
    QLabel *subtitle_;
    HomeSegmentedControl *tabs_;
    QLabel *status_;
    QPushButton *retry_;
    QScrollArea *scroll_;
    FlippedDocumentView *document_;
    QVBoxLayout *stack_;
};
