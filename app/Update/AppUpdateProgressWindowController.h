#pragma once

#include "platform/base/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AppUpdateProgressBar;
class HomeMiniButton;
class QDialog;
class QLabel;
class QTextEdit;
class QWidget;

// The manual update check's window, "软件更新", 460 wide, without close or minimise buttons: one
// phase at a time (checking, up to date, downloading, installing, manual download, install fallback,
// failed) with its icon, texts, bar or spinner, release notes and buttons. 226 high, 360 while
// notes are shown, the top edge kept. Main thread.
class AppUpdateProgressWindowController final : public QObject {
public:
    struct Info {
        QString currentVersion;
        QString latestVersion;
        QString notes;
        bool operator==(const Info &) const = default;
    };

    struct Phase {
        enum class Kind { checking, upToDate, downloading, installing, manualDownload, installFallback, failed };
        Kind kind = Kind::checking;
        // checking, upToDate: the version; the other kinds but failed: the info.
        QString version;
        Info info;
        std::int64_t downloadedBytes = 0;
        std::int64_t totalBytes = 0;
        // manualDownload: message and action title; installFallback: reason; failed: title and message.
        QString title;
        QString message;
        QString actionTitle;
        bool canRetry = false;
        bool operator==(const Phase &) const = default;

        static Phase checking(const QString &currentVersion);
        static Phase upToDate(const QString &currentVersion);
        static Phase downloading(const Info &info, std::int64_t downloadedBytes, std::int64_t totalBytes);
        static Phase installing(const Info &info);
        static Phase manualDownload(const Info &info, const QString &message, const QString &actionTitle);
        static Phase installFallback(const Info &info, const QString &reason);
        static Phase failed(const QString &title, const QString &message, bool canRetry);
    };

    enum class Icon { download, downloadOutline, checkmark, installing, warning };

    static constexpr int kWidth = 460;
    static constexpr int kHeight = 226;
    static constexpr int kHeightWithNotes = 360;

    // The bar's and spinner's animations run on `scheduler`.
    explicit AppUpdateProgressWindowController(qv::Scheduler &scheduler);
    ~AppUpdateProgressWindowController() override;

    std::function<void()> onClose;
    std::function<void()> onRetry;
    std::function<void()> onManualDownload;
    std::function<void()> onOpenInstaller;

    const Phase &phase() const { return phase_; }
    // Renders the phase at once, the window's height following its content.
    void setPhase(const Phase &phase);

    // The snapshot surfaces of the window, one sample phase each: when a process argument names one
    // ("app-update-checking", "app-update-uptodate", "app-update", "app-update-install",
    // "app-update-failed", tried in this order), renders its content to a PNG at `path` and logs its
    // line. Nothing when none was asked for, else whether the picture was written.
    static std::optional<bool> runShotIfRequested(const QString &path);

    void primaryTapped();
    void closeTapped();

    QDialog &window() const { return *window_; }
    QWidget &contentView() const { return *content_; }
    Icon icon() const { return icon_; }
    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &subtitleLabel() const { return *subtitleLabel_; }
    QTextEdit &notesView() const { return *notes_; }
    AppUpdateProgressBar &progressBar() const { return *progressBar_; }
    QWidget &spinner() const;
    bool spinnerRunning() const;
    QLabel &statusLabel() const { return *statusLabel_; }
    HomeMiniButton &primaryButton() const { return *primaryButton_; }
    HomeMiniButton &closeButton() const { return *closeButton_; }

private:
    enum class PrimaryAction { close, retry, manualDownload, openInstaller };
    class IconView;
    class Spinner;
    class Window;

    void build();
    void apply(const Phase &phase, bool resize);

    qv::Scheduler &scheduler_;
    QPointer<QDialog> window_;
    QWidget *content_ = nullptr;
    IconView *iconView_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLabel *subtitleLabel_ = nullptr;
    QTextEdit *notes_ = nullptr;
    AppUpdateProgressBar *progressBar_ = nullptr;
    Spinner *spinner_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    HomeMiniButton *primaryButton_ = nullptr;
    HomeMiniButton *closeButton_ = nullptr;
    Icon icon_ = Icon::download;
    Phase phase_;
    PrimaryAction primaryAction_ = PrimaryAction::close;
};
