// The rating view over a real model: what each state of the model shows and enables, which list
// of chips a score offers, the header lines, the comment editor and its placeholder, and the chip
// label that shrinks before it is cut off.
#include "app/Classroom/LessonRatingRootView.h"

#include "app/Classroom/LessonRatingButton.h"
#include "app/Classroom/LessonRatingCommentEditor.h"
#include "app/Classroom/LessonRatingHeaderView.h"
#include "app/Classroom/LessonRatingTheme.h"
#include "app/Shared/Cards/ReplayCardTexts.h"
#include "tests/app/Classroom/LessonRatingHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Reply = HttpFixture::Reply;

const QStringList &positive = LessonRatingTags::ratingTagsPositive;
const QStringList &negative = LessonRatingTags::ratingTagsNegative;

// Shows the view at a fixed size. A widget counts as visible only when its window is shown, so the
// visibility checks and the clicks at given positions depend on this. The model is taken by
// reference and must outlive the view, which holds in the tests because the model is declared
// first.
struct ShownView {
    explicit ShownView(LessonRatingModel &model)
        : view(model)
    {
        view.resize(480, 720);
        view.show();
    }
    LessonRatingRootView view;
};

// The chips are read from the view at each call, because a change of score replaces the offered
// list. The texts keep the view's order, so comparing them with a tag list checks the order too.
QStringList chipTexts(const LessonRatingRootView &view)
{
    QStringList texts;
    for (const LessonRatingButton *chip : view.tagChips())
        texts << chip->text();
    return texts;
}

// Each case carries a function that leads a new model from "editing, no tag" to the state in
// question. One flag covers the cards, the chips and the editor, since they are enabled and
// disabled together. The hint is expected only while no tag is chosen.
TEST(LessonRatingRootViewTest, EachModelStateShowsItsControls)
{
    const struct {
        const char *name;
        std::function<void(LessonRatingModel &, LessonRatingHarness &)> reach;
        bool inputs;
        bool hint;
        std::optional<QString> message;
        QColor messageColor;
        QString submit;
        bool submitEnabled;
    } cases[] = {
        {"editing, no tag",
         [](LessonRatingModel &, LessonRatingHarness &) {},
         true,
         true,
         std::nullopt,
         {},
         QStringLiteral("提交评价"),
         false},
        {"editing, a tag",
         [](LessonRatingModel &m, LessonRatingHarness &) { m.toggleTag(positive[4]); },
         true,
         false,
         std::nullopt,
         {},
         QStringLiteral("提交评价"),
         true},
        {"submitting",
         [](LessonRatingModel &m, LessonRatingHarness &h) {
             // A reply that hangs holds the model in "submitting" for as long as the checks need.
             // For the same reason this case submits without waiting.
             Reply hang;
             hang.hang = true;
             h.answer(hang);
             m.toggleTag(positive[4]);
             m.submit();
         },
         false,
         false,
         std::nullopt,
         {},
         QStringLiteral("提交中…"),
         false},
        {"failed",
         [](LessonRatingModel &m, LessonRatingHarness &h) {
             h.answer(Reply::json(200, {{"code", 30022}, {"message", "x"}}));
             m.toggleTag(positive[4]);
             h.submitAndWait(m);
         },
         true, false, QStringLiteral("登录状态已失效,请重新进入一次教室后再看回放"), LessonRatingTheme::error,
         QStringLiteral("重试"), true},
        {"submitted",
         [](LessonRatingModel &m, LessonRatingHarness &h) {
             h.answerOk();
             m.toggleTag(positive[4]);
             h.submitAndWait(m);
         },
         false, false, QStringLiteral("评价已提交，感谢反馈"), LessonRatingTheme::success, QStringLiteral("提交评价"),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LessonRatingHarness h;
        const auto model = h.model();
        // The view exists before the state is reached, so the checks see how it follows the
        // model's changes and not merely how it is first built.
        ShownView shown(*model);
        const LessonRatingRootView &view = shown.view;
        c.reach(*model, h);
        for (const LessonRatingButton *card : view.scoreCards())
            EXPECT_EQ(card->isEnabled(), c.inputs);
        for (const LessonRatingButton *chip : view.tagChips())
            EXPECT_EQ(chip->isEnabled(), c.inputs);
        EXPECT_EQ(view.commentEditor()->editor()->isEnabled(), c.inputs);
        EXPECT_EQ(view.hint()->isVisible(), c.hint);
        EXPECT_EQ(view.footerMessage()->isVisible(), c.message.has_value());
        if (c.message) {
            EXPECT_EQ(view.footerMessage()->text(), *c.message);
            // A QLabel draws its text in the palette's WindowText colour, so this tells the error
            // colour from the success colour.
            EXPECT_EQ(view.footerMessage()->palette().color(QPalette::WindowText), c.messageColor);
        }
        EXPECT_EQ(view.submitButton()->text(), c.submit);
        EXPECT_EQ(view.submitButton()->isEnabled(), c.submitEnabled);
        // A disabled submit button is drawn at 0.45 fill opacity. That holds for all three reasons
        // it can be disabled: no tag, a request under way, or a rating already sent.
        EXPECT_EQ(view.submitButton()->look().fillOpacity, c.submitEnabled ? 1.0 : 0.45);
        // Closing stays possible in each state, even while a request hangs.
        EXPECT_TRUE(view.closeButton()->isEnabled());
    }
}

TEST(LessonRatingRootViewTest, CardsAndChipsActOnTheirWholeRectangle)
{
    LessonRatingHarness h;
    const auto model = h.model();
    ShownView shown(*model);
    const LessonRatingRootView &view = shown.view;
    EXPECT_EQ(chipTexts(view), positive);
    // Cards are indexed from 0 and scores from 1, so card 1 stands for score 2, the model's
    // starting score.
    const auto cardSelected = [&](int i) { return view.scoreCards()[i]->look().fill == LessonRatingTheme::orange; };
    EXPECT_TRUE(cardSelected(1));
    EXPECT_EQ(view.scoreCards()[0]->look().emojiOpacity, 0.45);

    LessonRatingButton *chip = view.tagChips()[5];
    // The click lands two pixels inside the bottom right corner, well away from the label, so it
    // counts only if the whole rectangle reacts.
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(chip->width() - 2, chip->height() - 2));
    EXPECT_EQ(model->selectedTags(), QSet<QString> {positive[5]});
    EXPECT_EQ(chip->look().fill, LessonRatingTheme::orangeSoft);
    EXPECT_EQ(chip->look().text, LessonRatingTheme::orange);

    // This click takes the opposite corner of the first card. It moves the score to 1 and so
    // exchanges the list of chips, which is why the chip pointer above is not used again.
    QTest::mouseClick(view.scoreCards()[0], Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(model->score(), 1);
    EXPECT_TRUE(cardSelected(0));
    EXPECT_FALSE(cardSelected(1));
    EXPECT_EQ(chipTexts(view), negative);
    EXPECT_TRUE(view.hint()->isVisible()) << "leaving the positive list empties the choice";
}

// Three views cover full values, blank or missing values, and an empty host name. An absent header
// line is a null label, whereas the host name in the title row is a label that exists but is
// hidden.
TEST(LessonRatingRootViewTest, HeaderLinesAppearOnlyWithSomethingToSay)
{
    LessonRatingHarness h;
    auto full = h.model();
    ShownView withAll(*full);
    // The label pointer is null when there is no line, so it is checked before it is used.
    ASSERT_NE(withAll.view.header()->endTimeLabel(), nullptr);
    // The expected date is built in the system's time zone, so the test does not depend on where
    // it runs.
    EXPECT_EQ(withAll.view.header()->endTimeLabel()->text(),
              QStringLiteral("上课结束时间：") + replayDateText(1'767'002'800, QTimeZone::systemTimeZone()));
    ASSERT_NE(withAll.view.header()->infoLabel(), nullptr);
    EXPECT_EQ(withAll.view.header()->infoLabel()->text(), QStringLiteral("王老师 / lesson-3 / 数学课 / 1小时"));
    EXPECT_TRUE(withAll.view.hostNameLabel()->isVisible());

    LessonRatingModel::Config bare = LessonRatingHarness::config();
    // A host name of blanks counts as nothing for the info line, yet the title row still shows it.
    // The zero times below remove both the end time and the duration.
    bare.hostName = QStringLiteral("  ");
    bare.lessonId.clear();
    bare.skuName.clear();
    bare.startTime = 0;
    bare.endedAt = 0;
    auto empty = h.model(bare);
    ShownView withNone(*empty);
    EXPECT_EQ(withNone.view.header()->endTimeLabel(), nullptr);
    EXPECT_EQ(withNone.view.header()->infoLabel(), nullptr);
    EXPECT_TRUE(withNone.view.hostNameLabel()->isVisible()) << "the title row shows the host name untrimmed";

    // Only a truly empty host name hides the label in the title row.
    bare.hostName.clear();
    auto noHost = h.model(bare);
    ShownView withoutHost(*noHost);
    EXPECT_FALSE(withoutHost.view.hostNameLabel()->isVisible());
}

TEST(LessonRatingRootViewTest, TheEditorKeepsAtMost500CharactersAndThePlaceholderLetsClicksThrough)
{
    LessonRatingHarness h;
    const auto model = h.model();
    ShownView shown(*model);
    LessonRatingCommentEditor *box = shown.view.commentEditor();
    EXPECT_EQ(box->height(), 108);
    EXPECT_TRUE(box->placeholder()->isVisible());
    EXPECT_TRUE(box->placeholder()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(box->placeholder()->pos(), QPoint(12, 14));
    // childAt passes over widgets that are transparent for mouse events, so it returns what a real
    // click would hit. In a QPlainTextEdit that is the viewport, not the editor itself.
    EXPECT_EQ(box->childAt(box->placeholder()->geometry().center()), box->editor()->viewport())
        << "a click on the placeholder lands in the editor";

    // A single blank is already text: it reaches the model untrimmed and hides the placeholder.
    QTest::keyClicks(box->editor(), QStringLiteral(" "));
    EXPECT_EQ(model->comment(), QStringLiteral(" "));
    EXPECT_FALSE(box->placeholder()->isVisible());

    box->editor()->clear();
    // With 598 plain characters in front, the limit falls inside the run of x, so exactly 500 of
    // them remain and both emoji are gone.
    QApplication::clipboard()->setText(QString(598, u'x') + QStringLiteral("👩‍👩‍👧🏳️‍🌈abc"));
    box->editor()->paste();
    EXPECT_EQ(model->comment(), QString(500, u'x'));
    // The cut text is also written back into the editor, so what the user sees and what would be
    // sent are the same.
    EXPECT_EQ(box->editor()->toPlainText(), model->comment());
    EXPECT_TRUE(box->placeholder()->isHidden());

    box->editor()->clear();
    // Here 498 plain characters and two emoji make exactly 500. The emoji are joined sequences of
    // 8 and 6 UTF-16 units, so the kept text is 512 units long, and counting units or code points
    // would break one of them.
    QApplication::clipboard()->setText(QString(498, u'x') + QStringLiteral("👩‍👩‍👧🏳️‍🌈abc"));
    box->editor()->paste();
    EXPECT_EQ(model->comment(), QString(498, u'x') + QStringLiteral("👩‍👩‍👧🏳️‍🌈"))
        << "no character is cut apart";
}

TEST(LessonRatingRootViewTest, AChipLabelShrinksTo85PercentAndIsThenCutOff)
{
    LessonRatingHarness h;
    // Score 1 offers the negative list, which holds the label under test.
    const auto model = h.model(LessonRatingHarness::config(), {1, {}, QString()});
    ShownView shown(*model);
    const LessonRatingButton *longest = shown.view.tagChips()[11];
    // The text is pinned first, so a reordered list stops the test here instead of letting it
    // measure another label.
    ASSERT_EQ(longest->text(), QStringLiteral("时间观念差"));
    const qreal full = longest->look().font.pointSizeF();
    EXPECT_EQ(longest->labelFontSize(), full) << "it fits at 480";
    EXPECT_EQ(longest->shownText(), longest->text());

    EXPECT_EQ(longest->height(), 30);

    // The same chip in a cell too narrow for it.
    LessonRatingButton narrow;
    // A separate button with the same look and text can be given any width, free of the view's
    // layout.
    narrow.setLook(longest->look());
    narrow.setText(longest->text());
    for (const int width : {72, 40}) {
        SCOPED_TRACE(width);
        narrow.resize(width, 30);
        // The natural width is measured with the font actually in use, and the branch below
        // follows from it. If the label were 70 wide, a width of 72 would give 64 / 70 = 0.91 and
        // a smaller font, while 40 would give 32 / 70 = 0.46, below the limit.
        const qreal natural = QFontMetricsF(longest->look().font).horizontalAdvance(longest->text());
        const qreal scale = (width - 8) / natural; // 4 inside each edge
        if (scale >= 0.85) {
            EXPECT_NEAR(narrow.labelFontSize(), full * scale, 0.01);
            EXPECT_EQ(narrow.shownText(), narrow.text());
        } else {
            // Below 0.85 the font stops shrinking at 85 percent and the text is shortened with an
            // ellipsis instead.
            EXPECT_DOUBLE_EQ(narrow.labelFontSize(), full * 0.85);
            EXPECT_TRUE(narrow.shownText().endsWith(QChar(0x2026))) << narrow.shownText().toStdString();
        }
    }
}

} // namespace
