/*
 * Keeps an invitation's link field, QR code and copy text in step, and shows short feedback after
 * copying. The constructor and applyAnswer() both go through apply(), which sets all three
 * together; copy() and share() put the stored text on the clipboard and differ in the message they
 * flash. The widgets are held by reference and not owned, so they must outlive this object.
 */
#include "app/RoomViews/InviteSheetState.h"

#include "platform/base/Executor.h"

#include <qrencode.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>

#include <cmath>

void InviteLinkField::mousePressEvent(QMouseEvent *)
{
    // The base handler is not called, as it would place the cursor at the click and drop the
    // selection.
    selectAll();
}

InviteSheetState::InviteSheetState(qv::Scheduler &scheduler, InviteLinkField &linkField, QWidget &qrBox, QLabel &qrView,
                                   QLabel &statusLabel, const QString &link, QObject *parent)
    : QObject(parent)
    , scheduler_(scheduler)
    , linkField_(linkField)
    , qrBox_(qrBox)
    , qrView_(qrView)
    , statusLabel_(statusLabel)
{
    apply(link, link);
}

void InviteSheetState::apply(const QString &url, const QString &copyText)
{
    copyText_ = copyText;
    linkField_.setText(url);
    // A link longer than the field shows its beginning.
    linkField_.setCursorPosition(0);
    const QImage code = qrCodeImage(url);
    // Scaling without smoothing keeps the module edges hard.
    qrView_.setPixmap(QPixmap::fromImage(code).scaled(144, 144, Qt::KeepAspectRatio, Qt::FastTransformation));
    qrBox_.setVisible(!code.isNull());
}

void InviteSheetState::applyAnswer(const QString &text, const QString &url)
{
    if (text.isEmpty() && url.isEmpty())
        return;
    // A text without a url keeps the link shown; a url without a text becomes the copy text as
    // well.
    const QString link = url.isEmpty() ? linkField_.text() : url;
    apply(link, text.isEmpty() ? link : text);
}

void InviteSheetState::flash(const QString &message)
{
    // The earlier timer would clear the new message too soon: with messages at 0 and 1000 ms, the
    // line is cleared at 3400, not at 2400.
    if (statusWork_)
        statusWork_->cancel();
    statusLabel_.setText(message);
    statusWork_ = scheduler_.after(flashTime, qv::mainExecutor(), [self = QPointer<InviteSheetState>(this)] {
        if (self)
            self->statusLabel_.clear();
    });
}

void InviteSheetState::copy()
{
    QGuiApplication::clipboard()->setText(copyText_);
    flash(copiedText);
}

void InviteSheetState::share()
{
    QGuiApplication::clipboard()->setText(copyText_);
    flash(sharedByCopyText);
}

QImage InviteSheetState::qrCodeImage(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest code that holds the bytes; it returns null when
    // they do not fit.
    QRcode *code =
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    // A quiet zone of four modules, as readers expect, then at least 288 pixels a side.
    const int quiet = 4;
    const int modules = code->width + 2 * quiet;
    // A code of 21 modules is 29 with its quiet zone, so the scale is 10 and the image 290 pixels
    // a side.
    const int scale = std::max(1, int(std::ceil(288.0 / modules)));
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    painter.end();
    QRcode_free(code);
    return image;
}
