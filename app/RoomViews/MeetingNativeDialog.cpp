/*
 * Builds the meeting's cards and puts them on screen in one of two windows: a window-modal sheet
 * or a floating window. Both forms get their body from makeCard, which stacks title, subtitle,
 * content and buttons and calls a dismiss callback that the presenting method supplies. The
 * rename, background and invitation cards only prepare a content widget and buttons and then go
 * through present or presentFloating. Windows delete themselves on closing, so the callbacks reach
 * them through QPointer, and whatever an action needs later is copied out of the card beforehand.
 */
#include "app/RoomViews/MeetingNativeDialog.h"

#include "app/Meeting/MeetingNativeApi.h"
#include "app/RoomViews/InviteSheetState.h"
#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/RoomViews/VirtualBackgroundTile.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/InClassTokens.h"
#include "platform/base/Executor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace MeetingNativeDialogSkin {
QColor background()
{
    return QColor(15, 26, 38);
}
QColor surface()
{
    return QColor(24, 42, 58);
}
QColor text()
{
    return QColor(244, 251, 255);
}
QColor normalText()
{
    return QColor(233, 240, 250);
}
// White at a tenth of full opacity lightens whatever lies under it, so one colour serves both the
// button outline and the sheet's edge.
QColor border()
{
    return QColor::fromRgbF(1, 1, 1, 0.1f);
}
} // namespace MeetingNativeDialogSkin

namespace {

// Starts from the application font, so the family stays the user's and only size and weight
// differ.
QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The label has no parent yet; the layout it is added to gives it one. The fixed column width is
// what lets the wrapped text settle on a definite height.
QLabel *wrappingLabel(const QString &text, int pixelSize, QFont::Weight weight, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setFont(systemFont(pixelSize, weight));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setFixedWidth(MeetingNativeDialog::column);
    return label;
}

void fillBackground(QWidget &view, const QColor &color)
{
    // A plain child widget does not paint its palette's window colour unless automatic filling is
    // on.
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, color);
    view.setPalette(palette);
}

// Gives a button its colours, font and size but no click handler: spec.action is ignored here.
// makeCard wires it to close the card, while presentInvite sets its own handlers on buttons that
// leave the card open.
MeetingNativeActionButton *cardButton(const MeetingNativeDialog::Button &spec)
{
    auto *button = new MeetingNativeActionButton(meetingActionButton);
    button->setFont(systemFont(16, QFont::DemiBold));
    button->setText(spec.title);
    switch (spec.style) {
    case MeetingNativeDialog::Style::normal:
        button->normalBackground = MeetingNativeDialogSkin::surface();
        button->setTextColor(MeetingNativeDialogSkin::normalText());
        button->borderColor = MeetingNativeDialogSkin::border();
        button->borderWidth = 1;
        break;
    case MeetingNativeDialog::Style::primary:
        button->normalBackground = InClassTokens::teal();
        button->setTextColor(Qt::white);
        break;
    case MeetingNativeDialog::Style::danger:
        button->normalBackground = MeetingNativeTheme::danger();
        button->setTextColor(Qt::white);
        break;
    }
    // normalBackground is a plain member, so the colour chosen in the switch is put to use by this
    // call and must be set before it.
    button->applyNormalBackground();
    button->setCornerRadius(10);
    // All card buttons span the column; the height is one text line plus 20 pixels, so a 19 pixel
    // line gives 39.
    button->setFixedSize(MeetingNativeDialog::column, int(std::ceil(button->fontMetrics().height())) + 20);
    return button;
}

// Where a card of `height` goes: centred in the usable area of `screen`, else of the primary one.
void centre(QWidget &window, QScreen *screen, int height)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the window keeps the position it has.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The window's width is the fixed card width, so only the height varies. For an area at (0,
    // 25) of 1440 by 875 and a height of 200, x is 720 - 210 = 510 and y is 25 + 437.5 - 100,
    // rounded to 363.
    window.move(qRound(area.x() + area.width() / 2.0 - MeetingNativeDialog::width / 2.0),
                qRound(area.y() + area.height() / 2.0 - height / 2.0));
}

} // namespace

MeetingFloatingDialogWindow::MeetingFloatingDialogWindow(QWidget *parent)
    : ShareFloatingPanel(parent)
{}

// Receives the keys that the focused child leaves unhandled. Hiding takes the card off the screen
// at once, and the close then triggers the deletion set up in presentFloating. Other keys keep the
// panel's own handling.
void MeetingFloatingDialogWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return ShareFloatingPanel::keyPressEvent(event);
    hide();
    close();
}

// Any widget of the room may be passed: the sheet is parented to its top-level window, which is
// also what hasAttachedSheet compares against.
MeetingNativeSheetWindow::MeetingNativeSheetWindow(QWidget &parent)
    : QDialog(parent.window(), Qt::Dialog | Qt::FramelessWindowHint)
{}

// QDialog's own handler would reject the dialog on Escape and press a default button on Return, so
// it must not be called here.
void MeetingNativeSheetWindow::keyPressEvent(QKeyEvent *event)
{
    // The card's buttons carry no keys, and the sheet is not dismissed by Escape.
    event->accept();
}

// Returns a view without a parent, which the caller must place in a window. The content, if there
// is any, becomes part of the view and is forced to the column width; an empty subtitle takes no
// row.
MeetingNativeDialog::Card MeetingNativeDialog::makeCard(const QString &title, const QString &subtitle, QWidget *content,
                                                        std::vector<Button> buttons, std::function<void()> dismiss)
{
    auto *root = new QWidget;
    fillBackground(*root, MeetingNativeDialogSkin::background());
    auto *columnLayout = new QVBoxLayout(root);
    // Margins of 20 on both sides of the 380 column add up to the card width of 420.
    columnLayout->setContentsMargins(20, 20, 20, 20);
    columnLayout->setSpacing(10);
    columnLayout->setSizeConstraint(QLayout::SetFixedSize);
    columnLayout->addWidget(wrappingLabel(title, 18, QFont::DemiBold, MeetingNativeDialogSkin::text()));
    if (!subtitle.isEmpty())
        columnLayout->addWidget(wrappingLabel(subtitle, 14, QFont::Normal, MeetingNativeTheme::stageMuted()));
    if (content) {
        content->setFixedWidth(column);
        columnLayout->addWidget(content);
    }
    // The buttons share one dismiss callback, which lives as long as the last handler that holds
    // it.
    auto shared = std::make_shared<std::function<void()>>(std::move(dismiss));
    for (Button &spec : buttons) {
        MeetingNativeActionButton *button = cardButton(spec);
        button->onClick = [shared, action = spec.action] {
            (*shared)();
            // The inner function holds its own copy of the action, so the action can still run
            // after the card and this button are deleted. A button with an empty action just
            // closes the card.
            qv::mainExecutor().post([action] {
                if (action)
                    action();
            });
        };
        columnLayout->addWidget(button);
    }
    // Measured after the last row is in, because both presenting methods fix their window at this
    // height.
    root->adjustSize();
    return {root, root->sizeHint().height()};
}

MeetingNativeSheetWindow *MeetingNativeDialog::present(QWidget &parent, const QString &title, const QString &subtitle,
                                                       QWidget *content, std::vector<Button> buttons)
{
    auto *sheet = new MeetingNativeSheetWindow(parent);
    // The sheet is deleted after it closes, so a caller that keeps the returned pointer should
    // hold it in a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(title);
    fillBackground(*sheet, MeetingNativeDialogSkin::background());
    // The dismiss callback may run when the sheet is already gone; the weak pointer then makes it
    // do nothing.
    const QPointer<MeetingNativeSheetWindow> weak(sheet);
    const Card card = makeCard(title, subtitle, content, std::move(buttons), [weak] {
        if (weak)
            weak->close();
    });
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card.view);
    sheet->setFixedSize(width, card.height);
    // Without a title bar, a thin edge sets the card off the dark stage behind it.
    auto *edge = new PassThroughView({Qt::transparent, MeetingNativeDialogSkin::border(), 1, 0}, sheet);
    // The sheet's size is fixed by now, so the edge is placed once. It has to be raised, since the
    // card view's filled background would otherwise be able to cover it.
    edge->setGeometry(sheet->rect());
    edge->raise();
    // open makes the dialog window-modal and returns at once, so callers can still work on the
    // card's widgets, and hasAttachedSheet finds it by that modality.
    sheet->open();
    return sheet;
}

MeetingFloatingDialogWindow *MeetingNativeDialog::presentFloating(QScreen *screen, const QString &title,
                                                                  const QString &subtitle, QWidget *content,
                                                                  std::vector<Button> buttons)
{
    auto *window = new MeetingFloatingDialogWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    makeShareFloatingWindow(*window, {.level = 1002, .leftOutOfCapture = true, .ignoresMouse = false},
                            MeetingNativeDialogSkin::background());
    const QPointer<MeetingFloatingDialogWindow> weak(window);
    const Card card = makeCard(title, subtitle, content, std::move(buttons), [weak] {
        if (weak) {
            weak->hide();
            weak->close();
        }
    });
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card.view);
    window->setFixedSize(width, card.height);
    if (screen)
        window->setScreen(screen);
    // Placed before it is shown, so the card does not appear elsewhere first. centre finds the
    // primary screen by itself when none is given.
    centre(*window, screen, card.height);
    window->show();
    window->raise();
    // Without activation the keyboard would stay with the window in front, and neither Escape nor
    // a rename field would get any input.
    window->activateWindow();
    return window;
}

// Hands back the holder to put in a card and, through the reference, the field inside it. The
// holder owns the field, so the pointer is good only while the card lives.
QWidget *MeetingNativeDialog::makeRenameField(const QString &initial, QLineEdit *&field)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    field = new QLineEdit(initial, holder);
    field->setFont(systemFont(16, QFont::Normal));
    field->setFrame(false);
    field->setFixedHeight(36);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // name() yields the colour as #rrggbb, so surface becomes #182a3a. It drops any alpha, which
    // loses nothing here because both colours are opaque.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border-radius: 10px; padding: 0 8px; }")
                             .arg(MeetingNativeDialogSkin::surface().name(), MeetingNativeDialogSkin::text().name()));
    layout->addWidget(field);
    return holder;
}

// The field must exist and already hold its initial text. The save action keeps only the shared
// copy of the text and never touches the field itself.
std::vector<MeetingNativeDialog::Button> MeetingNativeDialog::renameButtons(QLineEdit *field,
                                                                            std::function<void(const QString &)> onSave)
{
    // The text is read at the click; the field goes with its card before the action runs.
    auto typed = std::make_shared<QString>();
    // The signal reports later changes only, so the initial text is copied separately; otherwise
    // saving without an edit would find an empty name. With the field as context, the connection
    // ends together with it.
    QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString &text) { *typed = text; });
    *typed = field->text();
    return {
        {QStringLiteral("保存"), Style::primary,
         [typed, onSave = std::move(onSave)] {
             // " Lin " is saved as "Lin". A name of blanks saves nothing, though the card has
             // closed by then.
             const QString name = typed->trimmed();
             if (!name.isEmpty() && onSave)
                 onSave(name);
         }},
        {QStringLiteral("取消"), Style::normal, {}},
    };
}

MeetingNativeSheetWindow *MeetingNativeDialog::presentRename(QWidget &parent, const QString &title,
                                                             const QString &initial,
                                                             std::function<void(const QString &)> onSave)
{
    QLineEdit *field = nullptr;
    QWidget *holder = makeRenameField(initial, field);
    MeetingNativeSheetWindow *sheet =
        present(parent, title, QString(), holder, renameButtons(field, std::move(onSave)));
    // The field is valid here because present does not wait for the card to be closed. Focus lets
    // the user type without clicking first.
    field->setFocus();
    return sheet;
}

MeetingFloatingDialogWindow *MeetingNativeDialog::presentRenameFloating(QScreen *screen, const QString &title,
                                                                        const QString &initial,
                                                                        std::function<void(const QString &)> onSave)
{
    QLineEdit *field = nullptr;
    QWidget *holder = makeRenameField(initial, field);
    MeetingFloatingDialogWindow *window =
        presentFloating(screen, title, QString(), holder, renameButtons(field, std::move(onSave)));
    // Follows the window's activation in presentFloating, so typing goes straight into the field.
    field->setFocus();
    return window;
}

namespace {

const QString pickerTitle = QStringLiteral("虚拟背景");
const QString pickerSubtitle = QStringLiteral("只处理摄像头画面,不影响屏幕共享。");

} // namespace

// dismiss must be callable, as it is called unchecked; onPick may be empty, and a tile then just
// closes the card. An empty offer gives an empty grid.
QWidget *MeetingNativeDialog::makeVirtualBackgroundGrid(MeetingNativeVirtualBackground current,
                                                        const std::vector<MeetingNativeVirtualBackground> &offered,
                                                        PickCallback onPick, std::function<void()> dismiss)
{
    auto *grid = new QWidget;
    auto *rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    QHBoxLayout *row = nullptr;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        // Every third option opens a new row: seven options start rows at 0, 3 and 6, the last
        // holding a single tile. The first pass always creates a row, so row is set before its
        // first use.
        if (i % 3 == 0) {
            row = new QHBoxLayout;
            row->setSpacing(10);
            // Keeps a short last row at the left instead of spreading its tiles over the width.
            row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            rows->addLayout(row);
        }
        const MeetingNativeVirtualBackground option = offered[i];
        // Unlike a card button's action, onPick is not posted here: it is called directly after
        // dismiss, in the same turn.
        row->addWidget(new VirtualBackgroundTile(option, option == current, [dismiss, onPick, option] {
            dismiss();
            if (onPick)
                onPick(option);
        }));
    }
    return grid;
}

MeetingNativeSheetWindow *
MeetingNativeDialog::presentVirtualBackground(QWidget &parent, MeetingNativeVirtualBackground current,
                                              const std::vector<MeetingNativeVirtualBackground> &offered,
                                              PickCallback onPick)
{
    // The grid has to exist before the sheet it closes, so the tiles share a pointer that is empty
    // at first and filled once present returns.
    auto sheet = std::make_shared<QPointer<MeetingNativeSheetWindow>>();
    QWidget *grid = makeVirtualBackgroundGrid(current, offered, std::move(onPick), [sheet] {
        if (*sheet)
            (*sheet)->close();
    });
    *sheet = present(parent, pickerTitle, pickerSubtitle, grid, {{QStringLiteral("关闭"), Style::normal, {}}});
    return *sheet;
}

MeetingFloatingDialogWindow *
MeetingNativeDialog::presentVirtualBackgroundFloating(QScreen *screen, MeetingNativeVirtualBackground current,
                                                      const std::vector<MeetingNativeVirtualBackground> &offered,
                                                      PickCallback onPick)
{
    // The same late-filled pointer as in the sheet form, but this one also hides the window before
    // closing it.
    auto window = std::make_shared<QPointer<MeetingFloatingDialogWindow>>();
    QWidget *grid = makeVirtualBackgroundGrid(current, offered, std::move(onPick), [window] {
        if (*window) {
            (*window)->hide();
            (*window)->close();
        }
    });
    *window = presentFloating(screen, pickerTitle, pickerSubtitle, grid, {{QStringLiteral("关闭"), Style::normal, {}}});
    return *window;
}

// Shows the card first with a link known locally and asks the server afterwards, so the invitation
// can be used without waiting for the answer.
QWidget *MeetingNativeDialog::presentInvite(const QString &meetingNo, const QString &fallbackURL,
                                            InvitePresenter presenter, const MeetingNativeApi &api,
                                            qv::Scheduler &scheduler)
{
    const QString number = meetingNo.trimmed();
    QString link = fallbackURL.trimmed();
    // A fallback of blanks only trims to empty and counts as missing.
    if (link.isEmpty())
        link = MeetingNativeApi::browserUrl(number);
    const QColor muted = MeetingNativeTheme::stageMuted();

    auto *content = new QWidget;
    // This local name hides the class constant of the same name, which is why the widths below are
    // written in full.
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *caption = new QLabel(QStringLiteral("会议链接"));
    caption->setFont(systemFont(14, QFont::Normal));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    column->addWidget(caption);

    auto *linkBox = new QWidget;
    linkBox->setFixedSize(MeetingNativeDialog::column, 36);
    linkBox->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(MeetingNativeDialogSkin::surface().name()));
    auto *linkRow = new QHBoxLayout(linkBox);
    linkRow->setContentsMargins(10, 0, 10, 0);
    auto *linkField = new InviteLinkField;
    linkField->setReadOnly(true);
    linkField->setFrame(false);
    linkField->setFont(systemFont(15, QFont::Normal));
    // The box's style has no selector and so reaches its children too; the field sets its own
    // transparent background to let the rounded box show.
    linkField->setStyleSheet(
        QStringLiteral("background: transparent; color: %1;").arg(MeetingNativeDialogSkin::text().name()));
    linkRow->addWidget(linkField);
    column->addWidget(linkBox);

    auto *qrRow = new QWidget;
    qrRow->setFixedSize(MeetingNativeDialog::column, 160);
    auto *qrBox = new QWidget(qrRow);
    // Centres the box in the column: (380 - 160) / 2 = 110 pixels from the left.
    qrBox->setGeometry((MeetingNativeDialog::column - 160) / 2, 0, 160, 160);
    qrBox->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
    auto *qrView = new QLabel(qrBox);
    // Eight pixels of white remain on each side, 160 - 2 * 8 = 144, which gives the code the light
    // margin that scanners need.
    qrView->setGeometry(8, 8, 144, 144);
    qrView->setAlignment(Qt::AlignCenter);
    column->addWidget(qrRow);

    QLabel *warning =
        wrappingLabel(QStringLiteral("微信/钉钉/飞书/支付宝内置浏览器不支持屏幕共享,摄像头与麦克风也可能受限;"
                                     "对方点开后请点右上角「…」选「在浏览器打开」。"),
                      13, QFont::Normal, muted);
    column->addWidget(warning);
    auto *status = new QLabel;
    status->setFont(systemFont(14, QFont::Normal));
    status->setFixedWidth(MeetingNativeDialog::column);
    status->setStyleSheet(QStringLiteral("color: %1;").arg(InClassTokens::teal().name()));
    column->addWidget(status);

    auto *state = new InviteSheetState(scheduler, *linkField, *qrBox, *qrView, *status, link, content);
    // The button handlers and the server's answer can outlast the state object, so they hold it
    // weakly.
    const QPointer<InviteSheetState> weakState(state);
    // Made with cardButton and not passed to makeCard, so copying or sharing leaves the card open.
    MeetingNativeActionButton *copy = cardButton({QStringLiteral("复制"), Style::primary, {}});
    copy->onClick = [weakState] {
        if (weakState)
            weakState->copy();
    };
    column->addWidget(copy);
    MeetingNativeActionButton *share = cardButton({QStringLiteral("分享"), Style::normal, {}});
    share->onClick = [weakState] {
        if (weakState)
            weakState->share();
    };
    column->addWidget(share);

    const QString title = QStringLiteral("邀请参会");
    const QString subtitle =
        QStringLiteral("把邀请发给同事/朋友,微信、钉钉里点开链接即可入会;复制/分享会自动带上会议主题、时间与会议号。");
    const std::vector<Button> buttons {{QStringLiteral("关闭"), Style::normal, {}}};
    // The two branches return different window types, so both are cast to their common base.
    QWidget *window =
        presenter.parent ? static_cast<QWidget *>(present(*presenter.parent, title, subtitle, content, buttons))
                         : static_cast<QWidget *>(presentFloating(presenter.screen, title, subtitle, content, buttons));
    // An answer that arrives after the state object is gone is dropped.
    api.share(number, [weakState](MeetingNative::Share answer) {
        if (weakState)
            weakState->applyAnswer(answer.text, answer.url);
    });
    return window;
}

// The sheet's parent is compared by its window, so a dialog parented to a child widget counts as
// well. A sheet opened on another sheet belongs to that one, not to the room window below.
bool MeetingNativeDialog::hasAttachedSheet(const QWidget *window)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && top->windowModality() == Qt::WindowModal && top->parentWidget() &&
            top->parentWidget()->window() == window)
            return true;
    return false;
}

// Cards are hidden before they are closed, so one that is dismissed but not yet deleted no longer
// counts. Sheets are another type and are not matched.
bool MeetingNativeDialog::floatingCardShown()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<MeetingFloatingDialogWindow *>(top))
            return true;
    return false;
}
