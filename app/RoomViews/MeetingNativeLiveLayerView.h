#pragma once

#include "app/Meeting/MeetingNativeDanmakuState.h"
#include "app/Meeting/MeetingNativeTranscriptLine.h"

#include <QColor>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;

// One bullet comment: its name part and text on a rounded dark pill, drawn once.
class MeetingNativeDanmakuView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minWidth = 90;
    static constexpr int maxWidth = 320;
    static constexpr int pillHeight = 28;
    static inline const QColor joinGreen {66, 211, 146};

    explicit MeetingNativeDanmakuView(const MeetingNativeDanmakuItem &item, QWidget *parent = nullptr);

    // The sender's name, "(我)" for the local user; a join notice's name past 12 characters is cut.
    static QString namePart(const MeetingNativeDanmakuItem &item);
    const MeetingNativeDanmakuItem &item() const { return item_; }
    // The text as drawn, cut with an ellipsis where the width limit ends it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MeetingNativeDanmakuItem item_;
    QString name_;
};

// The click-through layer over a video stage: bullet comments flying right to left in five lanes
// and the subtitle column near the bottom. It only shows what its source decided.
class MeetingNativeLiveLayerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int laneSpacing = 38;
    static constexpr int laneTop = 12;
    static constexpr int flightMs = 7000;

    explicit MeetingNativeLiveLayerView(QWidget *parent = nullptr);

    // The subtitle column's distance from the bottom edge; the owner sets it (96 over the room's
    // stage, 114 in the share overlay).
    int bottomInset() const { return bottomInset_; }
    void setBottomInset(int inset);
    // The least inset from `inset` up at which the subtitle column, as it is now laid out, stays
    // clear of every plate (rectangles in the layer's coordinates), a small gap above the plates
    // it would meet. `inset` itself while no subtitle shows.
    int bottomInsetClearing(const std::vector<QRect> &plates, int inset) const;

    // `Model` has the room model's danmakuOn(), danmaku().items(), subtitlesOn() and
    // chat().subtitle().
    template <class Model> void configure(Model &model);
    // Builds a view once per new id and starts its flight; drops the views of ids that left.
    void syncDanmaku(const std::vector<MeetingNativeDanmakuItem> &items);
    void clearDanmaku();
    // While `on`, flies `items`; once off, clears what it flew before (a layer that showed none is
    // left alone).
    void showDanmaku(bool on, const std::vector<MeetingNativeDanmakuItem> &items);
    void showSubtitle(const std::optional<MeetingNative::TranscriptLine> &line);

    const std::map<int, MeetingNativeDanmakuView *> &danmakuViews() const { return danmakuLabels_; }
    QWidget &subtitleContainer() const { return *subtitleContainer_; }
    QLabel &subtitleName() const { return *subtitleName_; }
    QLabel &subtitleText() const { return *subtitleText_; }
    // The width the subtitle text wraps at.
    int subtitleWrapWidth() const { return wrapWidth_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startFlight(MeetingNativeDanmakuView &view);
    void updateSubtitleColumn();

    int bottomInset_ = 96;
    std::map<int, MeetingNativeDanmakuView *> danmakuLabels_;
    QWidget *subtitleContainer_;
    QLabel *subtitleName_;
    QLabel *subtitleText_;
    bool lastDanmakuVisible_ = false;
    int wrapWidth_ = 120;
};

template <class Model> void MeetingNativeLiveLayerView::configure(Model &model)
{
    showDanmaku(model.danmakuOn(), model.danmaku().items());
    showSubtitle(model.subtitlesOn() ? model.chat().subtitle() : std::nullopt);
}
