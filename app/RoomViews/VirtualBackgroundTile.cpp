/*
 * Draws a clickable tile with a picture or icon above a caption, framed according to whether it is
 * selected. The constructor loads the picture once through picture(), and paintEvent picks between
 * picture and icon by whether that image is null. The selection is fixed for the life of the tile.
 */
#include "app/RoomViews/VirtualBackgroundTile.h"

#include "app/RoomViews/MeetingNativeDialog.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/Style/StylePainting.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The picture of the brand option, which no camera processor loads.
const QString unifiedPicture = QStringLiteral("UnifiedAIBackground");

} // namespace

VirtualBackgroundTile::VirtualBackgroundTile(MeetingNativeVirtualBackground preset, bool selected,
                                             std::function<void()> onClick)
    : preset_(preset)
    , selected_(selected)
    , onClick_(std::move(onClick))
    , picture_(picture(preset))
{
    // These are the class's constants, 116 by 78, which hide QWidget's functions of the same
    // names.
    setFixedSize(width, height);
    setCursor(Qt::PointingHandCursor);
    setText(VirtualBackground::shortLabel(preset));
    // The check is needed because calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick_)
            onClick_();
    });
}

QImage VirtualBackgroundTile::picture(MeetingNativeVirtualBackground option)
{
    const QString asset =
        option == MeetingNativeVirtualBackground::unifiedAI ? unifiedPicture : VirtualBackground::imageAsset(option);
    // An image that cannot be loaded is null as well, so callers need only test isNull.
    if (asset.isEmpty())
        return {};
    return QImage(QStringLiteral(":/backgrounds/%1.png").arg(asset));
}

void VirtualBackgroundTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = InClassTokens::tealBright();
    paintBox(painter, rect(),
             {MeetingNativeDialogSkin::surface(), selected_ ? accent : QColor::fromRgbF(1, 1, 1, 0.1f),
              selected_ ? 2.0 : 1.0, 10});
    // Spans y = 6 to 50. QRectF::bottom() is exactly y + height, unlike QRect's, so the caption
    // below starts at 53 and has 25 left.
    const QRectF pictureRect(6, 6, width - 12, 44);
    if (!picture_.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(pictureRect, 6, 6);
        // The saved state is restored so that the rounded clip does not cut away the caption.
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(pictureRect, picture_); // stretched to fill
        painter.restore();
    } else if (preset_ == MeetingNativeVirtualBackground::off || preset_ == MeetingNativeVirtualBackground::blurLight ||
               preset_ == MeetingNativeVirtualBackground::blurStrong) {
        // Both blur strengths share the camera icon. An option outside these three whose picture
        // is null gets neither, and its picture area stays empty.
        const InClassIcon icon =
            preset_ == MeetingNativeVirtualBackground::off ? InClassIcon::camOff : InClassIcon::cam;
        InClassIconImage(icon, 22, MeetingNativeTheme::stageMuted()).paint(painter, pictureRect);
    }
    QFont font = this->font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(selected_ ? accent : MeetingNativeTheme::stageMuted());
    const QRectF caption(2, pictureRect.bottom() + 3, width - 4, height - pictureRect.bottom() - 3);
    PaintedText::draw(painter, caption, Qt::AlignHCenter | Qt::AlignTop,
                      QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(caption.width())), text());
}
