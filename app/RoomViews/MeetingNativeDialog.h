#pragma once

#include "app/Shared/ShareFloatingPanel.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class MeetingNativeApi;
class QLineEdit;
class QScreen;

namespace qv {
class Scheduler;
}

// The five colours of the meeting cards.
namespace MeetingNativeDialogSkin {
QColor background();
QColor surface();
QColor text();
QColor normalText();
QColor border();
} // namespace MeetingNativeDialogSkin

// The window of a floating card over the shared screen. Escape closes it without running any of
// its buttons.
class MeetingFloatingDialogWindow final : public ShareFloatingPanel {
    Q_OBJECT
public:
    explicit MeetingFloatingDialogWindow(QWidget *parent = nullptr);
    bool canBecomeMain() const override { return true; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The window of a card attached to the room window (window-modal), without a title bar. It has no
// key handling of its own: neither Return nor Escape does anything.
class MeetingNativeSheetWindow final : public QDialog {
    Q_OBJECT
public:
    explicit MeetingNativeSheetWindow(QWidget &parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The meeting's small dark cards: a title, an optional subtitle and content, and buttons one per
// row. A button closes its card first and runs its action on a later turn of the main loop, so an
// action that opens another card finds this one gone. Main thread.
class MeetingNativeDialog final {
public:
    enum class Style { normal, primary, danger };
    struct Button {
        QString title;
        Style style = Style::normal;
        std::function<void()> action;
    };
    struct Card {
        QWidget *view;
        int height;
    };

    static constexpr int width = 420, column = 380;

    // The card as a window-modal sheet on `parent`'s window.
    static MeetingNativeSheetWindow *present(QWidget &parent, const QString &title, const QString &subtitle,
                                             QWidget *content, std::vector<Button> buttons);
    // The card as a floating window centred in the usable area of `screen` (else the primary one),
    // at level 1002 and left out of screen capture; it takes the keyboard focus.
    static MeetingFloatingDialogWindow *presentFloating(QScreen *screen, const QString &title, const QString &subtitle,
                                                        QWidget *content, std::vector<Button> buttons);
    static Card makeCard(const QString &title, const QString &subtitle, QWidget *content, std::vector<Button> buttons,
                         std::function<void()> dismiss);

    // The rename card: one field with `initial`, "保存" (trimmed, only when not empty) and "取消".
    static MeetingNativeSheetWindow *presentRename(QWidget &parent, const QString &title, const QString &initial,
                                                   std::function<void(const QString &)> onSave);
    static MeetingFloatingDialogWindow *presentRenameFloating(QScreen *screen, const QString &title,
                                                              const QString &initial,
                                                              std::function<void(const QString &)> onSave);

    // The camera-background picker: one tile per offered option, rows of three, `current` marked. A
    // tile closes the card and then calls `onPick` with its option; "关闭" picks nothing.
    using PickCallback = std::function<void(MeetingNativeVirtualBackground)>;
    static MeetingNativeSheetWindow *
    presentVirtualBackground(QWidget &parent, MeetingNativeVirtualBackground current,
                             const std::vector<MeetingNativeVirtualBackground> &offered, PickCallback onPick);
    static MeetingFloatingDialogWindow *
    presentVirtualBackgroundFloating(QScreen *screen, MeetingNativeVirtualBackground current,
                                     const std::vector<MeetingNativeVirtualBackground> &offered, PickCallback onPick);

    // Where the invitation goes: a sheet on a window, or a floating card on a screen.
    struct InvitePresenter {
        QWidget *parent = nullptr; // the sheet form when set
        QScreen *screen = nullptr; // the floating form's screen, else the primary one
    };
    // The invitation card: the meeting link (the trimmed fallback, else the browser link of the
    // trimmed number) with its QR code, "复制" and "分享", and the server's invitation applied
    // when it comes. Returns the card's window.
    static QWidget *presentInvite(const QString &meetingNo, const QString &fallbackURL, InvitePresenter presenter,
                                  const MeetingNativeApi &api, qv::Scheduler &scheduler);

    // Whether `window` has a visible window-modal dialog attached.
    static bool hasAttachedSheet(const QWidget *window);
    // Whether any floating card is on screen.
    static bool floatingCardShown();

private:
    static QWidget *makeVirtualBackgroundGrid(MeetingNativeVirtualBackground current,
                                              const std::vector<MeetingNativeVirtualBackground> &offered,
                                              PickCallback onPick, std::function<void()> dismiss);
    static QWidget *makeRenameField(const QString &initial, QLineEdit *&field);
    static std::vector<Button> renameButtons(QLineEdit *field, std::function<void(const QString &)> onSave);
};
