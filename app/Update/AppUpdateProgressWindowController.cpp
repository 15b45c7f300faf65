/*
 * Builds a dialog once and redraws it from a single Phase value whenever the state changes. The
 * static Phase functions fill the fields their kind uses; setPhase passes the value to apply,
 * which turns it into icon, texts, bar, spinner, notes, buttons and window height. apply also
 * stores in primaryAction_ what the primary button stands for, and primaryTapped reads that later
 * to choose one of the public callbacks. build has to run before the first apply, because apply
 * writes through the widget pointers that build fills in. runShotIfRequested takes the same path
 * to draw a sample phase into a picture.
 */
#include "app/Update/AppUpdateProgressWindowController.h"

#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Update/AppUpdateLogic.h"
#include "app/Update/AppUpdateProgressBar.h"
#include "platform/base/Executor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using Controller = AppUpdateProgressWindowController;

// Sizes are pixels, not points, so the text keeps its proportion to the fixed pixel layout
// whatever the screen's logical DPI is.
QFont pixelFont(int size, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

// The colour goes into the palette's WindowText role, which QLabel uses for plain text. The parent
// owns the label.
QLabel *makeLabel(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// The phase icon, 44 × 44, drawn in its tint: a circle with an arrow or a check, two chasing arcs,
// or a warning triangle.
class AppUpdateProgressWindowController::IconView final : public QWidget {
public:
    explicit IconView(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(44, 44);
    }

    // Hides QWidget::show() for callers that hold an IconView. It stores the two values and asks
    // for a repaint; whether the widget is visible does not change.
    void show(Icon icon, const QColor &tint)
    {
        icon_ = icon;
        tint_ = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves a 38 × 38 box from 3 to 41, centred on (22, 22), so the outer half of a
        // stroke along its edge still lies inside the widget.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        QPen line(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const QPointF c = box.center();
        switch (icon_) {
        case Icon::download:
        case Icon::checkmark:
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint_);
            painter.drawEllipse(box);
            break;
        case Icon::downloadOutline:
            painter.setPen(QPen(tint_, 2.6));
            painter.drawEllipse(box.adjusted(1.3, 1.3, -1.3, -1.3));
            // This circle is not filled, so the arrow takes the tint; in white it would vanish
            // against the white window.
            line.setColor(tint_);
            break;
        case Icon::installing: {
            QPen arc(tint_, 3.2, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(arc);
            const QRectF ring = box.adjusted(5, 5, -5, -5);
            // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The arcs
            // cover 30 to 180 and 210 to 360 degrees, which leaves two gaps of 30 degrees for the
            // arrowheads.
            painter.drawArc(ring, 30 * 16, 150 * 16);
            painter.drawArc(ring, 210 * 16, 150 * 16);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint_);
            const double r = ring.width() / 2;
            for (const double degrees : {30.0, 210.0}) {
                const double a = qDegreesToRadians(degrees);
                // The sine is subtracted because y grows downwards while the angle runs
                // anticlockwise. With r = 14, 30 degrees gives about (34.1, 15), the start of the
                // first arc.
                const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
                // The clockwise tangent, 5 long: it points from the start of the arc back into the
                // gap, so both heads show a clockwise turn. At 30 degrees it is about (2.5, 4.3).
                const QPointF ahead(std::sin(a) * 5, std::cos(a) * 5);
                QPainterPath head;
                head.moveTo(tip + ahead);
                // The two base corners lie 5 behind the arc's start and 5 to either side along the
                // radius, giving a head 10 long and 10 wide.
                head.lineTo(tip - ahead + QPointF(std::cos(a) * 5, -std::sin(a) * 5));
                head.lineTo(tip - ahead - QPointF(std::cos(a) * 5, -std::sin(a) * 5));
                head.closeSubpath();
                painter.drawPath(head);
            }
            return;
        }
        case Icon::warning: {
            QPainterPath triangle;
            triangle.moveTo(c.x(), box.top() + 2);
            triangle.lineTo(box.right(), box.bottom() - 3);
            triangle.lineTo(box.left(), box.bottom() - 3);
            triangle.closeSubpath();
            painter.setPen(QPen(tint_, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(tint_);
            painter.drawPath(triangle);
            painter.setPen(line);
            // The mark's stroke runs from y = 17 to y = 27 and the dot sits at y = 33. The pen's
            // round cap is what makes the single point show as a dot.
            painter.drawLine(QPointF(c.x(), box.top() + 14), QPointF(c.x(), box.bottom() - 14));
            painter.drawPoint(QPointF(c.x(), box.bottom() - 8));
            return;
        }
        }
        // The three circle kinds arrive here, as the other two have returned. The pen is white on
        // a filled circle and tinted on the outlined one.
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        if (icon_ == Icon::checkmark) {
            painter.drawPolyline(
                QPolygonF {QPointF(c.x() - 8, c.y()), QPointF(c.x() - 2, c.y() + 6), QPointF(c.x() + 9, c.y() - 6)});
            return;
        }
        // The shaft runs from y = 12 to y = 30, and both arms of the head meet at its lower end.
        painter.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() + 8));
        painter.drawPolyline(
            QPolygonF {QPointF(c.x() - 7, c.y() + 1), QPointF(c.x(), c.y() + 8), QPointF(c.x() + 7, c.y() + 1)});
    }

private:
    Icon icon_ = Icon::download;
    QColor tint_ = HomeTheme::brand;
};

// The busy spinner, 16 × 16: an arc turning on the scheduler exactly while it is shown.
class AppUpdateProgressWindowController::Spinner final : public QWidget {
public:
    Spinner(qv::Scheduler &scheduler, QWidget *parent)
        : QWidget(parent)
        , scheduler_(scheduler)
    {
        setFixedSize(16, 16);
    }
    // A timer is pending for as long as the spinner runs, so it is cancelled before the widget
    // goes away.
    ~Spinner() override { stop(); }

    // Stopping before the new tick keeps a single chain of timers. Without it, a second
    // setRunning(true) in a row would add another chain and the arc would turn twice as fast.
    void setRunning(bool running)
    {
        setVisible(running);
        stop();
        if (running)
            tick();
    }
    // Holding a timer handle is what counts as running: tick replaces the old handle with the next
    // one, and stop clears it.
    bool running() const { return timer_ != nullptr; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(HomeTheme::body, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), angle_ * 16, 270 * 16);
    }

private:
    void tick()
    {
        // The callback may arrive after the widget is gone, or after stop has cleared the handle;
        // the two tests at its start cover these cases.
        QPointer<Spinner> self(this);
        // Each tick arms just the next one. 1000 / 30 is 33 ms in integers, and 30 steps of 12
        // degrees make a full turn, so one turn takes about a second.
        timer_ = scheduler_.after(std::chrono::milliseconds(1000 / 30), qv::mainExecutor(), [self] {
            if (!self || !self->timer_)
                return;
            // Adding 360 first keeps the left side positive, since % keeps the sign in C++: from 0
            // the next angle is 348, not -12. Falling angles turn the arc clockwise.
            self->angle_ = (self->angle_ + 360 - 12) % 360;
            self->update();
            self->tick();
        });
    }
    void stop()
    {
        if (timer_)
            timer_->cancel();
        timer_.reset();
    }

    qv::Scheduler &scheduler_;
    qv::TimerHandle timer_;
    int angle_ = 90;
};

// Only the buttons close the window: no close box, and neither Escape nor the window manager's
// close request does anything.
class AppUpdateProgressWindowController::Window final : public QDialog {
public:
    using QDialog::QDialog;
    // QDialog turns Escape into reject(), whose base version would hide the dialog.
    void reject() override {}

protected:
    // An ignored close event leaves the window up, so close() has no effect on it either; it has
    // to be hidden or deleted instead.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

// The kind is not set because checking is already the default of Phase.
Controller::Phase Controller::Phase::checking(const QString &currentVersion)
{
    Phase phase;
    phase.version = currentVersion;
    return phase;
}

Controller::Phase Controller::Phase::upToDate(const QString &currentVersion)
{
    Phase phase;
    phase.kind = Kind::upToDate;
    phase.version = currentVersion;
    return phase;
}

// The byte counts are stored as given. apply copes with a total of zero or less and with more
// bytes than the total.
Controller::Phase Controller::Phase::downloading(const Info &info, std::int64_t downloadedBytes,
                                                 std::int64_t totalBytes)
{
    Phase phase;
    phase.kind = Kind::downloading;
    phase.info = info;
    phase.downloadedBytes = downloadedBytes;
    phase.totalBytes = totalBytes;
    return phase;
}

Controller::Phase Controller::Phase::installing(const Info &info)
{
    Phase phase;
    phase.kind = Kind::installing;
    phase.info = info;
    return phase;
}

Controller::Phase Controller::Phase::manualDownload(const Info &info, const QString &message,
                                                    const QString &actionTitle)
{
    Phase phase;
    phase.kind = Kind::manualDownload;
    phase.info = info;
    phase.message = message;
    phase.actionTitle = actionTitle;
    return phase;
}

// The reason travels in message, which apply puts in the status line, as it does for
// manualDownload.
Controller::Phase Controller::Phase::installFallback(const Info &info, const QString &reason)
{
    Phase phase;
    phase.kind = Kind::installFallback;
    phase.info = info;
    phase.message = reason;
    return phase;
}

// canRetry decides whether the primary button appears; the close button is there in both cases.
Controller::Phase Controller::Phase::failed(const QString &title, const QString &message, bool canRetry)
{
    Phase phase;
    phase.kind = Kind::failed;
    phase.title = title;
    phase.message = message;
    phase.canRetry = canRetry;
    return phase;
}

// phase_ still holds its defaults here, so the window starts as checking with an empty version and
// therefore no subtitle. The window is built but not shown.
AppUpdateProgressWindowController::AppUpdateProgressWindowController(qv::Scheduler &scheduler)
    : scheduler_(scheduler)
{
    build();
    apply(phase_, true);
}

AppUpdateProgressWindowController::~AppUpdateProgressWindowController()
{
    // The window has no parent, so nothing else in this class would free it. Deleting it takes the
    // child widgets along, and the QPointer gives null, which delete accepts, if the window is
    // already gone.
    delete window_.data();
}

std::optional<bool> AppUpdateProgressWindowController::runShotIfRequested(const QString &path)
{
    const Info info {QStringLiteral("0.4.61"), QStringLiteral("0.4.62"),
                     QStringLiteral("1. 检查更新改为进度窗：加载中、自动下载、自动安装一条链。\n"
                                    "2. 修复成员墙在窄窗口下的分页抖动。\n3. 优化投屏共享的稳定性。")};
    // The order of the entries settles which picture is taken when several names are given. Names
    // are compared whole, so "app-update-install" does not also match "app-update".
    const std::pair<const char *, Phase> shots[] {
        {"app-update-checking", Phase::checking(info.currentVersion)},
        {"app-update-uptodate", Phase::upToDate(info.currentVersion)},
        {"app-update", Phase::downloading(info, 12800000, 28300000)},
        {"app-update-install", Phase::installing(info)},
        {"app-update-failed",
         Phase::failed(QStringLiteral("检查更新失败"), QStringLiteral("网络连接不可用，请检查网络后重试。"), true)},
    };
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const auto &[nameText, phase] : shots) {
        const QString name = QString::fromLatin1(nameText);
        if (!arguments.contains(name))
            continue;
        AppUpdateProgressWindowController controller(qv::QtScheduler::shared());
        controller.setPhase(phase);
        // The window is never shown here, so its layout is run by hand; otherwise the content
        // would not have its final size when it is read below.
        controller.window().layout()->activate();
        QWidget &content = controller.contentView();
        content.move(0, 0);
        const QSize size = content.size();
        return UiShotCapture::writeShot(path, UiShotCapture::pngData(content, 1), name,
                                        QStringLiteral(" %1 %2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
    return std::nullopt;
}

void AppUpdateProgressWindowController::build()
{
    // CustomizeWindowHint drops the default title bar controls, and of these just the title is
    // asked for again.
    auto *window = new Window(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window_ = window;
    window->setWindowTitle(QStringLiteral("软件更新"));
    window->setFixedSize(kWidth, kHeight);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, HomeTheme::body);
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(window);
    content_->setObjectName(QStringLiteral("appUpdateProgressContent"));
    // The content fills its own background too, so a picture of this widget without its window is
    // still white behind the texts.
    content_->setAutoFillBackground(true);
    content_->setPalette(palette);
    outer->addWidget(content_);

    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->setAlignment(Qt::AlignTop);
    iconView_ = new IconView(content_);
    header->addWidget(iconView_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    titleLabel_ = makeLabel(pixelFont(20, QFont::DemiBold), HomeTheme::navy, content_);
    subtitleLabel_ = makeLabel(pixelFont(14), HomeTheme::muted, content_);
    subtitleLabel_->setWordWrap(true);
    // The width left beside the icon: 460 less two margins of 24, the icon's 44 and the spacing of
    // 14 is 354. A change to any of these has to be carried over here.
    subtitleLabel_->setMaximumWidth(354);
    texts->addWidget(titleLabel_);
    texts->addWidget(subtitleLabel_);
    texts->addStretch();
    header->addLayout(texts, 1);
    column->addLayout(header);

    notes_ = new QTextEdit(content_);
    notes_->setReadOnly(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notes_->setFont(pixelFont(14));
    // With one column spacing of 16 this takes 112 of the 134 pixels by which kHeightWithNotes
    // exceeds kHeight.
    notes_->setFixedHeight(96);
    notes_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notes_->setLineWrapMode(QTextEdit::WidgetWidth);
    notes_->document()->setDocumentMargin(10);
    notes_->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 10px; }")
                              .arg(HomeTheme::surface2.name(), HomeTheme::body.name(), HomeTheme::lineStrong.name()));
    column->addWidget(notes_);

    auto *progress = new QVBoxLayout;
    progress->setSpacing(10);
    progressBar_ = new AppUpdateProgressBar(scheduler_, content_);
    progress->addWidget(progressBar_);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    spinner_ = new Spinner(scheduler_, content_);
    statusLabel_ = makeLabel(pixelFont(14), HomeTheme::body, content_);
    statusLabel_->setWordWrap(true);
    // Derived like the subtitle's limit: 460 less two margins of 24, the spinner's 16 and the
    // spacing of 8 is 388.
    statusLabel_->setMaximumWidth(388);
    statusRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    statusRow->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    progress->addLayout(statusRow);
    column->addLayout(progress);
    // Takes up the spare height, so the buttons stay at the bottom edge at both window heights.
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    closeButton_ = new HomeMiniButton(QStringLiteral("关闭"), std::nullopt, HomeMiniButton::Style::ghost, content_);
    closeButton_->setFixedWidth(88);
    primaryButton_ = new HomeMiniButton(QStringLiteral("好"), std::nullopt, HomeMiniButton::Style::primary, content_);
    primaryButton_->setFixedWidth(132);
    // The buttons keep their height when hidden, so the text above does not jump between phases.
    for (HomeMiniButton *button : {closeButton_, primaryButton_}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    column->addLayout(buttons);
    connect(primaryButton_, &QAbstractButton::clicked, this, &AppUpdateProgressWindowController::primaryTapped);
    connect(closeButton_, &QAbstractButton::clicked, this, &AppUpdateProgressWindowController::closeTapped);
}

// Defined here, like spinnerRunning, because it needs the full type of Spinner, which the header
// merely declares.
QWidget &AppUpdateProgressWindowController::spinner() const
{
    return *spinner_;
}

bool AppUpdateProgressWindowController::spinnerRunning() const
{
    return spinner_->running();
}

void AppUpdateProgressWindowController::setPhase(const Phase &phase)
{
    apply(phase, true);
}

// The locals start out hiding everything optional, the switch changes what a kind needs, and the
// code after it writes them all to the widgets. A kind therefore need not undo what the previous
// phase showed. The constructor passes phase_ itself, which makes the first assignment a harmless
// self-assignment.
void AppUpdateProgressWindowController::apply(const Phase &phase, bool resize)
{
    using Kind = Phase::Kind;
    phase_ = phase;
    // Reset before the switch, so a kind that names no action, such as upToDate, gets a button
    // that closes.
    primaryAction_ = PrimaryAction::close;
    const Info &info = phase.info;
    // The three kinds without an Info get empty notes, which also clears the text of an earlier
    // phase from the notes box.
    const bool hasInfo = phase.kind != Kind::checking && phase.kind != Kind::upToDate && phase.kind != Kind::failed;
    const QString notes = hasInfo ? info.notes : QString();
    // An empty version gives an empty text instead of a bare prefix, and an empty subtitle is
    // hidden further down.
    const auto versioned = [](const QString &prefix, const QString &version) {
        return version.isEmpty() ? QString() : prefix + version;
    };

    QColor tint = HomeTheme::brand;
    QString title;
    QString subtitle;
    QString status;
    bool spinning = false;
    bool barShown = false;
    bool indeterminate = false;
    double progress = 0;
    bool notesShown = false;
    // No value means that the primary button is hidden.
    std::optional<QString> primary;
    bool closeShown = false;
    switch (phase.kind) {
    case Kind::checking:
        icon_ = Icon::download;
        title = QStringLiteral("正在检查更新…");
        subtitle = versioned(QStringLiteral("当前版本 "), phase.version);
        status = QStringLiteral("正在连接更新服务器…");
        spinning = true;
        barShown = true;
        indeterminate = true;
        // The button is hidden while checking, but its label is reset so that it does not keep,
        // say, "重试" from a failed phase before it.
        primaryButton_->setLabel(QStringLiteral("好"));
        break;
    case Kind::upToDate:
        icon_ = Icon::checkmark;
        tint = HomeTheme::successGreen;
        title = QStringLiteral("当前已是最新版本");
        subtitle = versioned(QStringLiteral("版本 "), phase.version);
        status = QStringLiteral("无需更新。");
        primary = QStringLiteral("好");
        break;
    case Kind::downloading:
        icon_ = Icon::download;
        title = QStringLiteral("发现新版本 ") + info.latestVersion;
        subtitle = QStringLiteral("当前版本 ") + info.currentVersion + QStringLiteral("，正在自动下载并安装");
        status = AppUpdateLogic::downloadStatusText(phase.downloadedBytes, phase.totalBytes);
        barShown = true;
        // A total of zero or less counts as unknown: the bar becomes indeterminate and the
        // division below is skipped.
        indeterminate = phase.totalBytes <= 0;
        // 12800000 of 28300000 bytes gives about 0.45. The clamp holds the bar at full when more
        // bytes arrive than the total announced.
        progress =
            phase.totalBytes > 0 ? std::clamp(double(phase.downloadedBytes) / double(phase.totalBytes), 0.0, 1.0) : 0.0;
        // Without notes the box stays hidden, and with it the window keeps its lower height.
        notesShown = !notes.isEmpty();
        break;
    case Kind::installing:
        icon_ = Icon::installing;
        title = QStringLiteral("正在安装更新 ") + info.latestVersion;
        subtitle = QStringLiteral("安装完成后应用会自动重新打开");
        status = QStringLiteral("正在校验并安装，请稍候…");
        barShown = true;
        // The bar stays full and determinate, as this phase carries no progress of its own.
        progress = 1;
        notesShown = !notes.isEmpty();
        break;
    case Kind::manualDownload:
        icon_ = Icon::downloadOutline;
        title = QStringLiteral("发现新版本 ") + info.latestVersion;
        subtitle = QStringLiteral("当前版本 ") + info.currentVersion;
        status = phase.message;
        notesShown = !notes.isEmpty();
        primary = phase.actionTitle;
        closeShown = true;
        primaryAction_ = PrimaryAction::manualDownload;
        break;
    case Kind::installFallback:
        icon_ = Icon::warning;
        tint = HomeTheme::warningOrange;
        title = QStringLiteral("无法自动安装 ") + info.latestVersion;
        subtitle = QStringLiteral("当前版本 ") + info.currentVersion;
        status = phase.message;
        notesShown = !notes.isEmpty();
        primary = QStringLiteral("打开安装包");
        closeShown = true;
        primaryAction_ = PrimaryAction::openInstaller;
        break;
    case Kind::failed:
        icon_ = Icon::warning;
        tint = HomeTheme::dangerRed;
        title = phase.title;
        status = phase.message;
        // Otherwise primary stays empty, which leaves closing as the one choice on screen.
        if (phase.canRetry)
            primary = QStringLiteral("重试");
        closeShown = true;
        primaryAction_ = PrimaryAction::retry;
        break;
    }

    iconView_->show(icon_, tint);
    titleLabel_->setText(title);
    subtitleLabel_->setText(subtitle);
    subtitleLabel_->setVisible(!subtitle.isEmpty());
    statusLabel_->setText(status);
    spinner_->setRunning(spinning);
    progressBar_->setVisible(barShown);
    progressBar_->setIndeterminate(indeterminate);
    progressBar_->setProgress(progress);
    // Download progress calls this again and again with the same notes. Setting the text just when
    // it differs keeps the reader's scroll position and selection; new notes start at the top.
    if (notes_->toPlainText() != notes) {
        notes_->setPlainText(notes);
        notes_->verticalScrollBar()->setValue(0);
    }
    notes_->setVisible(notesShown);
    // A hidden button keeps the label it has. The accessible name is copied afterwards so that the
    // two agree.
    primaryButton_->setLabel(primary.value_or(primaryButton_->label()));
    primaryButton_->setAccessibleName(primaryButton_->label());
    primaryButton_->setVisible(primary.has_value());
    closeButton_->setVisible(closeShown);

    if (resize) {
        const int wanted = notesShown ? kHeightWithNotes : kHeight;
        if (window_->height() != wanted) {
            // A top-level widget grows and shrinks downwards: its top edge stays where it is.
            window_->setFixedSize(kWidth, wanted);
            window_->update();
        }
    }
    // Runs the layout now instead of in a later event loop pass, so geometry read right after
    // setPhase belongs to the new phase.
    if (content_->layout())
        content_->layout()->activate();
}

// Calls the callback that matches the action stored by the last apply, so the same button can
// close, retry, download or open the installer.
void AppUpdateProgressWindowController::primaryTapped()
{
    // Points at the member to avoid copying it. Each PrimaryAction has a case that sets the
    // pointer; the function behind it may be empty, and then the press does nothing.
    const std::function<void()> *callback = nullptr;
    switch (primaryAction_) {
    case PrimaryAction::close:
        callback = &onClose;
        break;
    case PrimaryAction::retry:
        callback = &onRetry;
        break;
    case PrimaryAction::manualDownload:
        callback = &onManualDownload;
        break;
    case PrimaryAction::openInstaller:
        callback = &onOpenInstaller;
        break;
    }
    if (*callback)
        (*callback)();
}

// Shares onClose with the primary button's close action, so the callback cannot tell which button
// was pressed.
void AppUpdateProgressWindowController::closeTapped()
{
    if (onClose)
        onClose();
}
