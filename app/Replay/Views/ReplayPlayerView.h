#pragma once

#include "app/Replay/ReplayPlayerEngine.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class ReplaySidePanel;
class ReplayStageView;

// The native replay player's content: a header with the title, the copy-link and close buttons,
// and a scrolling body with the stage card, the side panel and a footnote; focus mode grows the
// window to its screen's available area and shows the stage alone. It owns the engine. Main
// thread only.
class ReplayPlayerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCopyReset {1800};

    ReplayPlayerView(ReplayEngineServices services, ReplayPayload payload, QString title, QString subtitle,
                     QString preferredAudioRole, bool previewMode, QWidget *parent = nullptr);
    ~ReplayPlayerView() override;

    std::function<void()> onClose;

    void setFocus(bool on);
    bool isFocusMode() const { return isFocusMode_; }
    // Moves the playhead and brings every part of the view up to date at once.
    void uiShotSeek(std::int64_t ms);
    // One debug log line per tile.
    void logTileStates(const QString &tag);
    // Stops playback for good; later calls do nothing.
    void dispose();
    QString shareTitle() const;

    ReplayPlayerEngine &engine() const { return *engine_; }
    ReplayStageView *stage() const { return stage_; }
    ReplaySidePanel *sidePanel() const { return sidePanel_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *subtitleLabel() const { return subtitleLabel_; }
    QLabel *foot() const { return foot_; }
    QPushButton *copyButton() const { return copyButton_; }
    QPushButton *closeButton() const { return closeButton_; }
    QWidget *stageCard() const { return stageCard_; }
    QScrollArea *outerScroll() const { return outerScroll_; }

    void copyReplayLinkTapped();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildUi();
    void updateView();
    void seekFromPanel(std::int64_t ms);
    void layoutBody();

    ReplayEngineServices services_;
    std::unique_ptr<ReplayPlayerEngine> engine_;
    bool previewMode_;
    QString titleText_;
    QString subtitleText_;
    QString replayUrl_;
    QString shareText_;
    QWidget *headerView_;
    QLabel *titleLabel_;
    QLabel *subtitleLabel_;
    QPushButton *copyButton_;
    qv::TimerHandle copyReset_;
    QPushButton *closeButton_;
    QScrollArea *outerScroll_;
    QWidget *doc_;
    QWidget *stageCard_;
    ReplaySidePanel *sidePanel_;
    ReplayStageView *stage_;
    QLabel *foot_;
    bool isFocusMode_ = false;
    std::optional<QRect> restoreWindowFrame_;
};
