#pragma once

#include <QFont>
#include <QString>

#include <optional>
#include <utility>

class QTextBlockFormat;
class QTextCursor;
class QTextDocument;

// Renders the lesson minutes' small markdown subset (headings 1-3, bullet and numbered items,
// pipe tables, paragraphs, bold and inline code) into a text document; anything else stays
// literal text. Never fails.
namespace ReplayMarkdownRenderer {

// Replaces the document's content with the rendered minutes.
void render(const QString &markdown, QTextDocument &document);
// Replaces the document's content with a centred notice for a pane without minutes.
void emptyState(const QString &text, QTextDocument &document);

// The level and text of a heading line ("# " to "### ").
std::optional<std::pair<int, QString>> headingMatch(const QString &line);
// The number (as written, any Unicode numerals) and text of a numbered item ("1. x", "2) y").
std::optional<std::pair<QString, QString>> orderedMatch(const QString &line);

} // namespace ReplayMarkdownRenderer
