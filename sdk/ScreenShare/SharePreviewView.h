#pragma once

#include <QImage>
#include <QWidget>

// The sender's local preview: shows the last picture it was given, stretched over the whole
// widget as a layer's contents are; no picture leaves it empty.
class SharePreviewView final : public QWidget {
    Q_OBJECT

public:
    explicit SharePreviewView(QWidget *parent = nullptr);

    // A null image clears the preview.
    void setContents(const QImage &image);
    const QImage &contents() const { return contents_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage contents_;
};
