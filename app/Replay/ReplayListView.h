#pragma once

#include "app/Replay/ReplayListEntry.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FlippedDocumentView;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The merged replay list: a header (title, identity, status with retry, refresh) over a scrolling
// stack of rows. It owns no data and does no network work: the owner calls renderMerged whenever
// its data or status changes and hears every gesture through the callbacks. The cards style shows
// classroom replays as cards; the compact style, the home page's, shows both kinds as card rows
// with the meeting hint last.
class ReplayListView final : public QWidget {
    Q_OBJECT
public:
    enum class Style { cards, compact };

    explicit ReplayListView(Style style, QWidget *parent = nullptr);

    std::function<void(const ReplayItem &)> onOpen;
    std::function<void(const ReplayItem &)> onRate;
    std::function<void(const MeetingNative::PortalReplay &)> onOpenMeeting;
    std::function<void(const ReplayItem &)> onCopyLink;
    std::function<void(const ReplayItem &)> onDeleteReplay;
    std::function<void(const MeetingNative::PortalReplay &)> onCopyMeetingLink;
    std::function<void(const MeetingNative::PortalReplay &)> onDeleteMeetingReplay;
    std::function<void()> onRefresh;

    // Replaces every row and the header texts. An absent tooltip shows the identity; an empty one none.
    void renderMerged(const std::vector<ReplayListEntry> &entries, const QString &meetingHint, const QString &status,
                      bool isError, const QString &identity, const std::optional<QString> &identityTooltip);

    Style style() const { return style_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *identityLabel() const { return identityLabel_; }
    QLabel *statusLabel() const { return statusLabel_; }
    QPushButton *refreshButton() const { return refreshButton_; }
    QPushButton *retryButton() const { return retryButton_; }
    QScrollArea *scroll() const { return scroll_; }
    // The rows, top to bottom.
    QWidgetList rows() const;

private:
    void buildCards();
    void buildCompact();
    template <class Value>
    std::function<void()> forward(std::function<void(const Value &)> ReplayListView::*callback, Value value);

    Style style_;
    QLabel *titleLabel_;
    QLabel *identityLabel_;
    QPushButton *refreshButton_;
    QLabel *statusLabel_;
    QPushButton *retryButton_;
    QScrollArea *scroll_;
    FlippedDocumentView *document_;
    QWidget *stackView_;
    QVBoxLayout *stack_;
};
