/*
 * Builds the rating window's header once from the values passed in: a painted badge on the left
 * and up to two text lines on the right. A line without content gets no label, so it takes no
 * space and its getter returns null. The card background is painted by the view itself, beneath
 * its children.
 */
#include "app/Classroom/LessonRatingHeaderView.h"

#include "app/Classroom/LessonRatingTheme.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "app/Shared/PaintedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimeZone>

namespace {

constexpr int kPadding = 14;
constexpr qreal kRadius = 12;
constexpr int kBadgeSize = 44;

class Badge final : public QWidget {
public:
    explicit Badge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kBadgeSize, kBadgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(LessonRatingTheme::continuousRoundedRect(rect(), kRadius), LessonRatingTheme::brandBlue);
        painter.setPen(Qt::white);
        painter.setFont(LessonRatingTheme::font(24, QFont::Bold));
        PaintedText::draw(painter, rect(), Qt::AlignCenter, QStringLiteral("★"));
    }
};

QLabel *line(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps markup characters in a name visible as typed instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

LessonRatingHeaderView::LessonRatingHeaderView(std::int64_t endedAt, const QString &infoLine, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(12);
    // The badge keeps its 44 square and stays vertically centred when the info line wraps and the
    // card grows.
    row->addWidget(new Badge(this), 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    // Zero or a negative value counts as no end time, so a default of 0 is not shown as a date in
    // 1970.
    if (endedAt > 0) {
        endTime_ = line(QStringLiteral("上课结束时间：") + replayDateText(endedAt, QTimeZone::systemTimeZone()),
                        LessonRatingTheme::font(14.5), LessonRatingTheme::subText, this);
        lines->addWidget(endTime_);
    }
    if (!infoLine.isEmpty()) {
        info_ = line(infoLine, LessonRatingTheme::font(16, QFont::Medium), LessonRatingTheme::ink, this);
        // Wrapping makes the header's height depend on its width, so a narrower window can need a
        // taller card.
        info_->setWordWrap(true);
        lines->addWidget(info_);
    }
    // The stretch gives the text column the width left beside the badge.
    row->addLayout(lines, 1);
}

void LessonRatingHeaderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // There is no border to stroke here, so the card fills the full rectangle without a half-unit
    // inset.
    painter.fillPath(LessonRatingTheme::continuousRoundedRect(rect(), kRadius), LessonRatingTheme::headerCard);
}
