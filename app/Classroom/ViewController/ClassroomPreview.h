#pragma once

#include "app/Classroom/ClassroomLaunch.h"
#include "app/Shared/SharePictureGeometry.h"

#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>

class ClassroomViewController;
class QWidget;

// The classroom's snapshot builders: each puts the controller (built, never joined) or a view it
// makes into one fixed state from sample data and writes its diagnostic line to the debug log.
// They capture nothing and never undo what they did; the snapshot surfaces capture the result.
// Main thread.
class ClassroomPreview final {
public:
    // The options of the share-stage picture.
    struct ShareOptions {
        bool collapsed = true;
        bool fullscreen = false;
        std::optional<double> shareAspect; // height / width
        std::optional<QSizeF> shareSource; // the picture's pixel size
        std::optional<SharePictureMode> shareMode;
        std::optional<double> shareZoom;
        QPointF sharePan;
        bool testPattern = false;
        bool annotProbe = false;
        bool annotating = false;
        bool pictureMarker = false;
    };

    explicit ClassroomPreview(ClassroomViewController &controller);
    ~ClassroomPreview();

    // The sample classroom: "UI-PREVIEW", uid 12345, "UI 预览教室", 960 x 720 at 15 fps and
    // placeholder credentials on a host that cannot resolve.
    static ClassroomLaunch launch(Quorvane::Role role);

    // The classroom showing a received shared picture at `size`, placed by the options; with the
    // marker, a teal-edged box over where the picture lies. Logs its geometry and the dock's, each
    // frame y-up in its parent (the picture in the stage's).
    void prepareSharePreviewForScreenshot(QSize size, const ShareOptions &options);
    // The stage without a share at `size`.
    void prepareStagePreviewForScreenshot(QSize size);
    // The side panel open on three chat lines at `size`: the members tab when `members`, else the
    // chat tab read.
    void preparePanelPreviewForScreenshot(QSize size, bool members);
    // The host's stage showing a participant's share at `size`.
    void prepareHostRemoteSharePreviewForScreenshot(QSize size);
    // The dock alone, its cells in fixed states, centred in a container on the stage colour 32
    // wider than it and 96 high (640 wide while the dock has no width). The part keeps it.
    QWidget *prepareControlDockPreview();
    // The class-ending card, 620 x 320, asking about the class end at `endAt` (now when none);
    // its backdrop, the content, or none.
    QWidget *prepareClassEndDialogPreview(std::optional<std::int64_t> endAt);

    QWidget *dockContainer() const { return dockContainer_.get(); }
    QWidget *pictureMarker() const { return pictureMarker_; }

private:
    void pinSize(QSize size);
    void layoutView();

    ClassroomViewController &controller_;
    std::unique_ptr<QWidget> dockContainer_;
    QPointer<QWidget> pictureMarker_;
};
