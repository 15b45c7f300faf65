// The meeting room's stage with the live layer over it and the side panel beside it, in one window
// titled "会议视图", for tests that drive them as a user would on a real X server:
//   meeting_room_views
// The layer holds one bullet comment still halfway across the stage and one subtitle line; the
// panel shows a scripted source with two members whose actions are allowed. The program prints,
// one line each: "at <control> X Y" (centres in the window's content) followed by "placed <n>" once
// the window is up and again after each change; "stage-press X Y" (in the stage) for each press the
// stage receives; "input [<text>]" as the composer's field changes; "send [<text>]" when the
// composer sends; "member <identity>" when a member row asks for its actions; "tab <name>" when a
// tab is chosen.
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeMemberRowView.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeTabButton.h"
#include "tests/app/RoomViews/ScriptedSidePanel.h"
#include "tests/fixtures/AnimationTime.h"
#include "tests/fixtures/ProbeLines.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

using qv::test::say;

using qv::test::Tab;

QString tabName(Tab tab)
{
    switch (tab) {
    case Tab::chat:
        return QStringLiteral("chat");
    case Tab::transcript:
        return QStringLiteral("transcript");
    case Tab::members:
        return QStringLiteral("members");
    }
    return {};
}

// The video stage: it reports every press that reaches it.
class Stage final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint p = event->position().toPoint();
        say(QStringLiteral("stage-press %1 %2").arg(p.x()).arg(p.y()));
    }
};

// The live layer's source: one comment and one subtitle line, both on.
struct LiveSource {
    struct Danmaku {
        std::vector<MeetingNativeDanmakuItem> list;
        const std::vector<MeetingNativeDanmakuItem> &items() const { return list; }
    };
    struct Chat {
        std::optional<MeetingNative::TranscriptLine> line;
        const std::optional<MeetingNative::TranscriptLine> &subtitle() const { return line; }
    };
    Danmaku danmakuState;
    Chat chatState;
    bool danmakuOn() const { return true; }
    bool subtitlesOn() const { return true; }
    Danmaku &danmaku() { return danmakuState; }
    const Chat &chat() const { return chatState; }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Animations move only when told, so the comment can be held where a click finds it.
    qv::test::AnimationTime animations;

    QWidget window;
    window.setWindowTitle(QStringLiteral("会议视图"));
    window.resize(1160, 600);
    Stage stage(&window);
    stage.setGeometry(0, 0, 800, 600);
    stage.setAutoFillBackground(true);
    // A sibling over the stage rather than its child, so that only a layer transparent for the
    // mouse lets a press reach the stage (an ignored press would go to the window instead).
    MeetingNativeLiveLayerView layer(&window);
    layer.setGeometry(stage.geometry());
    layer.raise();
    MeetingNativeSidePanelView panel(&window);
    panel.setGeometry(800, 0, 360, 600);

    LiveSource live;
    live.danmakuState.list = {{1, QStringLiteral("甲"), QStringLiteral("大家好，这是一条弹幕"), false, false, 2, 0}};
    MeetingNative::TranscriptLine subtitle;
    subtitle.name = QStringLiteral("王小明");
    subtitle.text = QStringLiteral("今天我们讨论下一季度的计划");
    live.chatState.line = subtitle;
    layer.configure(live);
    animations.advance(MeetingNativeLiveLayerView::flightMs / 2);

    qv::test::ScriptedPanel source;
    source.tabs = {Tab::chat, Tab::members};
    source.online = 2;
    source.people = {qv::test::person(QStringLiteral("a"), QStringLiteral("alice")),
                     qv::test::person(QStringLiteral("b"), QStringLiteral("bob"))};

    int placements = 0;
    const auto report = [&] {
        // Once the panel has laid out what the change rebuilt.
        QTimer::singleShot(100, &app, [&] {
            const auto at = [&](const QString &control, const QWidget *widget) {
                const QPoint p = widget->mapTo(&window, widget->rect().center());
                say(QStringLiteral("at %1 %2 %3").arg(control).arg(p.x()).arg(p.y()));
            };
            for (const auto &[id, view] : layer.danmakuViews())
                at(QStringLiteral("comment"), view);
            at(QStringLiteral("subtitle"), &layer.subtitleText());
            at(QStringLiteral("input"), &panel.input());
            at(QStringLiteral("send"), &panel.sendButton());
            for (Tab tab : source.tabs)
                at(QStringLiteral("tab-") + tabName(tab), panel.tabButton(tab));
            for (QWidget *row : panel.rows(Tab::members))
                if (auto *member = qobject_cast<MeetingNativeMemberRowView *>(row); member && member->isVisible())
                    at(QStringLiteral("row-") + member->nameLabel().text(), member);
            say(QStringLiteral("placed %1").arg(placements++));
        });
    };
    const auto render = [&] {
        panel.configure(source);
        report();
    };
    panel.onTabChanged = [&](Tab tab) {
        say(QStringLiteral("tab ") + tabName(tab));
        source.tab = tab;
        render();
    };
    panel.onSendChat = [&](const QString &text) {
        say(QStringLiteral("send [%1]").arg(text));
        source.messages.push_back({QStringLiteral("m%1").arg(source.messages.size()), QStringLiteral("7"),
                                   QStringLiteral("我"), text, true, 1000});
        render();
    };
    panel.onMemberAction = [](const MeetingNativeParticipant &p) { say(QStringLiteral("member ") + p.identity); };
    QObject::connect(&panel.input(), &QLineEdit::textChanged,
                     [](const QString &text) { say(QStringLiteral("input [%1]").arg(text)); });

    window.show();
    render();
    return app.exec();
}
