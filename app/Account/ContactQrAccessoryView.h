#pragma once

#include <QWidget>

class QImage;
class QLabel;
class QProgressBar;

// The support QR code under the contact prompt's text, 180 x 202: the picture with its caption,
// a spinner while it loads, or the failure text.
class ContactQrAccessoryView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 202;

    ContactQrAccessoryView();

    void showLoading();
    void show(const QImage &image);
    void showFailure();

    QLabel *imageView() const { return imageView_; }
    QLabel *caption() const { return caption_; }
    QProgressBar *spinner() const { return spinner_; }
    QLabel *failure() const { return failure_; }

private:
    QLabel *imageView_;
    QLabel *caption_;
    QProgressBar *spinner_;
    QLabel *failure_;
};
