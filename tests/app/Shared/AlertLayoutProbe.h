#pragma once

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace qv::test {

// Checks that a shown message box is laid out as the platform's alerts are: the icon above the
// text, the message and informative text starting where the icon starts and as wide as the
// button row, the accessory (when given) centred between the text and the buttons, and
// everything inside the box. Leaves a picture of it as `pictureName`.png in `pictureDir`.
inline void expectPlatformAlertLayout(QMessageBox &box, QWidget *accessory, const QString &pictureDir,
                                      const QString &pictureName)
{
    const auto frame = [&](const QWidget *widget) { return QRect(widget->mapTo(&box, QPoint()), widget->size()); };
    auto *icon = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
    auto *message = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    auto *buttons = box.findChild<QDialogButtonBox *>(QStringLiteral("qt_msgbox_buttonbox"));
    ASSERT_TRUE(icon && message && informative && buttons);
    const QRect iconFrame = frame(icon), messageFrame = frame(message), textFrame = frame(informative),
                buttonFrame = frame(buttons);
    if (icon->isVisible()) {
        EXPECT_LE(iconFrame.bottom(), messageFrame.top()) << "the icon stands above the text";
    }
    EXPECT_LE(messageFrame.bottom(), textFrame.top());
    for (const QRect &text : {messageFrame, textFrame}) {
        EXPECT_NEAR(text.left(), buttonFrame.left(), 1) << "the text starts at the alert's leading edge";
        EXPECT_NEAR(text.right(), buttonFrame.right(), 1) << "the text takes the alert's full width";
    }
    EXPECT_LE(textFrame.bottom(), buttonFrame.top());
    if (accessory) {
        const QRect accessoryFrame = frame(accessory);
        EXPECT_LE(textFrame.bottom(), accessoryFrame.top()) << "the accessory is under the text";
        EXPECT_LE(accessoryFrame.bottom(), buttonFrame.top()) << "the accessory is above the buttons";
        EXPECT_NEAR(accessoryFrame.center().x(), buttonFrame.center().x(), 1) << "the accessory is centred";
    }
    for (const QWidget *part : std::initializer_list<const QWidget *> {message, informative, buttons, accessory})
        if (part) {
            EXPECT_TRUE(box.rect().contains(frame(part))) << part->objectName().toStdString();
        }
    QDir().mkpath(pictureDir);
    box.grab().save(pictureDir + QLatin1Char('/') + pictureName + QStringLiteral(".png"));
}

} // namespace qv::test
