/*
 * Assembles the join bar from a text field, three buttons and some decoration, and places them by
 * hand instead of with a Qt layout. frames computes the geometry from a size and the compact flag
 * alone, and applyFrames moves the children to it after a resize or a change of compactness. User
 * edits and the clear button refresh the clear button's visibility and then call onTextChange,
 * while setText stays silent. The callbacks may be left unset, as each is tested before it is
 * called.
 */
#include "app/Home/HomeJoinBarView.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// Measures shared by the constructor, frames and paintEvent, so the children and the painted
// outline stay in step.
struct JoinBarStyle {
    double radius = 16;
    double borderWidth = 1;
    QColor shadow = withAlpha(QColor(0x06, 0x28, 0x46), 0.1);
    double shadowBlur = 14;
    QPointF shadowOffset {0, 6}; // the y-up (0, -6): down
    double fieldFont = 15;
    double leadInset = 14;
    double leadSide = 32;
    double leadGap = 10;
    double leadIcon = 17;
    QSizeF go {76, 40};
    double goInset = 8;
    QSizeF separator {1, 20};
    double separatorGap = 8;
    QSizeF scan {72, 34};
    QSizeF clear {24, 24};
    double clearGap = 4;
    double fieldHeight = 22;
    double clearIcon = 12;
};
const JoinBarStyle barStyle;

// In a bar 56 high, a 40 high button gets y = (56 - 40) / 2 = 8.
QRectF centredY(double x, QSizeF size, double height)
{
    return {x, (height - size.height()) / 2, size.width(), size.height()};
}

} // namespace

// leadIcon_ is created inside lead_, so lead_ must be declared before it in the class; the
// declaration order decides which is initialised first.
HomeJoinBarView::HomeJoinBarView(QWidget *parent)
    : QWidget(parent)
    , field_(new HomeJoinTextField(this))
    , clearButton_(new HomeCircleIconButton(InClassIcon::close, barStyle.clearIcon, HomeTheme::faint, {}, this))
    , scanButton_(new HomeMiniButton(QStringLiteral("扫码"), InClassIcon::scan, HomeMiniButton::Style::soft, this))
    , goButton_(new HomeMiniButton(QStringLiteral("进入"), std::nullopt, HomeMiniButton::Style::primary, this))
    , lead_(new PassThroughView(BoxStyle {.fill = HomeTheme::surface2, .radius = barStyle.leadSide / 2}, this))
    , leadIcon_(new HomePassthroughImageView(lead_))
    , separator_(new PassThroughView(BoxStyle {.fill = HomeTheme::lineStrong}, this))
    , borderColor_(HomeTheme::lineStrong)
{
    field_->setFrame(false);
    field_->setFont(HomeTheme::systemFont(barStyle.fieldFont));
    // macOS would otherwise draw its own focus ring around the field, inside the bar's border.
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, HomeTheme::ink);
    palette.setColor(QPalette::PlaceholderText, HomeTheme::faint);
    field_->setPalette(palette);
    field_->setPlaceholderText(QStringLiteral("粘贴会议链接、会议号或 8 位短码"));
    field_->setAccessibleName(QStringLiteral("粘贴会议链接、会议号或 8 位短码"));
    // The QPointer reads null once the bar is gone, so a late focus event does not call into it.
    field_->onFocus = [bar = QPointer<HomeJoinBarView>(this)] {
        if (bar && bar->onFocus)
            bar->onFocus();
    };
    clearButton_->setAccessibleName(QStringLiteral("清除"));
    clearButton_->hide();
    leadIcon_->setImage(inClassIconImage(InClassIcon::link, barStyle.leadIcon, HomeTheme::mutedSoft));
    separator_->lower();
    lead_->lower();

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(barStyle.shadow);
    shadow->setBlurRadius(barStyle.shadowBlur);
    shadow->setOffset(barStyle.shadowOffset);
    // The effect applies to the bar together with its children, and the bar takes ownership of it.
    setGraphicsEffect(shadow);

    // textEdited fires for the user's edits but not for QLineEdit::setText, so an owner may call
    // setText from onTextChange without starting a loop.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        refreshClear();
        if (onTextChange)
            onTextChange();
    });
    connect(goButton_, &QAbstractButton::clicked, this, [this] {
        if (onGo)
            onGo();
    });
    connect(scanButton_, &QAbstractButton::clicked, this, [this] {
        if (onScan)
            onScan();
    });
    connect(clearButton_, &QAbstractButton::clicked, this, &HomeJoinBarView::clearTapped);
}

void HomeJoinBarView::setText(const QString &text)
{
    field_->setText(text);
    refreshClear();
}

void HomeJoinBarView::refreshClear()
{
    // Text of nothing but spaces counts as empty and keeps the button hidden.
    clearButton_->setVisible(!field_->text().trimmed().isEmpty());
}

void HomeJoinBarView::applyCompact(bool compact)
{
    // The flag is stored first because applyFrames reads it.
    compact_ = compact;
    lead_->setVisible(!compact);
    applyFrames();
}

void HomeJoinBarView::setBorderColor(const QColor &color)
{
    borderColor_ = color;
    update();
}

void HomeJoinBarView::clearTapped()
{
    setText(QString());
    // setText does not notify the owner, so clearing has to do it here; the owner then finds the
    // field already empty.
    if (onTextChange)
        onTextChange();
    focusField();
}

void HomeJoinBarView::focusField()
{
    // With the mouse reason QLineEdit leaves the text unselected, whereas a Tab reason would
    // select it all and the next key would overwrite it.
    field_->setFocus(Qt::MouseFocusReason);
}

// Works from the right edge leftwards and gives the field what remains. At 600 x 56, not compact:
// go starts at 516, separator at 507, scan at 427, clear at 399; the field starts at 14 + 32 + 10
// = 56 and is 399 - 4 - 56 = 339 wide.
HomeJoinBarView::Frames HomeJoinBarView::frames(QSizeF size, bool compact)
{
    const JoinBarStyle &s = barStyle;
    const double W = size.width();
    const double H = size.height();
    Frames f;
    const double leadWidth = compact ? 0 : s.leadSide;
    const double leadGap = compact ? 0 : s.leadGap;
    f.lead = centredY(s.leadInset, QSizeF(leadWidth, s.leadSide), H);
    // In compact mode the width of 0 makes x negative, which does not show because applyCompact
    // hides the lead box that holds the icon.
    f.leadIcon = QRectF((leadWidth - s.leadIcon) / 2, (s.leadSide - s.leadIcon) / 2, s.leadIcon, s.leadIcon);
    f.go = centredY(W - s.goInset - s.go.width(), s.go, H);
    f.separator = centredY(f.go.left() - s.separatorGap - s.separator.width(), s.separator, H);
    f.scan = centredY(f.separator.left() - s.separatorGap - s.scan.width(), s.scan, H);
    f.clear = centredY(f.scan.left() - s.clearGap - s.clear.width(), s.clear, H);
    const double fieldX = f.lead.right() + leadGap;
    // Below a width of 261, not compact, the remainder would be negative; the field then gets
    // width 0.
    f.field = centredY(fieldX, QSizeF(std::max(f.clear.left() - s.clearGap - fieldX, 0.0), s.fieldHeight), H);
    return f;
}

void HomeJoinBarView::applyFrames()
{
    const Frames f = frames(size(), compact_);
    lead_->setGeometry(f.lead.toRect());
    leadIcon_->setGeometry(f.leadIcon.toRect());
    field_->setGeometry(f.field.toRect());
    clearButton_->setGeometry(f.clear.toRect());
    scanButton_->setGeometry(f.scan.toRect());
    separator_->setGeometry(f.separator.toRect());
    goButton_->setGeometry(f.go.toRect());
}

void HomeJoinBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyFrames();
}

void HomeJoinBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the border; otherwise the
    // outer half would be clipped at the widget's edge.
    const double half = barStyle.borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), barStyle.radius, barStyle.radius);
    painter.fillPath(path, Qt::white);
    painter.strokePath(path, QPen(borderColor_, barStyle.borderWidth));
}

void HomeJoinBarView::mousePressEvent(QMouseEvent *event)
{
    // The buttons take their own clicks; everything else on the bar (the lead box, the margins)
    // puts the caret into the field.
    event->accept();
    focusField();
}
