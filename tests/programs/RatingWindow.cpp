// The lesson rating window as a program, for tests that drive it as a user would on a real X
// server against the dev server (QUORVANE_BIZ_SERVER):
//   rating_window --room ID --lesson ID [--token MEETING_TOKEN] [--host NAME] [--sku NAME] [--shots DIR --prefix TEXT]
// It presents the window once and prints, one line each: "at <control> X Y" (centres in the
// window's content) followed by "placed <n>" once the window is on the screen and again after each change; "score <n>",
// "tags <sorted list>", "footer <text>" and "submit <text>" as they change; "event submitted <ms>" / "event failed
// <text>" from the window's callbacks; and "closed <ms>" (monotonic) when the window has gone, then exits. With --shots
// it saves a picture of the window in each state it reaches for the first time: editing with no tag, score 1 with its
// tags, failed, submitted. A line "layout <where>" on standard input is answered with the layout
// check's findings.
#include "app/Classroom/LessonRatingButton.h"
#include "app/Classroom/LessonRatingRootView.h"
#include "app/Classroom/LessonRatingSheet.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/ProbeLines.h"
#include "tests/programs/RatingWindowProbe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <set>

namespace {

using qv::test::say;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the program reports the close before it ends
    QCommandLineParser parser;
    const QCommandLineOption room(QStringLiteral("room"), {}, QStringLiteral("id"));
    const QCommandLineOption lesson(QStringLiteral("lesson"), {}, QStringLiteral("id"));
    const QCommandLineOption token(QStringLiteral("token"), {}, QStringLiteral("token"));
    const QCommandLineOption host(QStringLiteral("host"), {}, QStringLiteral("name"));
    const QCommandLineOption sku(QStringLiteral("sku"), {}, QStringLiteral("name"),
                                 QStringLiteral("第 1 课 · 函数初步"));
    const QCommandLineOption shots(QStringLiteral("shots"), {}, QStringLiteral("dir"));
    const QCommandLineOption prefix(QStringLiteral("prefix"), {}, QStringLiteral("text"));
    parser.addOptions({room, lesson, token, host, sku, shots, prefix});
    parser.process(app);
    qv::test::LayoutCheck::answerOnStandardInput();

    QElapsedTimer clock;
    clock.start();
    LessonRatingSheet::Presentation p;
    p.roomId = parser.value(room);
    p.lessonId = parser.value(lesson);
    p.meetingToken = parser.value(token);
    p.hostName = parser.value(host);
    p.skuName = parser.value(sku);
    p.startTime = 1'767'000'000;
    p.endTime = 1'767'002'700;
    p.endedAt = 1'767'002'760;
    p.onSubmitted = [&](const LessonRatingDraft &) { say(QStringLiteral("event submitted %1").arg(clock.elapsed())); };
    p.onFailed = [](const QString &text) { say(QStringLiteral("event failed ") + text); };
    LessonRatingSheet::present(p);

    std::set<QString> saved;
    const auto shot = [&](const QString &state) {
        if (!parser.isSet(shots) || !saved.insert(state).second)
            return;
        // After the view has laid out its new state.
        QTimer::singleShot(100, &app, [&, state] {
            if (LessonRatingSheet *sheet = LessonRatingSheet::active(); sheet && sheet->window()) {
                QDir().mkpath(parser.value(shots));
                const QString file = parser.value(shots) + QLatin1Char('/') + parser.value(prefix) + state + ".png";
                say(QStringLiteral("shot %1 %2").arg(file).arg(sheet->window()->grab().save(file) ? "ok" : "failed"));
            }
        });
    };

    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        LessonRatingSheet *sheet = LessonRatingSheet::active();
        if (!shown && sheet && qv::test::announceRatingWindow(*sheet)) {
            shown = true;
            auto *root = sheet->window()->findChild<LessonRatingRootView *>();
            LessonRatingModel &model = sheet->model();
            const auto report = [&model, root, shot] {
                say(QStringLiteral("footer ") +
                    (root->footerMessage()->isVisible() ? root->footerMessage()->text() : ""));
                say(QStringLiteral("submit ") + root->submitButton()->text());
                if (model.score() == 1)
                    shot(QStringLiteral("score-1-negative-tags"));
                if (model.errorText())
                    shot(QStringLiteral("failed"));
                if (model.submitted())
                    shot(QStringLiteral("submitted"));
            };
            for (const auto change : {&LessonRatingModel::scoreChanged, &LessonRatingModel::footerMessageChanged,
                                      &LessonRatingModel::submitTitleChanged})
                QObject::connect(&model, change, root, report);
            shot(QStringLiteral("editing-no-tag"));
        }
        if (shown && !sheet) {
            say(QStringLiteral("closed %1").arg(clock.elapsed()));
            app.quit();
        }
    });
    poll.start(20);
    return app.exec();
}
