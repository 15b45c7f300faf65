// Cold start of the home window against a bare Qt window: each launch is a fresh process on a
// private Xvfb with openbox; the time from launch to the first screen picture from which the
// window's picture no longer changes (for ours: the filled home view, signed in, consent stored,
// the dev server answering). The same launch against a server that takes the connections and
// never answers settles on the home window's first frame before its lists arrive: the first
// paint. Prints the medians and their ratios to the bare window.
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "bench/Figure.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/ScreenCapturer.h"
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <vector>

namespace {

using namespace qv::test;

constexpr int kLaunches = 7;
constexpr std::chrono::milliseconds kWatch {4000};
const QSize kScreen(1280, 800);
const QSize kSampled(320, 200);

// The bare yardstick: a QMainWindow of the home window's size, nothing in it.
int runBare(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1120, 720);
    window.show();
    return app.exec();
}

double difference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return sum / (a.width() * a.height() * 3.0);
}

// Launches the program and samples the screen until the watch ends; the launch-to-settled time in
// milliseconds, or nothing when nothing appeared.
std::optional<double> coldStart(qv::capture::ScreenCapturer &capturer, const QString &program,
                                const QStringList &arguments, const QProcessEnvironment &environment)
{
    const QRect screen(QPoint(0, 0), kScreen);
    const auto blank = capturer.grab({screen, {}, {}, false}, kSampled, false);
    if (!blank)
        return std::nullopt;
    const QImage before = blank->toImage();
    std::vector<std::pair<double, QImage>> samples;
    QElapsedTimer clock;
    clock.start();
    ChildProcess child(program, arguments, environment);
    while (clock.elapsed() < kWatch.count()) {
        const double at = clock.nsecsElapsed() / 1e6;
        if (const auto frame = capturer.grab({screen, {}, {}, false}, kSampled, false))
            samples.emplace_back(at, frame->toImage());
    }
    child.signalAndWait(SIGTERM);
    waitUntil([] { return false; }, std::chrono::milliseconds(300)); // the window leaves the screen
    if (samples.empty() || difference(samples.back().second, before) < 0.5)
        return std::nullopt;
    // The earliest sample from which every later one looks like the last.
    const QImage &settled = samples.back().second;
    std::size_t first = samples.size() - 1;
    while (first > 0 && difference(samples[first - 1].second, settled) < 0.5)
        --first;
    return samples[first].first;
}

// A port on 127.0.0.1 whose connections the kernel completes and nobody ever reads or answers,
// for as long as the returned descriptor stays open; nothing when it cannot listen.
std::optional<std::pair<int, int>> silentServer()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    return std::pair {fd, int(ntohs(address.sin_port))};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--bare")
        return runBare(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    XDisplay display(kScreen);
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb with openbox did not start\n");
        return 1;
    }
    ChildProcess server(
        QStringLiteral(QUORVANE_DEVSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"), QStringLiteral("0")});
    const auto listening =
        server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    if (!listening) {
        std::fprintf(stderr, "the dev server did not start\n");
        return 1;
    }
    const QString base = listening->captured(1);

    // Consent stored and the demo account signed in, so the home view comes up filled, with no sheet.
    AppHome home;
    home.grantConsent();
    const QString phone = QStringLiteral("13800138000");
    MeetingNativeApi api(qv::Services::live(), base);
    using Sent = MeetingNativeApi::Result<MeetingNative::CodeCooldown>;
    using Auth = MeetingNativeApi::Result<MeetingNative::AuthResult>;
    awaitCompletion<Sent>([&](auto done) { api.sendLoginCode(phone, done); });
    const auto code = server.waitForLine(QRegularExpression(QStringLiteral("login code for %1: (\\d{6})").arg(phone)));
    const auto auth =
        code ? awaitCompletion<Auth>([&](auto done) { api.verifyLoginCode(phone, code->captured(1), done); })
             : std::nullopt;
    if (!auth || !auth->ok()) {
        std::fprintf(stderr, "the demo login failed\n");
        return 1;
    }
    {
        qv::UserDefaults defaults(home.defaultsPath());
        MeetingAccountStore(defaults).save(auth->value().token, phone, auth->value().user.displayName);
    }

    qputenv("DISPLAY", display.name().toUtf8());
    const auto capturer = qv::capture::ScreenCapturer::create();
    QProcessEnvironment ours = display.environment(home.environment());
    ours.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), base);
    const auto silent = silentServer();
    if (!silent) {
        std::fprintf(stderr, "no port for the server that never answers\n");
        return 1;
    }
    QProcessEnvironment unanswered = ours;
    unanswered.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), QStringLiteral("http://127.0.0.1:%1").arg(silent->second));
    QProcessEnvironment bare = display.environment(QProcessEnvironment::systemEnvironment());
    bare.remove(QStringLiteral("QT_QPA_PLATFORM"));
    bare.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    std::vector<double> oursMs;
    std::vector<double> firstPaintMs;
    std::vector<double> bareMs;
    for (int i = 0; i < kLaunches; ++i) {
        // In turn, so all see the same load on the machine.
        if (const auto ms = coldStart(*capturer, QStringLiteral(QUORVANE_APP_BINARY), {}, ours))
            oursMs.push_back(*ms);
        if (const auto ms = coldStart(*capturer, QStringLiteral(QUORVANE_APP_BINARY), {}, unanswered))
            firstPaintMs.push_back(*ms);
        if (const auto ms =
                coldStart(*capturer, QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, bare))
            bareMs.push_back(*ms);
    }
    ::close(silent->first);
    if (oursMs.empty() || firstPaintMs.empty() || bareMs.empty()) {
        std::fprintf(stderr, "no window appeared (ours %zu, first paint %zu, bare %zu launches)\n", oursMs.size(),
                     firstPaintMs.size(), bareMs.size());
        return 1;
    }
    const double oursMedian = median(oursMs);
    const double firstPaintMedian = median(firstPaintMs);
    const double bareMedian = median(bareMs);
    std::printf("home window cold start (filled): median %.1f ms over %zu launches\n", oursMedian, oursMs.size());
    std::printf("home window first paint (lists not arrived): median %.1f ms over %zu launches\n", firstPaintMedian,
                firstPaintMs.size());
    std::printf("bare 1120x720 QMainWindow: median %.1f ms over %zu launches\n", bareMedian, bareMs.size());
    std::printf("ratio (home / bare): %.2f (target at most 2); first paint / bare: %.2f\n", oursMedian / bareMedian,
                firstPaintMedian / bareMedian);
    bench::printFigure("cold start home/bare", oursMedian, bareMedian, 2, bench::FigureKind::ratio);
    bench::printFigure("first paint home/bare", firstPaintMedian, bareMedian, std::nullopt, bench::FigureKind::ratio);
    return 0;
}
