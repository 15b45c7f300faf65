// Opens plain windows of known colours and titles and, when asked, plays a tone, until it is
// terminated. Usage:
//   capture_windows [--frameless] [--window|--dialog|--tooltip TITLE #RRGGBB X Y WIDTH HEIGHT]...
//                   [--volume V] [--tone-span START COUNT] [--tone HZ]
// A dialog is transient for the window before it; a tooltip is an override-redirect popup.
// --volume sets the tone's amplitude (0..1, default 0.5); --frameless opens the windows that follow it without the
// manager's decorations. For each window, once it is shown, it prints "WINDOW <id> <title>" (id in decimal); for the
// tone, once it plays, "TONE <hz>". --tone-span plays silence for START samples, then COUNT samples of the tone, then
// silence again (48 kHz; without it the tone goes on). A left press in a window prints "PRESS <title> <x> <y>" (the
// point in the window).
#include "platform/audio/AudioSystem.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Tells the test where a click landed, so that it sees whether clicks reach these windows.
class PressReporter final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        if (window && event->type() == QEvent::MouseButtonPress) {
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            std::printf("PRESS %s %d %d\n", qPrintable(window->windowTitle()), at.x(), at.y());
            std::fflush(stdout);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<QWidget *> shown; // with the dialogs, which their windows own
    PressReporter presses;
    std::shared_ptr<qv::AudioSystem> audio;
    std::unique_ptr<qv::AudioStream> tone;
    bool frameless = false;
    double volume = 0.5;
    std::optional<std::pair<qint64, qint64>> span; // first sample of the tone, how many
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--frameless")) {
            frameless = true;
        } else if ((arguments[i] == QLatin1String("--window") || arguments[i] == QLatin1String("--dialog") ||
                    arguments[i] == QLatin1String("--tooltip")) &&
                   i + 6 < arguments.size()) {
            QWidget *window = nullptr;
            if (arguments[i] == QLatin1String("--dialog") && !windows.empty()) {
                window = new QDialog(windows.back().get()); // transient for it, and owned by it
            } else {
                windows.push_back(std::make_unique<QWidget>(
                    nullptr, arguments[i] == QLatin1String("--tooltip") ? Qt::ToolTip : Qt::WindowFlags()));
                window = windows.back().get();
            }
            if (frameless)
                window->setWindowFlag(Qt::FramelessWindowHint);
            window->setWindowTitle(arguments[i + 1]);
            window->setAutoFillBackground(true);
            QPalette palette = window->palette();
            palette.setColor(QPalette::Window, QColor(arguments[i + 2]));
            window->setPalette(palette);
            window->setGeometry(arguments[i + 3].toInt(), arguments[i + 4].toInt(), arguments[i + 5].toInt(),
                                arguments[i + 6].toInt());
            window->installEventFilter(&presses);
            window->show();
            shown.push_back(window);
            i += 6;
        } else if (arguments[i] == QLatin1String("--volume") && i + 1 < arguments.size()) {
            volume = arguments[++i].toDouble();
        } else if (arguments[i] == QLatin1String("--tone-span") && i + 2 < arguments.size()) {
            span = std::pair(arguments[i + 1].toLongLong(), arguments[i + 2].toLongLong());
            i += 2;
        } else if (arguments[i] == QLatin1String("--tone") && i + 1 < arguments.size()) {
            const double hz = arguments[++i].toDouble();
            audio = qv::AudioSystem::create();
            double phase = 0;
            qint64 played = 0;
            auto started = audio->startPlayback(
                {}, qv::AudioFormat {48000, 1}, [hz, volume, phase, played, span](auto chunk) mutable {
                    for (auto &sample : chunk) {
                        const bool sounding = !span || (played >= span->first && played < span->first + span->second);
                        ++played;
                        sample = sounding ? std::int16_t(std::lround(volume * 32767 * std::sin(phase))) : 0;
                        if (sounding)
                            phase += 2 * std::numbers::pi * hz / 48000;
                    }
                });
            if (!started) {
                std::fprintf(stderr, "tone: %s\n", qPrintable(started.error().message));
                return 2;
            }
            tone = std::move(started).value();
            std::printf("TONE %g\n", hz);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(arguments[i]));
            return 2;
        }
    }
    // Once the event loop runs, the windows are mapped and painted.
    QTimer::singleShot(300, &app, [&] {
        for (const QWidget *window : shown)
            std::printf("WINDOW %llu %s\n", static_cast<unsigned long long>(window->winId()),
                        qPrintable(window->windowTitle()));
        std::fflush(stdout);
    });
    std::fflush(stdout);
    return app.exec();
}
