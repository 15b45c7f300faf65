#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

// A transparent layer for what a widget draws past its own edges: a pulse ring that outgrows a
// circle, a dot on a circle's rim, a dock's drop shadow. Qt clips children to their parent, so the
// layer is a sibling of its host instead, stacked just under or over it, covering the host plus
// `outset`, and following the host's geometry, visibility and parent. A host without a parent
// holds the layer itself (clipped to the host, and drawn over the host's own painting, until the
// host is placed somewhere).
//
// Decorations are the layer's children, placed with fromHost(). The layer never takes mouse
// events and goes when its host goes.
class DecorationLayer final : public QWidget {
    Q_OBJECT
public:
    enum class Stacking { below, above };

    DecorationLayer(QWidget &host, Stacking stacking, const QMargins &outset);

    // A rectangle in the host's coordinates, in this layer's.
    QRect fromHost(const QRect &rect) const { return rect.translated(outset_.left(), outset_.top()); }
    QRectF fromHost(const QRectF &rect) const { return rect.translated(outset_.left(), outset_.top()); }
    // True while the host has no parent and holds the layer itself.
    bool insideHost() const { return parentWidget() == host_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QPointer<QWidget> host_;
    Stacking stacking_;
    QMargins outset_;
};
