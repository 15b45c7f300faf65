#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

namespace Quorvane {

// The one widget that shows a received share: the newest picture, fitted inside the widget with
// its aspect kept. A new picture replaces the old one whole; clearing blanks it at once. The
// contents rectangle, in unit coordinates of the picture (0..1 each way), is the part shown, so a
// stage's zoom crops through it. Used on the main thread.
class ShareReceiveView : public QWidget {
    Q_OBJECT
public:
    explicit ShareReceiveView(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    void clearPicture();
    const QImage &picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }
    // Pictures shown since the view was made.
    std::int64_t picturesShown() const { return picturesShown_; }

    // The whole picture, {0, 0, 1, 1}, by default; a rectangle outside the unit square is clipped
    // to it and an empty one restores the whole picture.
    void setContentsRect(const QRectF &unitRect);
    QRectF contentsRect() const { return contentsRect_; }
    // Where the shown part lands in the widget, fitted with its aspect; empty without a picture.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF sourceRect() const;

    QImage picture_;
    QRectF contentsRect_ {0, 0, 1, 1};
    std::int64_t picturesShown_ = 0;
};

} // namespace Quorvane
