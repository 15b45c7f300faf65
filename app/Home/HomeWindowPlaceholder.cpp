/*
 * Fills the widget with one 28-point label in a vertical layout, so the text stays in the middle
 * at every size.
 */
#include "app/Home/HomeWindowPlaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

HomeWindowPlaceholder::HomeWindowPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    auto *title = new QLabel(QStringLiteral("青岚书苑"), this);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(28);
    title->setFont(font);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
}
