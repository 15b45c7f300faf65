/*
 * Shows the privacy notice in a fixed-size dialog and turns its two buttons into one result. The
 * constructor builds the whole widget tree; the caller then picks runModal for a blocking run or
 * beginSheet for one that reports through a callback. Agreeing sets agreed_ and finishes the
 * dialog with code 1. The first refusal only shows a hint and renames the button, and the second
 * calls actions_.terminate without finishing the dialog.
 */
#include "app/Account/PrivacyConsentWindowController.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/DebugLog.h"
#include "sdk/KeyCenter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 28;
// Narrower than the 464 pixels between the side margins (520 - 2 * 28), which leaves 32 spare when
// a vertical scroll bar takes some of the width.
constexpr int kRowWidth = 432;
constexpr QSize kSymbolBox {22, 18};

QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The label has no parent until the caller puts it in a layout. Plain text format stops Qt from
// detecting markup in the string, such as the version passed in by the caller.
QLabel *label(const QString &text, const QFont &font, const QColor &color, Qt::Alignment alignment)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setAlignment(alignment);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QImage symbolImage(InClassIcon icon)
{
    return inClassIconImage(icon, kSymbolBox.height(), HomeTheme::teal).toImage(2.0);
}

// A warning triangle with an exclamation mark, in the stroke style of the icon set.
QImage warningSymbol()
{
    // The triangle is drawn on a 24-unit grid. scale is 2.0 * 18 / 24 = 1.5 physical pixels per
    // unit; the painter gets half of it, 0.75, because the image's pixel ratio of 2 supplies the
    // other factor. The grid then fills 18 logical, or 36 physical, pixels.
    const qreal scale = 2.0 * kSymbolBox.height() / 24.0;
    QImage image(QSize(kSymbolBox.height(), kSymbolBox.height()) * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Must come before the painter opens, which takes its logical coordinate system from the image
    // at that moment.
    image.setDevicePixelRatio(2.0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale / 2.0, scale / 2.0);
    QPainterPath triangle;
    triangle.moveTo(12, 3);
    triangle.lineTo(22, 20.5);
    triangle.lineTo(2, 20.5);
    triangle.closeSubpath();
    p.setPen(QPen(HomeTheme::teal, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(triangle);
    p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
    p.drawPoint(QPointF(12, 17.3));
    return image;
}

QPushButton *plainButton(const QString &title, const QFont &font, const QColor &color)
{
    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; }")
            .arg(color.name()));
    return button;
}

} // namespace

PrivacyConsentWindowController::Actions PrivacyConsentWindowController::Actions::live()
{
    // exit(0) makes the running event loops return, including the nested one inside exec, so a
    // refused runModal comes back with false.
    return {[] { QCoreApplication::exit(0); }, [](const QUrl &url) { return QDesktopServices::openUrl(url); }};
}

PrivacyConsentWindowController::PrivacyConsentWindowController(const QString &serverVersion, Actions actions)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , serverVersion_(serverVersion)
    , actions_(std::move(actions))
{
    setWindowTitle(QStringLiteral("青岚书苑"));
    setFixedSize(kWidth, kHeight);
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Base, Qt::white);
    setPalette(light);
    setAutoFillBackground(true);
    quorvaneCenterWindowOnDesktop(this);
    build();
}

void PrivacyConsentWindowController::build()
{
    auto *document = new QWidget;
    auto *main = new QVBoxLayout(document);
    main->setContentsMargins(kMargin, kMargin, kMargin, 8);
    main->setSpacing(14);
    main->addWidget(header());
    // The spacer adds to the layout's own spacing of 14, so the gap below the header is 20.
    main->addSpacing(20 - 14);
    // 432 - 22 - 10 = 400; the 10 must match the spacing that itemRow puts between symbol and
    // text.
    const int textWidth = kRowWidth - kSymbolBox.width() - 10;
    main->addWidget(itemRow(symbolImage(InClassIcon::cam),
                            QStringLiteral("相机与麦克风:上课/会议时音视频通话,扫码进入教室。"), textWidth));
    main->addWidget(itemRow(symbolImage(InClassIcon::desktop),
                            QStringLiteral("设备信息:机型、系统版本、客户端版本,用于排障与课程记录。"), textWidth));
    main->addWidget(itemRow(symbolImage(InClassIcon::transcript),
                            QStringLiteral("课堂记录:进入/离开教室的时间与在线设备,用于课堂管理与回放。"), textWidth));
    main->addWidget(itemRow(
        warningSymbol(), QStringLiteral("崩溃与报错诊断:崩溃或发生影响使用的错误时采集堆栈与日志尾部。"), textWidth));
    auto *policy = plainButton(QStringLiteral("查看完整隐私政策"), systemFont(15, QFont::Medium), HomeTheme::tealDeep);
    connect(policy, &QPushButton::clicked, this, &PrivacyConsentWindowController::openPolicy);
    main->addWidget(policy, 0, Qt::AlignLeft);
    main->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(document);

    // The buttons sit outside the scroll area so they are always visible.
    hintLabel_ = label(QString(), systemFont(14), HomeTheme::errorRed, Qt::AlignLeft);
    hintLabel_->setWordWrap(true);
    // Hidden widgets take no room in a layout. When denyTapped shows the hint, the scroll area
    // gives up the height, being the only stretching item in a window of fixed size.
    hintLabel_->hide();
    agreeButton_ = new QPushButton(QStringLiteral("同意并继续"));
    agreeButton_->setFont(systemFont(16, QFont::DemiBold));
    agreeButton_->setFixedHeight(40);
    agreeButton_->setCursor(Qt::PointingHandCursor);
    agreeButton_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 12px; background: %1; color: white; }")
            .arg(HomeTheme::teal.name()));
    denyButton_ = plainButton(QStringLiteral("不同意"), systemFont(14), HomeTheme::muted);
    denyButton_->setFixedHeight(24);
    connect(agreeButton_, &QPushButton::clicked, this, &PrivacyConsentWindowController::agreeTapped);
    connect(denyButton_, &QPushButton::clicked, this, &PrivacyConsentWindowController::denyTapped);

    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(kMargin, 12, kMargin, 24);
    bottom->setSpacing(10);
    bottom->addWidget(hintLabel_);
    bottom->addWidget(agreeButton_);
    bottom->addWidget(denyButton_);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll, 1);
    root->addLayout(bottom);
}

QWidget *PrivacyConsentWindowController::header()
{
    auto *box = new QWidget;
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    // Unlike in warningSymbol, the pixel ratio is set after painting: the renderer fills all 176
    // by 60 physical pixels, and the ratio of 2 then makes them display as 88 by 30.
    QImage logo(QSize(88, 30) * 2, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/logo.svg"));
    QPainter painter(&logo);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter);
    painter.end();
    logo.setDevicePixelRatio(2.0);
    auto *logoLabel = new QLabel;
    logoLabel->setPixmap(QPixmap::fromImage(logo));
    logoLabel->setFixedSize(88, 30);
    stack->addWidget(logoLabel, 0, Qt::AlignHCenter);

    auto *title =
        label(QStringLiteral("隐私政策与个人信息保护"), systemFont(24, QFont::Bold), HomeTheme::navy, Qt::AlignHCenter);
    stack->addWidget(title);
    // An empty or blank version, as in the first-launch window, leaves the version line out
    // altogether.
    const QString version = serverVersion_.trimmed();
    if (!version.isEmpty())
        stack->addWidget(
            label(QStringLiteral("政策版本:") + version, systemFont(13), HomeTheme::muted, Qt::AlignHCenter));
    return box;
}

QWidget *PrivacyConsentWindowController::itemRow(const QImage &symbol, const QString &text, int width)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(QPixmap::fromImage(symbol));
    icon->setFixedSize(kSymbolBox);
    icon->setAlignment(Qt::AlignCenter);
    auto *body = label(text, systemFont(15), HomeTheme::ink, Qt::AlignLeft | Qt::AlignTop);
    body->setWordWrap(true);
    body->setFixedWidth(width);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(body, 0, Qt::AlignTop);
    layout->addStretch();
    return row;
}

bool PrivacyConsentWindowController::runModal()
{
    setWindowModality(Qt::ApplicationModal);
    exec();
    // exec also returns when the application is told to exit, and done has not hidden the window
    // in that case. agreed_ is still false then, so the caller sees a refusal.
    hide();
    return agreed_;
}

// Returns at once, so the window must outlive the call. The completion runs when finished is
// emitted, which agreeTapped causes with code 1; a second refusal terminates instead and does not
// reach it. Each call adds another connection, so a second call on the same window would leave
// both completions attached.
void PrivacyConsentWindowController::beginSheet(QWidget *parent, std::function<void(bool)> completion)
{
    sheetParent_ = parent;
    setParent(parent, windowFlags() | Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    connect(this, &QDialog::finished, this, [completion = std::move(completion)](int code) {
        if (completion)
            completion(code == 1);
    });
    open();
}

void PrivacyConsentWindowController::agreeTapped()
{
    // Set before done, which emits finished synchronously, so a completion that reads agreed()
    // already sees true.
    agreed_ = true;
    done(1);
}

void PrivacyConsentWindowController::denyTapped()
{
    // Only a second press leaves the application; the first one below changes the hint and the
    // button's text and keeps the window open.
    if (declinedOnce_) {
        actions_.terminate();
        return;
    }
    declinedOnce_ = true;
    hintLabel_->setText(QStringLiteral("不同意则无法使用音视频课堂与会议功能;你仍可查看本页说明。"));
    hintLabel_->show();
    denyButton_->setText(QStringLiteral("退出应用"));
}

void PrivacyConsentWindowController::openPolicy()
{
    // An empty server address gives "/privacy", which is a valid relative URL. The scheme test
    // below is what keeps it from reaching the browser.
    const QUrl url(KeyCenter::BizServerURL() + QStringLiteral("/privacy"), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    actions_.openInBrowser(url);
    quorvaneDebugLog(QStringLiteral("privacy-consent: 打开完整隐私政策 ") + url.toString());
}

void PrivacyConsentWindowController::closeEvent(QCloseEvent *event)
{
    // Only the buttons leave the window; a window manager's close does nothing.
    event->ignore();
}
