/*
 * Checks typed digits and converts them to ASCII; the phone and code checks both go through the
 * same digit conversion.
 */
#include "app/Account/HomeAccountInput.h"

#include <QList>

namespace HomeAccountInput {

std::optional<QString> digits(const QString &text, int count)
{
    // Counting code points rather than UTF-16 units makes a digit outside the basic plane count
    // once.
    const QList<uint> points = text.trimmed().toUcs4();
    if (points.size() != count)
        return std::nullopt;
    QString ascii;
    for (const uint point : points) {
        if (QChar::category(char32_t(point)) != QChar::Number_DecimalDigit)
            return std::nullopt;
        // The digit's value is added to '0', so a full-width "３" becomes "3".
        ascii += QChar(u'0' + QChar::digitValue(char32_t(point)));
    }
    return ascii;
}

std::optional<QString> phone(const QString &text)
{
    // Tested before conversion, so a full-width "１" is refused here.
    if (!text.trimmed().startsWith(QLatin1Char('1')))
        return std::nullopt;
    return digits(text, 11);
}

std::optional<QString> code(const QString &text)
{
    return digits(text, 6);
}

} // namespace HomeAccountInput
