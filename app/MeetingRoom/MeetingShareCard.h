#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

// A card of the share flow, attached to the room window as a sheet (window-modal): a title, a
// subtitle and a row of buttons; every button closes the card, then runs its action. The card
// deletes itself once closed. Main thread.
class MeetingShareCard final : public QDialog {
    Q_OBJECT
public:
    enum class Style { primary, normal, danger };
    struct Button {
        QString caption;
        Style style = Style::normal;
        std::function<void()> action;
    };

    static MeetingShareCard *present(QWidget &window, const QString &title, const QString &subtitle,
                                     std::vector<Button> buttons);

    const QString &title() const { return title_; }
    const QString &subtitle() const { return subtitle_; }
    // Presses the button with this caption; false when there is none.
    bool press(const QString &caption);

private:
    MeetingShareCard(QWidget &window, QString title, QString subtitle, std::vector<Button> buttons);

    QString title_, subtitle_;
    std::vector<Button> buttons_;
};
