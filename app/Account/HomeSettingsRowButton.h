#pragma once

#include "app/Shared/HomeKit/HomeHoverButton.h"

// A full-width row of the settings sheet: title, optional detail, chevron and a bottom hairline;
// a danger row has a red title.
class HomeSettingsRowButton final : public HomeHoverButton {
    Q_OBJECT
public:
    HomeSettingsRowButton(const QString &title, const QString &detail, bool danger, QWidget *parent = nullptr);

    const QString &titleText() const { return titleText_; }
    const QString &detail() const { return detail_; }
    bool danger() const { return danger_; }

    QSize sizeHint() const override { return {0, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString titleText_;
    QString detail_;
    bool danger_;
};
