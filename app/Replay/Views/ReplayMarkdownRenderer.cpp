/*
 * Turns a small line-based markdown dialect into blocks of a QTextDocument. render() normalises
 * line ends, classifies each trimmed line and passes it on: runs of table lines to appendTable(),
 * other content to startBlock() for the block format and inlineSpans() for the text. One cursor
 * moves through the document, and the reuse flag, passed by reference, tells whether it stands in
 * an empty block that the next item must fill instead of adding its own. Plain lines collect in a
 * paragraph buffer, which has to be flushed before another kind of block is written, or the order
 * would change.
 */
#include "app/Replay/Views/ReplayMarkdownRenderer.h"

#include "app/Replay/ReplayTheme.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontDatabase>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <algorithm>

namespace ReplayMarkdownRenderer {

namespace {

// Strips only spaces and tabs, where QString::trimmed() would take other whitespace too. Text made
// of blanks alone ends with begin == end and gives an empty string.
QString trimSpacesTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QFont systemFont(double size, QFont::Weight weight)
{
    QFont font = inClassSystemFont(size);
    font.setWeight(weight);
    return font;
}

QFont codeFont(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(inClassSystemFont(std::max(size - 1, 13.0)).pointSizeF());
    font.setWeight(QFont::Normal);
    return font;
}

// Adds a block with `format`; an empty block left by the document or a table is reused.
void startBlock(QTextCursor &cursor, const QTextBlockFormat &format, bool &reuse)
{
    if (reuse) {
        cursor.setBlockFormat(format);
        reuse = false;
    } else {
        cursor.insertBlock(format);
    }
}

// Writes `text` with bold ("**", "__") and code ("`") spans, which do not nest.
void inlineSpans(QTextCursor &cursor, const QString &text, double size, const QColor &color, QFont::Weight weight)
{
    QTextCharFormat base;
    base.setFont(systemFont(size, weight));
    base.setForeground(color);
    QTextCharFormat bold = base;
    bold.setFont(systemFont(size, QFont::Bold));
    QTextCharFormat code = base;
    code.setFont(codeFont(size));
    code.setBackground(ReplayTheme::codeBg());

    QString plain;
    const auto flush = [&] {
        if (!plain.isEmpty())
            cursor.insertText(plain, base);
        plain.clear();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        // At the last character this holds one character only, so a two-character marker cannot
        // match there and nothing is read past the end.
        const QString rest = text.mid(i, 2);
        const QString marker = rest == QLatin1String("**") || rest == QLatin1String("__") ? rest
                               : text.at(i) == u'`'                                       ? QStringLiteral("`")
                                                                                          : QString();
        if (!marker.isEmpty()) {
            const qsizetype close = text.indexOf(marker, i + marker.size());
            // A marker without a partner stays literal: in "**a" the first star goes to the plain
            // text and the scan moves on by one character.
            if (close >= 0) {
                flush();
                const QString inner = text.mid(i + marker.size(), close - i - marker.size());
                // An empty pair such as "****" is consumed without writing anything.
                if (!inner.isEmpty())
                    cursor.insertText(inner, marker == QLatin1String("`") ? code : bold);
                i = close + marker.size();
                continue;
            }
        }
        plain += text.at(i);
        ++i;
    }
    flush();
    // insertBlock() carries the cursor's character format into the next block, so a line that ends
    // in bold or code must not leave that format behind.
    cursor.setCharFormat(base);
}

QTextBlockFormat paragraphFormat(double lineSpacing, double before, double after)
{
    QTextBlockFormat format;
    // LineDistanceHeight adds the spacing between lines and leaves their natural height alone, so
    // mixed font sizes do not overlap.
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setTopMargin(before);
    format.setBottomMargin(after);
    return format;
}

QTextBlockFormat listFormat()
{
    // First line 2 pt in, wrapped lines 22 pt in.
    QTextBlockFormat format = paragraphFormat(3, 0, 3);
    format.setLeftMargin(22);
    // The indent counts from the left margin: 22 + (2 - 22) puts the first line at 2.
    format.setTextIndent(2 - 22);
    return format;
}

// At least one dash is required, so "|---|:-:|" is a separator while "| | |" stays a row of blank
// cells. The colons are accepted but set no alignment.
bool isSeparator(const QString &line)
{
    const QString t = trimSpacesTabs(line);
    return !t.isEmpty() && t.contains(u'-') &&
           std::all_of(t.begin(), t.end(), [](QChar c) { return c == u'|' || c == u'-' || c == u':' || c == u' '; });
}

// Drops one outer pipe at each end before splitting, so that they make no extra cells: "| a | b |"
// gives "a" and "b". Inner empty cells survive: "|a||b|" gives three.
QStringList cells(QString line)
{
    if (line.startsWith(u'|'))
        line.remove(0, 1);
    if (line.endsWith(u'|'))
        line.chop(1);
    QStringList parts = line.split(u'|');
    for (QString &part : parts)
        part = trimSpacesTabs(part);
    return parts;
}

// Separator lines are dropped wherever they stand, and the first row left becomes the header, with
// or without a separator below it.
void appendTable(const QStringList &tableLines, QTextCursor &cursor, bool &reuse)
{
    std::vector<QStringList> rows;
    for (const QString &line : tableLines) {
        if (!isSeparator(line))
            rows.push_back(cells(line));
    }
    // A run of separators alone writes nothing and leaves reuse as it was, so the waiting empty
    // block still goes to the next item.
    if (rows.empty())
        return;
    // The widest row sets the column count; shorter rows get empty cells on the right.
    int columns = 1;
    for (const QStringList &row : rows)
        columns = std::max(columns, static_cast<int>(row.size()));
    if (reuse) {
        // A table needs a block before it; an empty one takes no room.
        QTextBlockFormat none;
        none.setLineHeight(0, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(none);
        reuse = false;
    }
    QTextTableFormat format;
    format.setBorderCollapse(false);
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    // insertTable() moves the cursor into the first cell. That is why it is sent to the end after
    // the cells are filled; otherwise the following blocks would land inside the table.
    QTextTable *table = cursor.insertTable(static_cast<int>(rows.size()), columns, format);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < columns; ++c) {
            QTextTableCell cell = table->cellAt(r, c);
            QTextTableCellFormat cellFormat;
            cellFormat.setBorder(0.5);
            cellFormat.setBorderBrush(ReplayTheme::line());
            cellFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            cellFormat.setPadding(6);
            if (r == 0)
                cellFormat.setBackground(ReplayTheme::tableHeadBg());
            cell.setFormat(cellFormat);
            QTextCursor cellCursor = cell.firstCursorPosition();
            // A new cell already holds one empty block, so its format is set in place; inserting a
            // block would leave a blank line above the text.
            cellCursor.setBlockFormat(paragraphFormat(2, 0, 0));
            const QStringList &row = rows[static_cast<std::size_t>(r)];
            inlineSpans(cellCursor, c < row.size() ? row.at(c) : QString(), 14.5, ReplayTheme::text(),
                        r == 0 ? QFont::Bold : QFont::Normal);
        }
    }
    // The empty block a table is always followed by takes the next block.
    cursor.movePosition(QTextCursor::End);
    reuse = true;
}

} // namespace

// Expects a trimmed line, since a leading blank leaves the count at 0. "## Plan" gives 2 and
// "Plan"; "#Plan" and "#### Plan" do not match and end up as paragraph text in render().
std::optional<std::pair<int, QString>> headingMatch(const QString &line)
{
    int hashes = 0;
    while (hashes < line.size() && line.at(hashes) == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 3)
        return std::nullopt;
    const QString rest = line.mid(hashes);
    if (rest.isEmpty() || rest.at(0) != u' ')
        return std::nullopt;
    const QString text = trimSpacesTabs(rest);
    if (text.isEmpty())
        return std::nullopt;
    return std::make_pair(hashes, text);
}

// Walks the line by grapheme so that a numeral and its combining marks stay together. For "12)
// go", n stops at 2 on the bracket, the space follows at 3 and the text starts at 4. "3.14" fails
// because no space follows the dot.
std::optional<std::pair<QString, QString>> orderedMatch(const QString &line)
{
    QStringList graphemes;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype previous = 0;
    while (finder.toNextBoundary() != -1) {
        graphemes.append(line.mid(previous, finder.position() - previous));
        previous = finder.position();
    }
    // Decoding to UCS-4 lets numerals stored as surrogate pairs count. Only the grapheme's first
    // code point is tested.
    const auto isNumber = [](const QString &g) { return QChar::isNumber(g.toUcs4().value(0)); };
    qsizetype n = 0;
    while (n < graphemes.size() && isNumber(graphemes.at(n)))
        ++n;
    // Without a leading numeral, or with nothing after the numerals, there is no delimiter to look
    // at; this also guards the at(n) below.
    if (n == 0 || n == graphemes.size())
        return std::nullopt;
    if (graphemes.at(n) != QLatin1String(".") && graphemes.at(n) != QLatin1String(")"))
        return std::nullopt;
    qsizetype i = n + 1;
    if (i >= graphemes.size() || graphemes.at(i) != QLatin1String(" "))
        return std::nullopt;
    while (i < graphemes.size() && graphemes.at(i) == QLatin1String(" "))
        ++i;
    const QString text = graphemes.mid(i).join(QString());
    if (text.isEmpty())
        return std::nullopt;
    return std::make_pair(graphemes.mid(0, n).join(QString()), text);
}

void render(const QString &markdown, QTextDocument &document)
{
    document.clear();
    QString text = markdown;
    // The pairs must go first: replacing lone carriage returns earlier would turn one line end
    // into two, and the blank line between them would split paragraphs.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text = text.trimmed();
    if (text.isEmpty())
        return;
    const QStringList lines = text.split(u'\n');
    QTextCursor cursor(&document);
    // A cleared document still has one empty block; the first item takes it, so no blank line
    // stands on top.
    bool reuse = true;
    QStringList paragraph;
    const auto flush = [&] {
        if (paragraph.isEmpty())
            return;
        // One block: its lines keep their breaks and spans may cross them.
        startBlock(cursor, paragraphFormat(4, 0, 10), reuse);
        // Line separators break lines without starting a new block, so the paragraph's bottom
        // margin comes once, after its last line.
        inlineSpans(cursor, paragraph.join(QChar::LineSeparator), 15.5, ReplayTheme::text(), QFont::Normal);
        paragraph.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = trimSpacesTabs(lines.at(i));
        if (line.isEmpty()) {
            flush();
        } else if (line.startsWith(u'|')) {
            flush();
            QStringList table;
            while (i < lines.size() && trimSpacesTabs(lines.at(i)).startsWith(u'|'))
                table.append(trimSpacesTabs(lines.at(i++)));
            // The inner loop stops on the first line after the table, and the for loop would skip
            // it: with rows at 3 to 5, i goes from 6 back to 5 and then on to 6.
            --i;
            appendTable(table, cursor, reuse);
        } else if (const auto heading = headingMatch(line)) {
            flush();
            startBlock(cursor, paragraphFormat(2, 14, 8), reuse);
            const double size = heading->first == 1 ? 20 : heading->first == 2 ? 17 : 15;
            inlineSpans(cursor, heading->second, size, ReplayTheme::text(), QFont::Bold);
        } else if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* ")) ||
                   line.startsWith(QLatin1String("+ "))) {
            flush();
            startBlock(cursor, listFormat(), reuse);
            // Lines were trimmed before, so indented items come out at the same level as the
            // others.
            inlineSpans(cursor, QStringLiteral("•  ") + line.mid(2), 15.5, ReplayTheme::text(), QFont::Normal);
        } else if (const auto item = orderedMatch(line)) {
            flush();
            startBlock(cursor, listFormat(), reuse);
            // The number is kept as written, never recounted, while the delimiter becomes a dot:
            // "2) y" shows as "2.  y".
            inlineSpans(cursor, item->first + QStringLiteral(".  ") + item->second, 15.5, ReplayTheme::text(),
                        QFont::Normal);
        } else {
            paragraph.append(line);
        }
    }
    // Text that ends in a paragraph has no later line to trigger its flush.
    flush();
}

// The text goes in as it is, without markdown parsing, into the one block that clear() leaves.
void emptyState(const QString &text, QTextDocument &document)
{
    document.clear();
    QTextCursor cursor(&document);
    QTextBlockFormat format = paragraphFormat(6, 22, 0);
    format.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(format);
    QTextCharFormat chars;
    chars.setFont(systemFont(15, QFont::Normal));
    chars.setForeground(ReplayTheme::muted());
    cursor.insertText(text, chars);
}

} // namespace ReplayMarkdownRenderer
