#include "app/Shared/PlatformAlertLayout.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An alert's text wraps only beyond this width, so a short message does not squeeze a longer text.
constexpr int kTextWidth = 420;
constexpr int kTextSpacing = 8;
constexpr int kBlockSpacing = 16;
// What a wrapped line may measure beyond its unwrapped width.
constexpr int kWrapSlack = 4;

QLabel *textLabel(QMessageBox &box, const char *name)
{
    return box.findChild<QLabel *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// Measured once the labels have their final font, that is when the box is shown.
void keepLinesWhole(QMessageBox &box)
{
    for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        QLabel *label = textLabel(box, name);
        if (!label)
            continue;
        const bool wraps = label->wordWrap();
        label->setWordWrap(false);
        const int widest = label->sizeHint().width() + kWrapSlack;
        label->setWordWrap(wraps);
        label->setMinimumWidth(std::min(widest, kTextWidth));
    }
}

void arrange(QMessageBox &box, QWidget *accessory)
{
    auto *icon = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"), Qt::FindDirectChildrenOnly);
    QLabel *message = textLabel(box, "qt_msgbox_label");
    QLabel *informative = textLabel(box, "qt_msgbox_informativelabel");
    auto *buttons =
        box.findChild<QDialogButtonBox *>(QStringLiteral("qt_msgbox_buttonbox"), Qt::FindDirectChildrenOnly);
    auto *checkBox = box.checkBox();
    delete box.layout();
    auto *column = new QVBoxLayout(&box);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetNoConstraint);
    const auto add = [&](QWidget *widget, int spacingBefore, Qt::Alignment alignment = {}) {
        if (!widget)
            return;
        if (column->count() > 0)
            column->addSpacing(spacingBefore);
        column->addWidget(widget, 0, alignment);
    };
    if (icon && !icon->pixmap().isNull())
        add(icon, 0, Qt::AlignLeft | Qt::AlignTop);
    for (QLabel *text : {message, informative}) {
        if (!text)
            continue;
        text->setWordWrap(true);
        text->setContentsMargins(0, 0, 0, 0);
        add(text, kTextSpacing);
    }
    add(checkBox, kTextSpacing, Qt::AlignLeft);
    add(accessory, kBlockSpacing, Qt::AlignHCenter);
    add(buttons, kBlockSpacing);
}

// Puts the layout back when the box has rebuilt its own before it is shown.
class AlertLayoutKeeper final : public QObject {
public:
    AlertLayoutKeeper(QMessageBox &box, QWidget *accessory)
        : QObject(&box)
        , accessory_(accessory)
    {
        arrange(box, accessory);
        layout_ = box.layout();
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type first: the box's own teardown sends events while it is no longer a message box.
        if (event->type() != QEvent::Show)
            return false;
        auto *box = static_cast<QMessageBox *>(watched);
        if (box->layout() != layout_) {
            arrange(*box, accessory_);
            layout_ = box->layout();
        }
        keepLinesWhole(*box);
        return false;
    }

private:
    QPointer<QWidget> accessory_;
    QPointer<QLayout> layout_;
};

} // namespace

void layOutAsPlatformAlert(QMessageBox &box, QWidget *accessory)
{
    if (accessory)
        accessory->setParent(&box);
    new AlertLayoutKeeper(box, accessory);
}
