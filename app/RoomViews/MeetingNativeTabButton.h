#pragma once

#include <QAbstractButton>

#include <functional>

// A tab of the side panel's header: its title, then a blank and the badge number from 1 on.
// The owner sets the fields and calls refresh().
class MeetingNativeTabButton final : public QAbstractButton {
    Q_OBJECT
public:
    MeetingNativeTabButton(const QString &title, std::function<void()> onClick, QWidget *parent = nullptr);

    bool isActive = false;
    int badge = 0;
    std::function<void()> onClick;
    QString titleText;

    // Redraws title, badge and highlight from the fields.
    void refresh();
    int refreshCount() const { return refreshCount_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int refreshCount_ = 0;
};
