/*
 * Lays out the rating window and keeps it in step with the model. The constructor builds a
 * scrolling column of sections above a fixed footer, connects the model's change signals to
 * render, and renders once. Clicks and typing call the model and do not restyle the widgets
 * themselves; the resulting signals bring render back to copy the state into them. Cards and chips
 * are matched to their data by index, so the order in which they are built matters.
 */
#include "app/Classroom/LessonRatingRootView.h"

#include "app/Classroom/LessonRatingButton.h"
#include "app/Classroom/LessonRatingCommentEditor.h"
#include "app/Classroom/LessonRatingHeaderView.h"
#include "app/Classroom/LessonRatingModel.h"
#include "app/Classroom/LessonRatingScoreOption.h"
#include "app/Classroom/LessonRatingTheme.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "app/Shared/OverlayScrollBars.h"

#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

namespace Theme = LessonRatingTheme;

constexpr int kSideMargin = 24;
constexpr int kChipSpacing = 8;
constexpr int kChipMinimumWidth = 10;
constexpr qreal kDisabledOpacity = 0.55; // cards and chips while the rating is sent or sent
constexpr qreal kDimmedFill = 0.45;      // the submit fill while it cannot submit, unselected emoji

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    // Host and lesson names come from data, so they are shown literally rather than parsed as rich
    // text.
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, color);
    result->setPalette(palette);
    return result;
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// minimumScale stays at 1.0 for cards, so a title that is too wide is elided at full size instead
// of shrinking.
LessonRatingButton::Look cardLook(bool selected, const QString &emoji)
{
    LessonRatingButton::Look look;
    look.radius = 12;
    look.fill = selected ? Theme::orange : QColor(Qt::white);
    look.border = selected ? Theme::orange : Theme::border;
    look.text = selected ? QColor(Qt::white) : Theme::body;
    look.font = Theme::font(15, selected ? QFont::DemiBold : QFont::Normal);
    look.emoji = emoji;
    look.emojiFont = Theme::emojiFont(28);
    look.emojiOpacity = selected ? 1.0 : kDimmedFill;
    look.disabledOpacity = kDisabledOpacity;
    return look;
}

LessonRatingButton::Look chipLook(bool selected)
{
    LessonRatingButton::Look look;
    look.radius = 8;
    look.fill = selected ? Theme::orangeSoft : QColor(Qt::white);
    look.border = selected ? Theme::orange : Theme::border;
    look.text = selected ? Theme::orange : Theme::body;
    look.font = Theme::font(14.5);
    // A long tag may shrink to 85 percent of its size before it is elided, as chips share the row
    // in narrow columns.
    look.minimumScale = 0.85;
    look.disabledOpacity = kDisabledOpacity;
    return look;
}

// A disabled submit button dims only its fill: disabledOpacity stays at 1.0, so the label keeps
// its full strength. The enabled argument has no effect on the close button.
LessonRatingButton::Look footerLook(bool submit, bool enabled)
{
    LessonRatingButton::Look look;
    look.radius = 9;
    look.font = Theme::font(16, QFont::Medium);
    if (submit) {
        look.fill = Theme::orange;
        look.fillOpacity = enabled ? 1.0 : kDimmedFill;
        look.text = Qt::white;
    } else {
        look.fill = Qt::white;
        look.border = Theme::orange;
        look.text = Theme::orange;
    }
    return look;
}

} // namespace

LessonRatingRootView::LessonRatingRootView(LessonRatingModel &model, QWidget *parent)
    : QWidget(parent)
    , model_(model)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::background);
    setPalette(palette);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // Without a horizontal bar, content wider than the viewport could not be reached, so the
    // sections have to be able to shrink to the window's width.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that took width would wrap the header and so need itself: it decides against the
    // content at the window's width.
    useOverlayScrollBars(*scroll_);
    // The sections are built without a parent; setWidget takes ownership of them.
    scroll_->setWidget(buildSections());
    root->addWidget(scroll_, 1);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, Theme::border);
    divider->setPalette(dividerPalette);
    root->addWidget(divider);
    root->addWidget(buildFooter());

    // One action can emit several of these signals and run render more than once. The later runs
    // find the same values, and setLook and the editor's setText then return early.
    for (const auto signal :
         {&LessonRatingModel::scoreChanged, &LessonRatingModel::selectedTagsChanged, &LessonRatingModel::commentChanged,
          &LessonRatingModel::submittingChanged, &LessonRatingModel::submittedChanged,
          &LessonRatingModel::errorTextChanged, &LessonRatingModel::canSubmitChanged,
          &LessonRatingModel::submitTitleChanged, &LessonRatingModel::footerMessageChanged})
        connect(&model_, signal, this, &LessonRatingRootView::render);
    // The first render has to follow both build steps, since it uses the widgets they create. It
    // also gives the chips and the submit button their first texts.
    render();
}

QWidget *LessonRatingRootView::buildSections()
{
    auto *sections = new QWidget;
    sections->setAutoFillBackground(true);
    // This view's palette already holds the background colour, because the constructor sets it
    // before building the sections.
    sections->setPalette(palette());
    auto *stack = new QVBoxLayout(sections);
    stack->setContentsMargins(kSideMargin, 22, kSideMargin, 18);
    stack->setSpacing(18);
    const LessonRatingModel::Config &config = model_.config();
    // The header is built once from the model's config, and render does not touch it.
    header_ = new LessonRatingHeaderView(
        config.endedAt,
        lessonRatingInfoLine(config.hostName, config.lessonId, config.skuName, config.startTime, config.endTime),
        sections);
    stack->addWidget(header_);
    stack->addWidget(buildScoreCards());
    stack->addWidget(buildTagSection());
    stack->addWidget(buildDetailSection());
    // Spare height goes below the last section, so the sections stay together at the top of a tall
    // window.
    stack->addStretch(1);
    return sections;
}

QWidget *LessonRatingRootView::buildScoreCards()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const LessonRatingScoreOption &option : LessonRatingScoreOption::all()) {
        auto *card = new LessonRatingButton(row);
        card->setText(option.title);
        card->setFixedHeight(72);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The score is copied into the handler, so the click does not depend on the card's
        // position in the row.
        connect(card, &QAbstractButton::clicked, this, [this, score = option.score] { model_.select(score); });
        layout->addWidget(card, 1);
        // render pairs cards_[i] with option i, so cards must be added in the order of the option
        // list.
        cards_.push_back(card);
    }
    return row;
}

QWidget *LessonRatingRootView::buildTagSection()
{
    auto *section = new QWidget;
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto *title = new QHBoxLayout;
    title->setSpacing(0);
    auto *question = new QLabel(section);
    question->setTextFormat(Qt::RichText);
    question->setFont(Theme::font(16, QFont::DemiBold));
    // Rich text is used for fixed wording alone, to colour the asterisk separately; the host name
    // has its own plain-text label.
    question->setText(
        QStringLiteral("<span style=\"color:%1\">* </span><span style=\"color:%2\">本节课的老师怎么样?</span>")
            .arg(Theme::required.name(), Theme::ink.name()));
    title->addWidget(question, 0, Qt::AlignBaseline);
    title->addSpacing(8);
    title->addStretch(1);
    hostName_ = label(model_.config().hostName, Theme::font(14.5), Theme::subText, section);
    hostName_->setMinimumWidth(1); // a long name is cut off rather than widening the window
    hostName_->setVisible(!model_.config().hostName.isEmpty());
    title->addWidget(hostName_, 0, Qt::AlignBaseline);
    stack->addLayout(title);

    stack->addWidget(label(QStringLiteral("服务内容评价（可多选）"), Theme::font(14), Theme::subText, section));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(kChipSpacing);
    grid->setVerticalSpacing(kChipSpacing);
    // The chips are created once, as many as there are positive tags, and refilled when the score
    // changes. Another list must not be longer than this one, or its last tags would have no chip.
    const qsizetype chips = LessonRatingTags::ratingTagsPositive.size();
    for (qsizetype i = 0; i < chips; ++i) {
        auto *chip = new LessonRatingButton(section);
        chip->setFixedHeight(30);
        chip->setMinimumWidth(kChipMinimumWidth);
        // Ignored leaves the text width out of the layout, so a long tag cannot widen its column.
        // The button fits its label to the width it is given.
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The text is read at the click, since render may have given this chip another tag after
        // it was connected.
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { model_.toggleTag(chip->text()); });
        // Chips fill the grid row by row: with three columns, index 4 would land in row 1, column
        // 1, counting from 0.
        grid->addWidget(chip, int(i / kChipColumns), int(i % kChipColumns));
        chips_.push_back(chip);
    }
    // Equal stretch shares the width evenly among the columns.
    for (int column = 0; column < kChipColumns; ++column)
        grid->setColumnStretch(column, 1);
    stack->addLayout(grid);

    hint_ = label(QStringLiteral("请至少选择一项"), Theme::font(13.5), Theme::subText, section);
    stack->addWidget(hint_);
    return section;
}

QWidget *LessonRatingRootView::buildDetailSection()
{
    auto *section = new QWidget;
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(label(QStringLiteral("详细评价"), Theme::font(16, QFont::DemiBold), Theme::ink, section));
    stack->addWidget(
        label(QStringLiteral("真实描述感受，可帮助更多学生选择TA们！"), Theme::font(14), Theme::subText, section));
    stack->addWidget(label(QStringLiteral("您的感受很重要，展开写写吧！"), Theme::font(14), Theme::subText, section));
    stack->addSpacing(2);
    editor_ = new LessonRatingCommentEditor(section);
    // Pasting text of 501 characters stores it, then clampComment cuts it to 500, and the
    // resulting commentChanged makes render write the shorter text to the editor. That write fires
    // textChanged again, but the model already holds the same text, so the loop ends there.
    connect(editor_->editor(), &QPlainTextEdit::textChanged, this, [this] {
        model_.setComment(editor_->editor()->toPlainText());
        model_.clampComment();
    });
    stack->addWidget(editor_);
    return section;
}

QWidget *LessonRatingRootView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *stack = new QVBoxLayout(footer);
    stack->setContentsMargins(kSideMargin, 14, kSideMargin, 14);
    stack->setSpacing(10);
    message_ = label(QString(), Theme::font(14), Theme::error, footer);
    message_->setWordWrap(true);
    stack->addWidget(message_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    close_ = new LessonRatingButton(footer);
    close_->setText(QStringLiteral("关闭"));
    // The close button's look does not depend on the model, so it is set here once and left alone
    // by render.
    close_->setLook(footerLook(false, true));
    submit_ = new LessonRatingButton(footer);
    for (LessonRatingButton *button : {close_, submit_}) {
        button->setFixedHeight(36);
        // Ignored with equal stretch gives both buttons the same width, so a change of the submit
        // title does not move them.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    // Closing stays possible while a submission is running, as render does not disable this
    // button.
    connect(close_, &QAbstractButton::clicked, this, [this] { model_.closeOnce(); });
    connect(submit_, &QAbstractButton::clicked, this, [this] { model_.submit(); });
    stack->addLayout(buttons);
    return footer;
}

// Copies the whole model state into the widgets, whichever signal called it, so it must stay
// correct when run repeatedly.
void LessonRatingRootView::render()
{
    const bool inputsEnabled = !model_.submitting() && !model_.submitted();
    const auto &options = LessonRatingScoreOption::all();
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        cards_[i]->setLook(cardLook(model_.score() == options[i].score, options[i].emoji));
        cards_[i]->setEnabled(inputsEnabled);
    }
    const QStringList &tags = model_.offeredTags();
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        // The text goes first because the next line looks up the selection by it. value returns an
        // empty string beyond the end of a shorter list.
        chips_[i]->setText(tags.value(qsizetype(i)));
        chips_[i]->setLook(chipLook(model_.selectedTags().contains(chips_[i]->text())));
        chips_[i]->setEnabled(inputsEnabled);
    }
    hint_->setVisible(model_.selectedTags().isEmpty());
    // While the user types, the editor already holds this text, so the call returns early and the
    // cursor stays put.
    editor_->setText(model_.comment());
    editor_->editor()->setEnabled(inputsEnabled);
    // The placeholder follows the model's comment, so a single space is enough to hide it.
    editor_->placeholder()->setVisible(model_.comment().isEmpty());

    const std::optional<QString> message = model_.footerMessage();
    // Hiding the label without a message also frees its row in the footer.
    message_->setVisible(message.has_value());
    message_->setText(message.value_or(QString()));
    // The same label shows success and failure, so its colour is set along with the text.
    setTextColor(message_, model_.submitted() ? Theme::success : Theme::error);
    submit_->setText(model_.submitTitle());
    submit_->setEnabled(model_.canSubmit());
    // Disabling the button does not dim it in this look, so the state is passed in for the fill as
    // well.
    submit_->setLook(footerLook(true, model_.canSubmit()));
}

void LessonRatingRootView::keyPressEvent(QKeyEvent *event)
{
    // Escape arrives here when the focused child leaves it unhandled. It takes the same close-once
    // path as the close button, also during a submission.
    if (event->key() == Qt::Key_Escape)
        return model_.closeOnce();
    QWidget::keyPressEvent(event);
}
