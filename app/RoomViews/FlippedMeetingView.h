#pragma once

#include <QWidget>

// A plain container. Widgets already lay out from the top-left corner, so nothing needs flipping;
// the type names the role (the member wall's content, holders of video views).
class FlippedMeetingView final : public QWidget {
    Q_OBJECT
public:
    explicit FlippedMeetingView(QWidget *parent = nullptr)
        : QWidget(parent)
    {}
};
