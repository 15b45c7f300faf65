/*
 * Shows a fixed-size dialog whose content is built once from values taken at construction.
 * present() builds it if needed, attaches it to the parent's window and opens it. A click or
 * Escape only runs the matching public callback, if one is set, so the dialog stays open until its
 * owner closes it.
 */
#include "app/Account/HomeSettingsSheetController.h"

#include "app/Account/HomeAccountLabel.h"
#include "app/Account/HomeSettingsRowButton.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"

#include <QVBoxLayout>

HomeSettingsSheetController::HomeSettingsSheetController(const QString &name, const QString &phone, bool loggedIn,
                                                         const QString &versionText, const QString &policyVersion,
                                                         QWidget *parent)
    : QDialog(parent)
    , accountName_(name)
    , accountPhone_(phone)
    , loggedIn_(loggedIn)
    , versionText_(versionText)
    , policyVersion_(policyVersion)
{
    setObjectName(QStringLiteral("homeSettingsSheet"));
    setWindowTitle(QStringLiteral("设置"));
}

QString HomeSettingsSheetController::accountLine() const
{
    // A logged-in account without a name gives "已登录 · " followed by the phone; the logged-out line
    // uses neither name nor phone.
    if (!loggedIn_)
        return QStringLiteral("未登录 · 快速会议 / 预约会议需要登录");
    return (accountName_.isEmpty() ? QStringLiteral("已登录") : accountName_) + QStringLiteral(" · ") + accountPhone_;
}

void HomeSettingsSheetController::loadView()
{
    // stack_ doubles as the built flag, so a second present() adds no second set of rows.
    if (stack_)
        return;
    setFixedSize(420, 474);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(24, 22, 24, 20);
    stack_->setSpacing(0);
    stack_->addWidget(
        homeAccountLabel(QStringLiteral("设置"), HomeTheme::systemFont(22, QFont::DemiBold), HomeTheme::ink));
    stack_->addSpacing(12);
    stack_->addWidget(homeAccountLabel(accountLine(), HomeTheme::systemFont(14), HomeTheme::mutedSoft, true));
    stack_->addSpacing(16);
    // The wrapper keeps a reference to the callback member and reads it at the click, so an owner
    // may set or replace callbacks after the rows exist. A copy taken here would freeze a callback
    // that is still empty.
    const auto call = [](const std::function<void()> &callback) {
        return [&callback] {
            if (callback)
                callback();
        };
    };
    addRow(QStringLiteral("隐私政策"), QStringLiteral("版本 ") + policyVersion_, false, call(onPrivacy));
    addRow(QStringLiteral("关于青岚书苑"), QStringLiteral("版本 ") + versionText_, false, call(onAbout));
    addRow(QStringLiteral("检查更新"), QString(), false, call(onCheckUpdate));
    if (loggedIn_) {
        addRow(QStringLiteral("注销账号"), QString(), true, call(onCancelAccount));
        addRow(QStringLiteral("退出登录"), QString(), true, call(onLogout));
    }
    stack_->addStretch(1);
    auto *close = new HomeMiniButton(QStringLiteral("关闭"), std::nullopt, HomeMiniButton::Style::ghost);
    close->setObjectName(QStringLiteral("settingsClose"));
    close->setFixedHeight(38);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    stack_->addWidget(close);
}

HomeSettingsRowButton *HomeSettingsSheetController::addRow(const QString &title, const QString &detail, bool danger,
                                                           const std::function<void()> &action)
{
    auto *row = new HomeSettingsRowButton(title, detail, danger);
    connect(row, &QAbstractButton::clicked, this, action);
    stack_->addWidget(row);
    rows_.push_back(row);
    return row;
}

void HomeSettingsSheetController::present(QWidget *parent)
{
    loadView();
    // Giving the Dialog flag along with the parent keeps the sheet a window of its own; a parent
    // alone would embed it as a child widget.
    setParent(parent ? parent->window() : nullptr, Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    open();
}

void HomeSettingsSheetController::reject()
{
    // The base reject() is not called, so without an onClose the sheet stays open.
    if (onClose)
        onClose();
}
