#pragma once

#include <QString>

#include <optional>

// The phone number and SMS code of the account windows. Only decimal digits of any script count
// (a numeric ideograph or a fraction does not), and they go to the server as ASCII digits; the text
// is trimmed of white space and line breaks first.
namespace HomeAccountInput {

// The ASCII digits of a text of exactly `count` decimal digits, else nothing.
std::optional<QString> digits(const QString &text, int count);
// Eleven digits beginning with the ASCII "1".
std::optional<QString> phone(const QString &text);
// Six digits.
std::optional<QString> code(const QString &text);

} // namespace HomeAccountInput
