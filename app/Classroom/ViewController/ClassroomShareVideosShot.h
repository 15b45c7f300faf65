#pragma once

#include <QString>

#include <optional>

class ClassroomViewController;

// The "share-videos-panel" snapshot of a host's preview classroom: renders the share videos panel
// and checks it on the way (card and tile sizes, the remote placeholder's texts, the bar on the
// card's top, drags expanded and collapsed through input handed straight to the handles, the clamp,
// collapse and expand keeping the dragged place, the default dock, the cameras back on the stage).
// The checks keep the y-up numbers they are stated in: each drag delta and each edge is turned
// top-left once, where it meets the views. Main thread.
class ClassroomShareVideosShot final {
public:
    struct Result {
        bool passed = false;
        QString detail;
    };
    static inline const QString kMissing =
        QStringLiteral("共享监控面板没建出来(shareUiWindow/shareUiVideoPanel/拖动条为空)");

    explicit ClassroomShareVideosShot(ClassroomViewController &controller);

    // The picture goes to `path` when one is given; the result and its detail line.
    Result run(const std::optional<QString> &path);

private:
    ClassroomViewController &controller_;
};
