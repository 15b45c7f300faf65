/*
 * Shows a window-modal card and runs one button's action after the card has closed. present()
 * builds the card from a title, a subtitle and a list of buttons, then opens it without waiting
 * for an answer. A click goes through press(), the same call other code can make, so both look the
 * button up by caption in the stored list.
 */
#include "app/MeetingRoom/MeetingShareCard.h"

#include "app/MeetingRoom/Views/MeetingNativeTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString buttonSheet(MeetingShareCard::Style style)
{
    switch (style) {
    case MeetingShareCard::Style::primary:
        return QStringLiteral(
            "QPushButton{background:#14b8a6;color:white;border:none;border-radius:8px;padding:8px 16px}");
    case MeetingShareCard::Style::danger:
        return QStringLiteral(
            "QPushButton{background:#ef4444;color:white;border:none;border-radius:8px;padding:8px 16px}");
    case MeetingShareCard::Style::normal:
        break;
    }
    // The normal style ends up here, as would a value outside the enum.
    return QStringLiteral("QPushButton{background:#374151;color:white;border:none;border-radius:8px;padding:8px 16px}");
}

} // namespace

MeetingShareCard::MeetingShareCard(QWidget &window, QString title, QString subtitle, std::vector<Button> buttons)
    : QDialog(&window)
    , title_(std::move(title))
    , subtitle_(std::move(subtitle))
    , buttons_(std::move(buttons))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title_);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MeetingNativeTheme::panel());
    palette.setColor(QPalette::WindowText, MeetingNativeTheme::text());
    setPalette(palette);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto *heading = new QLabel(title_, this);
    // Plain text keeps markup in a title or subtitle from being interpreted; it shows as typed.
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    auto *text = new QLabel(subtitle_, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFixedWidth(420);
    column->addWidget(text);
    column->addSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The leading stretch takes the spare width, so the buttons sit together at the end of the
    // row.
    row->addStretch(1);
    for (const Button &button : buttons_) {
        auto *push = new QPushButton(button.caption, this);
        push->setStyleSheet(buttonSheet(button.style));
        const QString caption = button.caption;
        connect(push, &QPushButton::clicked, this, [this, caption] { press(caption); });
        row->addWidget(push);
    }
    column->addLayout(row);
}

MeetingShareCard *MeetingShareCard::present(QWidget &window, const QString &title, const QString &subtitle,
                                            std::vector<Button> buttons)
{
    auto *card = new MeetingShareCard(window, title, subtitle, std::move(buttons));
    // open() returns at once. The returned pointer goes stale after the card closes, because the
    // card then deletes itself.
    card->open();
    return card;
}

bool MeetingShareCard::press(const QString &caption)
{
    // The first match wins, so captions within one card need to differ. An unknown caption leaves
    // the card open.
    for (const Button &button : buttons_) {
        if (button.caption != caption)
            continue;
        // The action may open the next card, which must not find this one still attached.
        const std::function<void()> action = button.action;
        close();
        if (action)
            action();
        return true;
    }
    return false;
}
