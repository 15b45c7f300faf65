/*
 * Builds the widgets of a list page inside a given page widget and later swaps its status line and
 * rows. The class is no widget itself: Qt's parent chain owns what it creates, so its pointers are
 * valid only as long as the page lives. The constructor does all the layout; setRows and rows then
 * work on the same stack, whose last item is a stretch that must stay behind the rows.
 */
#include "app/Home/HomeListPageView.h"

#include "app/Home/HomeSegmentedControl.h"
#include "app/Replay/FlippedDocumentView.h"
#include "app/Shared/HomeKit/HomeTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSide = 34;

// WindowText is the palette role a QLabel draws its text with.
void setColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Plain text keeps markup in a title or status from being interpreted.
QLabel *label(QWidget *parent, const QFont &font, const QColor &color)
{
    auto *result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    setColor(result, color);
    return result;
}

} // namespace

HomeListPageView::HomeListPageView(QWidget *page, const QString &title, const QStringList &tabs, int segmentWidth,
                                   int tabsHeight, const QFont &tabsFont, Tabs placement, QWidget *accessory)
    : title_(label(page, HomeTheme::pageTitleFont(), HomeTheme::ink))
    , subtitle_(label(page, HomeTheme::systemFont(14), HomeTheme::mutedSoft))
    , tabs_(new HomeSegmentedControl(tabs, page))
    , status_(label(page, HomeTheme::systemFont(13), HomeTheme::mutedSoft))
    , retry_(new QPushButton(QStringLiteral("重试"), page))
    , scroll_(new QScrollArea(page))
    , document_(new FlippedDocumentView)
    , stack_(new QVBoxLayout(document_))
{
    title_->setText(title);
    tabs_->setLabelFont(tabsFont);
    tabs_->setSelectedSegment(0);
    // The width is given per segment: three tabs of 90 make 270.
    tabs_->setFixedSize(segmentWidth * int(tabs.size()), tabsHeight);
    retry_->hide();
    retry_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Ignoring the width hint keeps a long status text from widening the page.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(kSide, 26, kSide, 16);
    column->setSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(title_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    if (placement == Tabs::besideTitle)
        titleRow->addWidget(tabs_, 0, Qt::AlignVCenter);
    // Added after the tabs, the accessory stands furthest right; null leaves it out.
    if (accessory) {
        accessory->setParent(page);
        titleRow->addWidget(accessory, 0, Qt::AlignVCenter);
    }
    column->addLayout(titleRow);
    column->addSpacing(7);
    column->addWidget(subtitle_);
    if (placement == Tabs::belowSubtitle) {
        column->addSpacing(10);
        column->addWidget(tabs_, 0, Qt::AlignLeft);
    }
    column->addSpacing(8);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(status_, 1, Qt::AlignVCenter);
    statusRow->addWidget(retry_, 0, Qt::AlignVCenter);
    column->addLayout(statusRow);
    column->addSpacing(6);
    column->addWidget(scroll_, 1);

    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document follows the viewport's width, which matters because the horizontal scroll bar
    // is off.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    document_->setAutoFillBackground(false);
    stack_->setContentsMargins(0, 2, 0, 0);
    stack_->setSpacing(10);
    // The stretch takes the spare height, so a short list stays at the top.
    stack_->addStretch(1);
    // The scroll area takes ownership of the document, which was created without a parent. Its
    // layout has to be in place before this call.
    scroll_->setWidget(document_);
}

void HomeListPageView::setStatus(const QString &text, bool error, bool retryShown)
{
    status_->setText(text);
    setColor(status_, error ? HomeTheme::dangerRed : HomeTheme::mutedSoft);
    retry_->setVisible(retryShown);
}

// The new rows must not include a widget of the current list, since that one is already marked for
// deletion.
void HomeListPageView::setRows(const std::vector<QWidget *> &rows)
{
    for (QWidget *row : this->rows()) {
        stack_->removeWidget(row);
        // Deferred deletion lets a row finish a signal handler that led to this call. Hiding it
        // stops it from being drawn until the event loop deletes it.
        row->deleteLater();
        row->hide();
    }
    // Only the stretch is left now, so indices from 0 put the rows in front of it.
    for (std::size_t i = 0; i < rows.size(); ++i)
        stack_->insertWidget(int(i), rows[i]);
}

std::vector<QWidget *> HomeListPageView::rows() const
{
    std::vector<QWidget *> result;
    // The stretch has no widget and is skipped.
    for (int i = 0; i < stack_->count(); ++i)
        if (QWidget *widget = stack_->itemAt(i)->widget())
            result.push_back(widget);
    return result;
}
