/*
 * Makes a scroll area's vertical bar transient through a proxy style that answers one hint itself
 * and leaves the others to the base style.
 */
#include "app/Shared/OverlayScrollBars.h"

#include <QAbstractScrollArea>
#include <QProxyStyle>
#include <QScrollBar>

namespace {

class OverlayScrollBarStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void useOverlayScrollBars(QAbstractScrollArea &area)
{
    auto *style = new OverlayScrollBarStyle;
    // setStyle takes no ownership, so the area owns the style.
    style->setParent(&area);
    area.verticalScrollBar()->setStyle(style);
}
