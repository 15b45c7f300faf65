#include "app/MainMenu.h"

#include "platform/base/TerminationSignals.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// Like a first-responder action: the focused widget handles it when it has the slot.
void sendToFocus(const char *slot)
{
    if (QWidget *focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

void deleteInFocus()
{
    if (QWidget *focus = QApplication::focusWidget()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    }
}

QAction *add(QMenu *menu, const QString &title, const QKeySequence &keys, std::function<void()> action)
{
    QAction *item = menu->addAction(title);
    item->setShortcut(keys);
    item->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(item, &QAction::triggered, item, std::move(action));
    return item;
}

// Qt takes a menu's shortcut away while a modal window shadows the menu's window; the quit key
// still quits then, as it does over a sheet where the menu bar is the system's. It sees only the
// presses no shortcut took, so a quit never runs twice.
class QuitKeyOverModals final : public QObject {
public:
    explicit QuitKeyOverModals(QAction *quit)
        : QObject(quit)
        , quit_(quit)
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
            QKeySequence(static_cast<QKeyEvent *>(event)->keyCombination()) == quit_->shortcut()) {
            quit_->trigger();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAction *quit_;
};

} // namespace

void quorvaneBuildMainMenu(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    bar->clear();

    QMenu *application = bar->addMenu(QStringLiteral("青岚书苑"));
    QAction *quit = add(application, QStringLiteral("退出 青岚书苑"), QKeySequence(Qt::CTRL | Qt::Key_Q),
                        [] { qv::requestTermination(); });
    qApp->installEventFilter(new QuitKeyOverModals(quit));

    QMenu *edit = bar->addMenu(QStringLiteral("编辑"));
    add(edit, QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), [] { sendToFocus("cut"); });
    add(edit, QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), [] { sendToFocus("copy"); });
    add(edit, QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), [] { sendToFocus("paste"); });
    add(edit, QStringLiteral("删除"), QKeySequence(), [] { deleteInFocus(); });
    edit->addSeparator();
    add(edit, QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A), [] { sendToFocus("selectAll"); });

    QMenu *windows = bar->addMenu(QStringLiteral("窗口"));
    add(windows, QStringLiteral("关闭窗口"), QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        if (QWidget *active = QApplication::activeWindow())
            active->close();
    });
}
