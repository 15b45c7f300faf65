/*
 * Builds the list of things that can be shared, asks the user to pick one, and finds the frame of
 * a chosen display or window. prompt() requests displays and windows separately and opens the
 * alert when the second list arrives. The combo box carries each selection as its persist key, and
 * the chosen key is parsed back into the selection handed to the completion. The frame lookups
 * work on a content snapshot; the asynchronous one takes that snapshot on a pool thread and
 * returns its answer through the main executor.
 */
#include "app/Classroom/ViewController/ClassroomSharePicker.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

namespace {

QString bracketed(const QStringList &parts)
{
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The pixel size closing a display title: the last "(" piece without its last character.
QString sizeText(const QString &title)
{
    // For a title such as "Display (1920x1080)" the last piece is "1920x1080)", and dropping its
    // final character gives "1920x1080". An empty title has no pieces and yields an empty string.
    const QStringList pieces = title.split(QLatin1Char('('), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last().chopped(std::min<qsizetype>(1, pieces.last().size()));
}

// As alerts have it: the accessory under the texts, in their column, and the buttons below it.
void placeAccessory(QMessageBox &alert, QWidget &accessory)
{
    auto *grid = qobject_cast<QGridLayout *>(alert.layout());
    auto *buttons = alert.findChild<QDialogButtonBox *>();
    const int at = grid && buttons ? grid->indexOf(buttons) : -1;
    // Without a known place for the button box there is nothing to shift, so the accessory goes
    // into a new last row across all columns.
    if (at < 0) {
        if (grid)
            grid->addWidget(&accessory, grid->rowCount(), 0, 1, grid->columnCount());
        return;
    }
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    // The accessory takes over the row of the buttons, which move one row down: buttons found in
    // row 2 end up in row 3 with their column and spans unchanged. Removing a widget from a layout
    // does not delete it, so it can be added again.
    grid->removeWidget(buttons);
    // The column the message text stands in (after the icon and its gap).
    int textColumn = 0;
    if (auto *text = alert.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")); text && grid->indexOf(text) >= 0) {
        int textRow = 0, textRows = 1, textColumns = 1;
        grid->getItemPosition(grid->indexOf(text), &textRow, &textColumn, &textRows, &textColumns);
    }
    // The span runs from the text column to the last one: with 3 columns and the text in column 2,
    // it is 1 column wide.
    grid->addWidget(&accessory, row, textColumn, 1, grid->columnCount() - textColumn, Qt::AlignLeft);
    grid->addWidget(buttons, row + 1, column, rows, columns);
}

} // namespace

std::vector<ClassroomSharePicker::Item>
ClassroomSharePicker::menuItems(const std::vector<Quorvane::ShareDisplay> &displays,
                                const std::vector<Quorvane::ShareWindow> &windows)
{
    std::vector<Item> items;
    // The first entry is added even when no display is marked primary or its title gives no size;
    // the label then simply has no size. The menu is therefore never empty.
    const auto primary = std::find_if(displays.begin(), displays.end(), [](const auto &d) { return d.isPrimary; });
    const QString size = primary == displays.end() ? QString() : sizeText(primary->title);
    items.push_back({size.isEmpty() ? QStringLiteral("整个屏幕 (主显示器)")
                                    : QStringLiteral("整个屏幕 (主显示器 ") + size + QLatin1Char(')'),
                     ScreenShareSelection::primaryScreen()});
    // Primary displays are skipped, since the first entry already stands for the main screen.
    for (const auto &display : displays)
        if (!display.isPrimary)
            items.push_back({display.title, ScreenShareSelection::display(display.id)});
    // A window without an application name shows its bare title, so the label has no dangling
    // dash.
    for (const auto &window : windows)
        items.push_back(
            {window.appName.isEmpty() ? window.title : window.appName + QStringLiteral(" — ") + window.title,
             ScreenShareSelection::window(window.id)});
    return items;
}

void ClassroomSharePicker::prompt(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                                  std::function<int(QMessageBox &)> run, Completion completion)
{
    struct Lists {
        std::vector<Quorvane::ShareDisplay> displays;
        std::vector<Quorvane::ShareWindow> windows;
        int pending = 2;
    };
    // Shared by both callbacks: each holds its own copy of `ask`, so the countdown and the lists
    // must live outside the lambda.
    auto lists = std::make_shared<Lists>();
    auto ask = [lists, run = std::move(run), completion = std::move(completion)] {
        // The count goes from 2 to 1 on the first list, which returns, and to 0 on the second,
        // which goes on to the alert. The order of arrival does not matter. The counter is not
        // atomic and relies on both callbacks running on the same thread.
        if (--lists->pending > 0)
            return;
        QStringList displayTexts, windowTexts;
        for (const auto &d : lists->displays)
            displayTexts << QString::number(d.id) + QLatin1Char(':') + d.title;
        const std::vector<Item> items = menuItems(lists->displays, lists->windows);
        for (const auto &item : items)
            if (item.selection.kind == ScreenShareSelection::Kind::window)
                windowTexts << QString::number(item.selection.id) + QLatin1Char(':') + item.title;
        // The titles are appended after arg() has run, so a "%1" inside a window title is logged
        // as it is and not taken for a placeholder.
        quorvaneDebugLog(QStringLiteral("promptForShareWindow: 显示器[%1] = ").arg(lists->displays.size()) +
                         bracketed(displayTexts));
        quorvaneDebugLog(QStringLiteral("promptForShareWindow: 候选窗口[%1] = ").arg(lists->windows.size()) +
                         bracketed(windowTexts));

        QMessageBox alert;
        alert.setIcon(QMessageBox::Information);
        alert.setText(QStringLiteral("屏幕共享"));
        alert.setInformativeText(QStringLiteral("选择要共享的内容(默认整个屏幕主显示器)"));
        auto *menu = new QComboBox(&alert);
        menu->setObjectName(QStringLiteral("shareTargetMenu"));
        menu->setFixedSize(380, 26);
        QStringList titles;
        for (const auto &item : items) {
            menu->addItem(item.title, QString(item.selection.persistKey()));
            titles << item.title;
        }
        menu->setCurrentIndex(0);
        QPushButton *share = alert.addButton(QStringLiteral("共享"), QMessageBox::AcceptRole);
        alert.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        // Done after the icon, texts and buttons are set, because the placement works on the
        // alert's grid as it stands at that moment.
        placeAccessory(alert, *menu);
        run(alert);
        // Anything but the share button counts as a cancel, including an alert closed without a
        // clicked button.
        if (alert.clickedButton() != share) {
            completion(std::nullopt);
            return;
        }
        const int index = menu->currentIndex();
        quorvaneDebugLog(QStringLiteral("promptForShareWindow: idx=%1 选中=").arg(index) +
                         (index >= 0 ? menu->currentText() : QStringLiteral("?")) + QStringLiteral(" 菜单=") +
                         bracketed(titles));
        // A key that does not parse falls back to the main screen, the same target the menu starts
        // on.
        const ScreenShareSelection chosen = ScreenShareSelection::fromPersistKey(menu->currentData().toString())
                                                .value_or(ScreenShareSelection::primaryScreen());
        quorvaneDebugLog(QStringLiteral("promptForShareWindow: 最终选择=") + chosen.description());
        completion(chosen);
    };
    Quorvane::listShareableDisplays(capturer, [lists, ask](std::vector<Quorvane::ShareDisplay> displays) {
        lists->displays = std::move(displays);
        ask();
    });
    Quorvane::listShareableWindows(capturer, [lists, ask](std::vector<Quorvane::ShareWindow> windows) {
        lists->windows = std::move(windows);
        ask();
    });
}

std::optional<QRect> ClassroomSharePicker::screenFrame(const ScreenShareSelection &selection,
                                                       const qv::capture::ShareableContent &content)
{
    std::optional<std::uint64_t> id;
    // A window has no display frame and ends here. The main screen is resolved through the
    // snapshot's own main display id, so a snapshot without one gives no frame.
    switch (selection.kind) {
    case ScreenShareSelection::Kind::window:
        return std::nullopt;
    case ScreenShareSelection::Kind::primaryScreen:
        if (!content.mainDisplayId)
            return std::nullopt;
        id = *content.mainDisplayId;
        break;
    case ScreenShareSelection::Kind::display:
        id = selection.id;
        break;
    }
    for (const auto &display : content.displays)
        if (display.id == *id)
            return display.frame;
    return std::nullopt;
}

std::optional<ClassroomSharePicker::WindowInfo>
ClassroomSharePicker::sharedWindowInfo(std::uint64_t id, const qv::capture::ShareableContent &content)
{
    // A process id of zero or below is reported as -1, giving callers a single value for "no
    // process".
    for (const auto &window : content.windows)
        if (window.id == id)
            return WindowInfo {window.frame, window.pid > 0 ? std::int32_t(window.pid) : -1};
    return std::nullopt;
}

void ClassroomSharePicker::sharedWindowInfo(std::shared_ptr<qv::capture::ScreenCapturer> capturer, std::uint64_t id,
                                            std::function<void(std::optional<WindowInfo>)> done)
{
    // The task owns the capturer and the callback, so both outlive the caller's scope. A failed
    // content query also arrives as an empty result, which the receiver cannot tell from a window
    // that is gone.
    QThreadPool::globalInstance()->start([capturer = std::move(capturer), id, done = std::move(done)] {
        const auto content = capturer->content();
        std::optional<WindowInfo> info = content ? sharedWindowInfo(id, content.value()) : std::nullopt;
        qv::onMain([done, info] { done(info); });
    });
}
