/*
 * Counts and clips text by user-perceived characters, and clips or validates raw UTF-8 by bytes.
 * The grapheme functions share one sorted list of end positions, so a count and a clip agree on
 * where characters end. The byte functions work on the encoding alone and know nothing of
 * graphemes.
 */
#include "platform/base/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace qv::text {
namespace {

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// The ends of every user-perceived character, in UTF-16 positions. Qt's finder splits some flags
// (a regional-indicator pair after an emoji sequence), so inside each run of regional indicators
// the boundaries are set again by the pairing rule: a break after every second indicator.
std::vector<qsizetype> graphemeEnds(const QString &text)
{
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Position 0 is not reported, so there is one entry per character and none for empty text.
    for (qsizetype position; (position = finder.toNextBoundary()) >= 0;)
        ends.push_back(position);

    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = QChar::surrogateToUcs4(text[i], i + 1 < text.size() ? text[i + 1] : QChar());
        if (!QChar::requiresSurrogates(c) || !isRegionalIndicator(c)) {
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        qsizetype runEnd = i;
        while (runEnd + 1 < text.size() && isRegionalIndicator(QChar::surrogateToUcs4(text[runEnd], text[runEnd + 1])))
            runEnd += 2;
        // Positions strictly inside the run go; its two edges stay as the finder set them.
        std::erase_if(ends, [&](qsizetype e) { return e > runStart && e < runEnd; });
        // An indicator takes two UTF-16 units, a flag four. Three indicators from position 0 end
        // at 6: a break is added at 4, giving one flag and one lone indicator.
        for (qsizetype e = runStart + 4; e < runEnd; e += 4)
            ends.push_back(e);
        i = runEnd;
    }
    // Added breaks sit at the back, and clipGraphemes indexes by order.
    std::sort(ends.begin(), ends.end());
    return ends;
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    return qsizetype(graphemeEnds(text).size());
}

QString clipGraphemes(const QString &text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0)
        return QString();
    const std::vector<qsizetype> ends = graphemeEnds(text);
    if (qsizetype(ends.size()) <= maxGraphemes)
        return text;
    // With ends {1, 3, 4} and a limit of 2, ends[1] keeps three units.
    return text.left(ends[std::size_t(maxGraphemes - 1)]);
}

std::string clipUtf8Bytes(const std::string &utf8, std::size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    // utf8[end] stays in range, as the text is longer than the limit. For 61 C3 A9 and a limit of
    // 2, A9 is a continuation byte, so `end` drops to 1 and "a" remains.
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that straddles the limit.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return utf8.substr(0, end);
}

bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        } else {
            // A stray continuation byte or a lead byte from F8 up.
            return false;
        }
        if (i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (cc & 0x3F);
        }
        // Smallest value each length may encode, indexed by length; it rejects overlong forms. C0
        // 80 decodes to 0, below 0x80, and fails; E2 82 AC gives 0x20AC, above 0x800, and passes.
        static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace qv::text
