// Both screen-share roads on a moving 1920x1080 Xvfb desktop at 25 fps, per picture: the H.265
// sender (capture, governor, conversion, encode) and the LiveKit road (the same capture into the
// room library's H.264 encoder at 3 Mbit/s), each as a share of the 40 ms frame interval and as a
// ratio to `ffmpeg -f x11grab` with the same encoder and options on the same display.

#include "bench/DesktopBench.h"
#include "bench/ShareRoad.h"
#include "bench/SizeOption.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/XDisplay.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Options {
    int frames = 100;
    int rounds = 3;
    int ratioRounds = 12; // for the roads with a target on a ratio
    QString ffmpeg = QStringLiteral("ffmpeg");
    QByteArray x265Params; // one more road at the 1920x1080 box with these libx265 settings
    bool only = false;     // that road alone
    QSize box;             // only the road in use at this box
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--frames"))
            options.frames = std::max(10, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--rounds"))
            options.rounds = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--ratio-rounds"))
            options.ratioRounds = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--ffmpeg"))
            options.ffmpeg = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--x265-params") ||
                 arguments[i] == QLatin1String("--only-x265-params")) {
            options.x265Params = arguments[i + 1].toUtf8();
            options.only = arguments[i] == QLatin1String("--only-x265-params");
        } else if (arguments[i] == QLatin1String("--box")) {
            const auto box = bench::parseSizeOption(arguments[i + 1]);
            if (!box) {
                std::fprintf(stderr, "--box takes WIDTHxHEIGHT, e.g. 2560x1440\n");
                return 2;
            }
            options.box = *box;
        }
    }

    qv::test::XDisplay display(QSize(1920, 1080));
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    bench::MovingDesktop moving(display.name(), std::chrono::milliseconds(5));
    // Every paced run, ours or ffmpeg's, grabs one whole loop of the desktop.
    moving.setLoop(std::chrono::milliseconds(options.frames * 1000 / bench::kShareFrameRate));
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return 1;
    }
    const auto screen = std::move(opened).value();
    const auto content = screen->content();
    if (!content || content->displays.empty()) {
        std::fprintf(stderr, "no display listed\n");
        return 1;
    }
    const QRect frame = content->displays.front().frame;

    // The settings in use carry the targets; the others are there to compare settings against.
    std::vector<bench::ShareRoad> roads = {
        {QStringLiteral("H.265 sender, 1 frame thread, 16-pixel CTUs (the setting in use)"), QSize(1920, 1080), true,
         "frame-threads=1", 0.6, 1.0, 1.0},
        {QStringLiteral("H.265 sender, 1 frame thread, the preset's 32-pixel CTUs"), QSize(1920, 1080), true,
         "frame-threads=1:ctu=32"},
        {QStringLiteral("H.265 sender, 1 frame thread, 4 slices, one picture of delay"), QSize(1920, 1080), true,
         "frame-threads=1:slices=4"},
        {QStringLiteral("H.265 sender, 2 frame threads, 16-pixel CTUs, one picture of delay"), QSize(1920, 1080), true,
         "frame-threads=2:ctu=16"},
        {QStringLiteral("H.265 sender, 1536x864 box"), QSize(1536, 864), true, "frame-threads=1", 0.6, 1.0, 1.0},
        {QStringLiteral("H.265 sender, 2560x1440 box (the class share's)"), QSize(2560, 1440), true, "frame-threads=1",
         1.0, 1.0, 1.0},
        {QStringLiteral("LiveKit road, H.264 3 Mbit/s"), QSize(), false, nullptr, 0.4, 1.1},
    };
    if (options.only)
        roads.clear();
    if (!options.box.isEmpty()) {
        std::erase_if(roads,
                      [&](const bench::ShareRoad &road) { return road.box != options.box || !road.ratioTarget; });
        if (roads.empty()) {
            std::fprintf(stderr, "no road in use at the box %dx%d\n", options.box.width(), options.box.height());
            return 2;
        }
    }
    if (!options.x265Params.isEmpty())
        roads.push_back({QStringLiteral("H.265 sender, ") + QString::fromUtf8(options.x265Params), QSize(1920, 1080),
                         true, options.x265Params.constData()});
    std::printf("%d pictures of a moving %dx%d desktop at %d fps, each side's mean of %d rounds (%d for the roads "
                "with a target on a ratio), %u threads\n",
                options.frames, frame.width(), frame.height(), bench::kShareFrameRate, options.rounds,
                std::max(options.rounds, options.ratioRounds), std::thread::hardware_concurrency());
    qv::capture::ContentFilter filter;
    filter.area = frame;
    for (const bench::ShareRoad &road : roads)
        if (!bench::reportShareRoad(road, *screen, filter, &moving, options.ffmpeg, display.name(), frame.size(),
                                    options.frames, options.rounds, options.ratioRounds))
            return 1;
    return 0;
}
