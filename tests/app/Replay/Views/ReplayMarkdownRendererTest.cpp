/*
 * Checks the small Markdown dialect used for lesson minutes by rendering it into a QTextDocument
 * and reading the blocks, character formats and tables back. Helpers split the document into text
 * blocks with their formatted runs, and into a dump of its table. Cases then compare text, font,
 * spacing and colour with what each source line should produce. Text that almost matches a marker
 * must come out literally, and that is tested as closely as the markers themselves.
 */
#include "app/Replay/Views/ReplayMarkdownRenderer.h"

#include "app/Replay/ReplayTheme.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

namespace {

using namespace ReplayMarkdownRenderer;

// One block of text, with the formats of its runs.
struct TextRun {
    QString text;
    QTextCharFormat format;
};

// Table cells are ordinary blocks to a QTextDocument, so walking it block by block enters them. A
// cursor placed in the block tells whether a table encloses it.
bool inTable(const QTextBlock &block)
{
    return QTextCursor(block).currentTable() != nullptr;
}

// A QTextDocument splits a block into fragments where the character format changes. The run list
// therefore shows exactly where the formatting starts and stops.
std::vector<std::vector<TextRun>> blocksOf(const QTextDocument &document)
{
    std::vector<std::vector<TextRun>> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (inTable(block))
            continue;
        std::vector<TextRun> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs.push_back({it.fragment().text(), it.fragment().charFormat()});
        blocks.push_back(runs);
    }
    return blocks;
}

// Used only for the failure message, where the joined text tells more than a mismatch in the
// number of runs.
QString blockText(const std::vector<TextRun> &runs)
{
    QString text;
    for (const TextRun &run : runs)
        text += run.text;
    return text;
}

// Gives only the visible lines. Empty blocks are skipped because a QTextDocument keeps blocks
// around a table even when nothing is written in them.
QStringList texts(const QString &markdown)
{
    QTextDocument document;
    render(markdown, document);
    QStringList result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty() && !inTable(block))
            result << block.text();
    }
    return result;
}

// Expected sizes go through the same font helper as the style code, so the comparison holds
// whatever point size the helper makes of the design value.
double points(double size)
{
    return inClassSystemFont(size).pointSizeF();
}

// The same text with LF, CRLF and bare CR endings must give the same blocks. Treating CRLF as two
// breaks would split the paragraph, since a blank line ends it.
TEST(ReplayMarkdownRendererTest, blankTextIsEmptyAndLineEndingsAreAllOne)
{
    QTextDocument document;
    render(QStringLiteral(" \n\r\n \t "), document);
    EXPECT_TRUE(document.isEmpty());
    const QStringList lf = texts(QStringLiteral("# 标题\n第一行\n第二行\n\n下一段"));
    EXPECT_EQ(texts(QStringLiteral("# 标题\r\n第一行\r\n第二行\r\n\r\n下一段")), lf);
    EXPECT_EQ(texts(QStringLiteral("# 标题\r第一行\r第二行\r\r下一段")), lf);
    // Two lines are one paragraph with a break between them; a blank line starts another.
    EXPECT_EQ(lf, QStringList(
                      {"标题", QStringLiteral("第一行") + QChar::LineSeparator + QStringLiteral("第二行"), "下一段"}));
}

// Headings, list items and plain paragraphs differ in size, weight and margins. One line per case
// keeps the block count at one, so every format is read from the first block.
TEST(ReplayMarkdownRendererTest, blockKindsSizesWeightsAndSpacings)
{
    struct Case {
        const char *line;
        const char *text;
        double size;
        int weight;
        double before, after, indent, firstIndent;
    };
    // A heading needs one to three marks, a space and some text; "####", "#标题" and a bare "###"
    // stay paragraphs. Numbered items accept a dot or a bracket and are rewritten as number, dot
    // and two spaces, so "12)   十二" becomes "12.  十二". A list item is indented by 22 with a first
    // line of -20, so its marker starts at 2 and wrapped lines hang under the text.
    const std::vector<Case> cases = {
        {"# 一级", "一级", 20, QFont::Bold, 14, 8, 0, 0},
        {"## 二级", "二级", 17, QFont::Bold, 14, 8, 0, 0},
        {"### 三级", "三级", 15, QFont::Bold, 14, 8, 0, 0},
        {"#### 四级", "#### 四级", 15.5, QFont::Normal, 0, 10, 0, 0},
        {"#标题", "#标题", 15.5, QFont::Normal, 0, 10, 0, 0},
        {"###", "###", 15.5, QFont::Normal, 0, 10, 0, 0},
        {"- 项", "•  项", 15.5, QFont::Normal, 0, 3, 22, -20},
        {"* 项", "•  项", 15.5, QFont::Normal, 0, 3, 22, -20},
        {"+ 项", "•  项", 15.5, QFont::Normal, 0, 3, 22, -20},
        {"3. 第三", "3.  第三", 15.5, QFont::Normal, 0, 3, 22, -20},
        {"12)   十二", "12.  十二", 15.5, QFont::Normal, 0, 3, 22, -20},
        {"３. 全角", "３.  全角", 15.5, QFont::Normal, 0, 3, 22, -20},
        {"3.", "3.", 15.5, QFont::Normal, 0, 10, 0, 0},
        {"3.x", "3.x", 15.5, QFont::Normal, 0, 10, 0, 0},
        {"2026", "2026", 15.5, QFont::Normal, 0, 10, 0, 0},
        {"-项", "-项", 15.5, QFont::Normal, 0, 10, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        QTextDocument document;
        render(QString::fromUtf8(c.line), document);
        // A new document already holds one empty block. The renderer has to write into it, as
        // adding another would leave a blank line on top and make this 2.
        ASSERT_EQ(document.blockCount(), 1);
        const QTextBlock block = document.begin();
        EXPECT_EQ(block.text(), QString::fromUtf8(c.text));
        const QTextBlockFormat format = block.blockFormat();
        EXPECT_EQ(format.topMargin(), c.before);
        EXPECT_EQ(format.bottomMargin(), c.after);
        EXPECT_EQ(format.leftMargin(), c.indent);
        EXPECT_EQ(format.textIndent(), c.firstIndent);
        const QFont font = block.begin().fragment().charFormat().font();
        EXPECT_DOUBLE_EQ(font.pointSizeF(), points(c.size));
        EXPECT_EQ(font.weight(), c.weight);
        EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), ReplayTheme::text());
    }
}

// None of these lines is separated by a blank one, so only their kinds split them. The text 己 is
// absent from the result because it is a table cell, which the helper skips; 戊 and 庚 prove that
// the table divides them.
TEST(ReplayMarkdownRendererTest, aHeadingListOrTableEndsTheParagraphBeforeIt)
{
    EXPECT_EQ(texts(QStringLiteral("甲\n# 乙\n丙\n- 丁\n戊\n| 己 |\n庚")),
              QStringList({"甲", "乙", "丙", "•  丁", "戊", "庚"}));
}

// Spans are read in one pass: whatever stands inside a bold span is plain text of that span,
// backquotes included. A marker without a partner remains in the output.
TEST(ReplayMarkdownRendererTest, boldAndCodeSpansDoNotNestAndUnclosedMarkersStayLiteral)
{
    struct Case {
        const char *line;
        std::vector<std::pair<const char *, const char *>> runs; // text, kind: plain / bold / code
    };
    // The last case shows the bullet as a plain run of its own, since the bold text after it has
    // another format.
    const std::vector<Case> cases = {
        {"前 **重点** 后", {{"前 ", "plain"}, {"重点", "bold"}, {" 后", "plain"}}},
        {"前 __重点__ 后", {{"前 ", "plain"}, {"重点", "bold"}, {" 后", "plain"}}},
        {"**粗体**开头", {{"粗体", "bold"}, {"开头", "plain"}}},
        {"只有 **开头", {{"只有 **开头", "plain"}}},
        {"调用 `run()` 即可", {{"调用 ", "plain"}, {"run()", "code"}, {" 即可", "plain"}}},
        {"**含 `代码` 的粗体**", {{"含 `代码` 的粗体", "bold"}}},
        {"单个 * 与 _ 无意义", {{"单个 * 与 _ 无意义", "plain"}}},
        {"- **项** `x`", {{"•  ", "plain"}, {"项", "bold"}, {" ", "plain"}, {"x", "code"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        QTextDocument document;
        render(QString::fromUtf8(c.line), document);
        const std::vector<std::vector<TextRun>> blocks = blocksOf(document);
        ASSERT_EQ(blocks.size(), 1U);
        const std::vector<TextRun> &runs = blocks[0];
        ASSERT_EQ(runs.size(), c.runs.size()) << blockText(runs).toStdString();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const QString kind = QString::fromUtf8(c.runs[i].second);
            EXPECT_EQ(runs[i].text, QString::fromUtf8(c.runs[i].first));
            const QTextCharFormat &f = runs[i].format;
            // Each property is compared with the kind in both directions, so a plain run must be
            // neither bold nor shaded and a bold one must not have the code background.
            EXPECT_EQ(f.font().weight() == QFont::Bold, kind == QLatin1String("bold"));
            EXPECT_EQ(f.background().color() == ReplayTheme::codeBg(), kind == QLatin1String("code"));
            if (kind == QLatin1String("code")) {
                EXPECT_TRUE(QFontInfo(f.font()).fixedPitch());
                EXPECT_DOUBLE_EQ(f.font().pointSizeF(), points(14.5));
            }
        }
    }
    // A bold span may cross the line breaks of one paragraph.
    QTextDocument document;
    // The span is found after the lines are joined, so the separator ends up inside the bold run
    // and the paragraph still has three runs.
    render(QStringLiteral("a **b\nc** d"), document);
    const std::vector<TextRun> runs = blocksOf(document)[0];
    ASSERT_EQ(runs.size(), 3U);
    EXPECT_EQ(runs[1].text, QStringLiteral("b") + QChar::LineSeparator + QStringLiteral("c"));
}

// The rows of the document's one table, cell by cell, with the first row's background.
struct TableDump {
    int rows = 0, columns = 0;
    std::vector<QStringList> cells;
    // These collect over cells with an OR: a body flag that stays false means no cell below the
    // first row had the property, while a header flag needs only one cell that has it.
    bool headerShaded = false, bodyShaded = false, headerBold = false, bodyBold = false;
    double border = 0, padding = 0;
};

// Tables are child frames of the root frame, so they are found there and not among the text
// blocks. Without a table the dump keeps its defaults, with 0 rows.
TableDump tableOf(const QString &markdown)
{
    QTextDocument document;
    render(markdown, document);
    TableDump dump;
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        dump.rows = table->rows();
        dump.columns = table->columns();
        for (int r = 0; r < table->rows(); ++r) {
            QStringList row;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                row << cell.firstCursorPosition().block().text();
                const QTextTableCellFormat format = cell.format().toTableCellFormat();
                const bool shaded = format.background().color() == ReplayTheme::tableHeadBg();
                const bool bold = cell.firstCursorPosition().charFormat().font().weight() == QFont::Bold;
                (r == 0 ? dump.headerShaded : dump.bodyShaded) |= shaded;
                // An empty cell has no character to carry a bold format, so it says nothing about
                // weight and is left out.
                if (!row.last().isEmpty())
                    (r == 0 ? dump.headerBold : dump.bodyBold) |= bold;
                dump.border = format.leftBorder();
                dump.padding = format.leftPadding();
            }
            dump.cells.push_back(row);
        }
    }
    return dump;
}

// The first row that is not a separator is the header, with or without a separator line near it,
// and the widest row sets the number of columns.
TEST(ReplayMarkdownRendererTest, tablesDropSeparatorsPadRowsAndShadeTheirFirstRow)
{
    struct Case {
        const char *markdown;
        std::vector<QStringList> cells;
    };
    // In the third case the separator comes first and is dropped, which makes 甲 and 乙 the header;
    // the short row 丙 gets an empty second cell. A line with a lone pipe still counts as a row,
    // here with three empty cells. Spans work inside cells too, so the markers around 粗 and 码 are
    // gone.
    const std::vector<Case> cases = {
        {"| 名称 | 数量 |\n|:--|--:|\n| 苹果 | 3 |", {{"名称", "数量"}, {"苹果", "3"}}},
        {"| 名称 | 数量 |\n| 苹果 | 3 |", {{"名称", "数量"}, {"苹果", "3"}}},
        {"| --- | --- |\n| 甲 | 乙 |\n| 丙 |", {{"甲", "乙"}, {"丙", ""}}},
        {"|a|b|c|\n|", {{"a", "b", "c"}, {"", "", ""}}},
        {"| **粗** | `码` |", {{"粗", "码"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        const TableDump dump = tableOf(QString::fromUtf8(c.markdown));
        EXPECT_EQ(dump.cells, c.cells);
        EXPECT_EQ(dump.rows, static_cast<int>(c.cells.size()));
        EXPECT_TRUE(dump.headerShaded);
        EXPECT_FALSE(dump.bodyShaded);
        EXPECT_TRUE(dump.headerBold);
        EXPECT_FALSE(dump.bodyBold);
        EXPECT_EQ(dump.border, 0.5);
        EXPECT_EQ(dump.padding, 6);
    }
    // Separator lines alone leave no rows, and then no table may be created.
    EXPECT_EQ(tableOf(QStringLiteral("|---|\n| :-: |")).rows, 0);
}

TEST(ReplayMarkdownRendererTest, theEmptyStateIsACentredMutedNotice)
{
    QTextDocument document;
    emptyState(QStringLiteral("这节课暂无 AI 纪要。"), document);
    const QTextBlock block = document.begin();
    EXPECT_EQ(block.text(), QStringLiteral("这节课暂无 AI 纪要。"));
    // The alignment value can carry vertical bits as well, so the mask keeps the comparison to the
    // horizontal part.
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(block.blockFormat().topMargin(), 22);
    EXPECT_EQ(block.blockFormat().lineHeight(), 6);
    const QTextCharFormat chars = block.begin().fragment().charFormat();
    EXPECT_EQ(chars.foreground().color(), ReplayTheme::muted());
    EXPECT_DOUBLE_EQ(chars.font().pointSizeF(), points(15));
}

} // namespace
