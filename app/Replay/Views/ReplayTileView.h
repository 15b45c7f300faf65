#pragma once

#include "app/Replay/ReplayPipHeaderView.h"
#include "app/Replay/ReplayTileState.h"

#include <QColor>
#include <QWidget>

#include <utility>

class QComboBox;
class QLabel;
class QPushButton;
class ReplayPlayerEngine;
class ReplayVideoView;
namespace qv {
class Scheduler;
}

// The empty title and hint of a tile whose track has nothing to play, by role and size.
std::pair<QString, QString> replayTileEmptyText(const QString &role, bool compact);
// The colour of a status word.
const QColor &replayTileStatusColor(const QString &status);

// One tile of the replay player: the video of its track, its name and status, the engine's texts
// when there is nothing to show, the recorded variants of the current segment and, without a
// shared timeline, a play button and time of its own. A full tile fills the stage; a compact one
// floats as a camera with a header strip to drag it by. Main thread only.
class ReplayTileView final : public QWidget {
    Q_OBJECT
public:
    ReplayTileView(ReplayTileState &tileState, ReplayPlayerEngine &engine, qv::Scheduler &scheduler, bool previewMode,
                   bool compact, QWidget *parent = nullptr);

    // Copies the tile state into the views.
    void refresh();
    void variantChanged(int index);
    void localToggle();

    ReplayTileState &tileState() const { return tileState_; }
    bool compact() const { return compact_; }
    // Puts the local play button and time in the lower-left corner, for a tile whose lower right
    // something else covers (the stage's camera floats).
    void setLocalControlsLeading(bool leading);
    // Keeps the variant choice of its upper-right corner clear of what floats over the tile
    // (the stage's camera floats, in the tile's coordinates).
    void keepVariantChoiceClearOf(std::vector<QRectF> covers);
    QString role() const { return tileState_.runtime.tile.role; }
    ReplayPipHeaderView *headerView() const { return headerView_; }
    // Null in preview mode.
    ReplayVideoView *videoView() const { return video_; }
    QWidget *mediaView() const { return mediaView_; }
    QLabel *placeholderLabel() const { return placeholderLabel_; }
    QLabel *emptyTitleLabel() const { return emptyTitleLabel_; }
    QLabel *emptyHintLabel() const { return emptyHintLabel_; }
    QLabel *statusLabel() const { return compact_ ? headerStatus_ : badgeStatus_; }
    QComboBox *variantPopup() const { return variantPopup_; }
    QPushButton *localPlayButton() const { return localPlayButton_; }
    QLabel *localTimeLabel() const { return localTimeLabel_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<ReplayVariant> offeredVariants() const;
    void layoutTile();
    void layoutMediaOverlays();

    ReplayTileState &tileState_;
    ReplayPlayerEngine &engine_;
    bool previewMode_;
    bool compact_;
    bool localControlsLeading_ = false;
    std::vector<QRectF> variantCovers_;
    QWidget *mediaView_;
    ReplayVideoView *video_ = nullptr;
    ReplayPipHeaderView *headerView_ = nullptr;
    QWidget *badge_;
    QLabel *badgeName_;
    QLabel *badgeStatus_;
    QLabel *badgeOffset_;
    QLabel *headerName_;
    QLabel *headerStatus_;
    QLabel *placeholderLabel_;
    QLabel *emptyTitleLabel_;
    QLabel *emptyHintLabel_;
    QLabel *audioOnlyLabel_;
    QLabel *shortNoteLabel_;
    QComboBox *variantPopup_;
    QLabel *localTimeLabel_;
    QPushButton *localPlayButton_;
    QWidget *frame_ = nullptr;
    QString variantSignature_;
};
