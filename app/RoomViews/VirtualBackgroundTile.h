#pragma once

#include "sdk/MeetingNativeVirtualBackground.h"

#include <QAbstractButton>

#include <functional>

// One camera-background option of the picker: its picture (or icon) over its short caption, with
// a bright-teal 2-point frame when it is the current choice. A click runs `onClick`.
class VirtualBackgroundTile final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int width = 116, height = 78;

    VirtualBackgroundTile(MeetingNativeVirtualBackground preset, bool selected, std::function<void()> onClick);

    MeetingNativeVirtualBackground preset() const { return preset_; }
    bool selected() const { return selected_; }
    // The tile's picture; a null image for the icon options and for a missing asset.
    static QImage picture(MeetingNativeVirtualBackground option);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MeetingNativeVirtualBackground preset_;
    bool selected_;
    std::function<void()> onClick_;
    QImage picture_;
};
