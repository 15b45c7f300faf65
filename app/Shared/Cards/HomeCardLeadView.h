#pragma once

#include "app/Shared/Cards/HomeCardTimeText.h"
#include "app/Shared/HomeKit/HomeFlippedView.h"

#include <QImage>

#include <optional>

// The lead block of a card row: a time block, or a cover picture (its placeholder until a picture
// is given). Never takes mouse events.
class HomeCardLeadView : public HomeFlippedView {
    Q_OBJECT
public:
    struct Content {
        enum class Kind { time, cover };
        Kind kind = Kind::time;
        HomeCardTimeText time;
        QString coverUrl;

        static Content makeTime(HomeCardTimeText text) { return {Kind::time, std::move(text), {}}; }
        static Content makeCover(QString url) { return {Kind::cover, {}, std::move(url)}; }
        bool operator==(const Content &) const = default;
    };

    explicit HomeCardLeadView(Content content, QWidget *parent = nullptr);

    const Content &content() const { return content_; }
    const std::optional<QImage> &coverImage() const { return coverImage_; }
    // The picture the cover cache found for the content's URL; an image without pixels is ignored.
    void setCoverImage(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawTimeBlock(QPainter &painter);
    void drawCover(QPainter &painter);

    Content content_;
    std::optional<QImage> coverImage_;
};

// Draws `image` scaled to cover `bounds` entirely, centred on it (nothing for an empty image).
void drawAspectFill(QPainter &painter, const QImage &image, const QRectF &bounds);
