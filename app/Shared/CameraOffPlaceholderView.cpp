/*
 * Lays out a centred column of avatar disc, name, hint row and second hint line, and keeps the
 * disc in proportion to the view. Resizing goes from resizeEvent through diameterFor and
 * applyDiameter to placeAvatarContent, while a new name goes through update to
 * refreshAvatarContent. Both paths share avatarDiameter_ and the disc's box: the resize path
 * alters just its radius, the name path rebuilds it with the name's colour. The disc's label and
 * glyph sit in no layout, so placeAvatarContent positions them by hand.
 */
#include "app/Shared/CameraOffPlaceholderView.h"

#include "app/Shared/InClassIcon.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QLabel *makeLabel(const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    applyTextStyle(*label, style);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // long text truncates, never widens
    return label;
}

} // namespace

// The style is kept by reference, so it has to outlive the view. avatarCircle_ must stay declared
// before avatarLabel_ and avatarIcon_, which take it as their parent during initialisation.
CameraOffPlaceholderView::CameraOffPlaceholderView(const QString &name, const QString &hint, bool showHintIcon,
                                                   const CameraOffPlaceholderStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , avatarCircle_(new PassThroughView({}, this))
    , avatarLabel_(makeLabel(st.initial, avatarCircle_))
    , avatarIcon_(new PassThroughImageView(avatarCircle_))
    , nameLabel_(makeLabel(st.name, this))
    , hintIcon_(new PassThroughImageView(this))
    , hintLabel_(makeLabel(st.hint, this))
    , subLabel_(makeLabel(st.subHint, this))
    , showsHintIcon_(showHintIcon)
{
    avatarIcon_->setContentTint(st_.initial.color);
    hintIcon_->setFixedSize(int(st_.hintIcon), int(st_.hintIcon));
    if (showsHintIcon_)
        hintIcon_->setImage(inClassIconImage(InClassIcon::camOff, st_.hintIcon, st_.hintIconTint));
    // A hidden icon takes no room in the row, so the hint text is then centred alone.
    hintIcon_->setVisible(showsHintIcon_);
    subLabel_->hide();

    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(int(st_.hintSpacing));
    hintRow->addStretch();
    hintRow->addWidget(hintIcon_, 0, Qt::AlignVCenter);
    hintRow->addWidget(hintLabel_, 0, Qt::AlignVCenter);
    hintRow->addStretch();
    // Undoes the Ignored width from makeLabel: the row needs the text's own width to keep icon and
    // text side by side between the two stretches.
    hintLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    const int margin = int(st_.sideMargin);
    column->setContentsMargins(margin, 0, margin, 0);
    column->addStretch();
    column->addWidget(avatarCircle_, 0, Qt::AlignHCenter);
    column->addSpacing(int(st_.afterAvatar));
    column->addWidget(nameLabel_);
    column->addSpacing(int(st_.afterName));
    column->addLayout(hintRow);
    // This gap stays in the column even while subLabel_ is hidden.
    column->addSpacing(int(st_.afterHint));
    column->addWidget(subLabel_);
    column->addStretch();

    displayName_ = name;
    // An empty name is shown as one space, so the label has text to size its line from;
    // displayName_ keeps the empty string.
    nameLabel_->setText(name.isEmpty() ? QStringLiteral(" ") : name);
    hintLabel_->setText(hint);
    // Starts at the smallest disc; resizeEvent corrects it once the view has a real size.
    avatarDiameter_ = st_.minDiameter;
    applyDiameter();
    refreshAvatarContent();
}

// Hides QWidget::update(), so a plain repaint request inside this class has to be written
// QWidget::update(). Leaving out subHint clears and hides a second line set earlier.
void CameraOffPlaceholderView::update(const QString &name, const QString &hint, const std::optional<QString> &subHint)
{
    if (name != displayName_) {
        displayName_ = name;
        nameLabel_->setText(name.isEmpty() ? QStringLiteral(" ") : name);
        refreshAvatarContent();
    }
    if (hint != hintLabel_->text())
        hintLabel_->setText(hint);
    const QString second = subHint.value_or(QString());
    if (second != subLabel_->text())
        subLabel_->setText(second);
    subLabel_->setVisible(!second.isEmpty());
}

// Works on whole code points, so a character outside the BMP counts once, not as two surrogates.
// "Bo" gives 66 + 111 = 177, and 177 % 6 = 3. The style's palette needs at least six entries.
int CameraOffPlaceholderView::colorIndex(const QString &name)
{
    if (name.isEmpty())
        return 5;
    unsigned long long sum = 0;
    for (const char32_t scalar : name.toUcs4())
        sum += scalar;
    return int(sum % 6);
}

QString CameraOffPlaceholderView::initial(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    // toNextBoundary returns -1 when there is no further boundary; one code unit is then taken
    // instead.
    const qsizetype end = graphemes.toNextBoundary();
    const QString first = trimmed.left(end > 0 ? end : 1);
    // " anna" gives "A", while "émile" keeps its "é" as typed.
    return first.size() == 1 && first.at(0).unicode() < 0x80 ? first.toUpper() : first;
}

// The shorter side decides. With a share of 0.3 and limits of 40 and 120, a 640 x 360 view would
// get 360 * 0.3 = 108.
double CameraOffPlaceholderView::diameterFor(QSizeF size, const CameraOffPlaceholderStyle &st)
{
    return std::min(std::max(std::min(size.width(), size.height()) * st.diameterShare, st.minDiameter), st.maxDiameter);
}

void CameraOffPlaceholderView::refreshAvatarContent()
{
    // The colour comes from the untrimmed name, the initial from the trimmed one, so a name of
    // spaces gets a computed colour together with the people glyph.
    avatarCircle_->setBox(
        {st_.avatarPalette[size_t(colorIndex(displayName_))], Qt::transparent, 0, avatarDiameter_ / 2});
    const QString letter = initial(displayName_);
    if (!letter.isEmpty()) {
        avatarLabel_->setText(letter);
        avatarLabel_->show();
        avatarIcon_->setImage(std::nullopt);
        avatarIcon_->hide();
    } else {
        // The image must be set before placeAvatarContent, which re-renders the glyph at the
        // disc's scale just when one is present.
        avatarIcon_->setImage(inClassIconImage(InClassIcon::users, st_.glyphIcon, st_.initial.color));
        avatarIcon_->show();
        placeAvatarContent();
        avatarLabel_->clear();
        avatarLabel_->hide();
    }
}

void CameraOffPlaceholderView::applyDiameter()
{
    const int side = int(std::lround(avatarDiameter_));
    avatarCircle_->setFixedSize(side, side);
    BoxStyle box = avatarCircle_->box();
    box.radius = avatarDiameter_ / 2;
    avatarCircle_->setBox(box);
    avatarLabel_->setFont(inClassSystemFont(std::round(avatarDiameter_ * st_.initialShare)));
    placeAvatarContent();
}

void CameraOffPlaceholderView::placeAvatarContent()
{
    // Reads the circle's current size, so applyDiameter has to call setFixedSize first.
    const QRect disc(0, 0, avatarCircle_->width(), avatarCircle_->height());
    avatarLabel_->setGeometry(disc);
    const int glyph = int(std::lround(avatarDiameter_ * st_.glyphShare));
    // The glyph scales with the disc, up as well as down.
    if (avatarIcon_->image())
        avatarIcon_->setImage(inClassIconImage(InClassIcon::users, glyph, st_.initial.color));
    avatarIcon_->setGeometry(
        QRect(QPoint(0, 0), QSize(glyph, glyph)).translated(disc.center() - QPoint(glyph / 2, glyph / 2)));
}

void CameraOffPlaceholderView::resizeEvent(QResizeEvent *)
{
    const double diameter = diameterFor(size(), st_);
    // Compares with the last applied diameter, not the previous size, so many small resizes still
    // add up and finally pass the dead band.
    if (std::abs(diameter - avatarDiameter_) <= st_.deadBand)
        return;
    avatarDiameter_ = diameter;
    applyDiameter();
}

void CameraOffPlaceholderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), st_.background);
}
