/*
 * Builds a self-deleting message box whose buttons have no default, opens it without blocking and
 * reports the choice through a callback. A key filter owned by the box is installed on the box and
 * on each button, since a focused button would otherwise receive Return first.
 */
#include "app/Account/HomeAlert.h"

#include "app/Shared/PlatformAlertLayout.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// Swallows Return and Enter so no button reacts to them.
class ReturnEater final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Return can arrive as a shortcut query before the key press itself, so both events are
        // stopped.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QPointer<QMessageBox> HomeAlert::present(QWidget *window, const QString &message, const QString &informative,
                                         const QStringList &buttons, std::function<void(int)> completion,
                                         QWidget *accessory)
{
    auto *alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Information);
    alert->setText(message);
    alert->setInformativeText(informative);
    alert->setTextFormat(Qt::PlainText);
    std::vector<QPushButton *> pushButtons;
    for (const QString &title : buttons) {
        QPushButton *button = alert->addButton(title, QMessageBox::ActionRole);
        // Without this the dialog could make one of the buttons its default and have Return press
        // it.
        button->setAutoDefault(false);
        button->setDefault(false);
        pushButtons.push_back(button);
    }
    // Escape counts as a press of the last button, so with two buttons the completion gets 1.
    if (!pushButtons.empty())
        alert->setEscapeButton(pushButtons.back());
    auto *eater = new ReturnEater(alert);
    alert->installEventFilter(eater);
    for (QPushButton *button : pushButtons)
        button->installEventFilter(eater);
    layOutAsPlatformAlert(*alert, accessory);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, pushButtons, completion = std::move(completion)] {
        // The index is looked up in the order the titles were passed, whatever order the platform
        // shows the buttons in. No match, such as no clicked button, gives -1.
        const auto it = std::find(pushButtons.begin(), pushButtons.end(), alert->clickedButton());
        if (completion)
            completion(it == pushButtons.end() ? -1 : int(it - pushButtons.begin()));
    });
    alert->open();
    // The returned pointer turns null by itself once the closed box is deleted.
    return alert;
}
