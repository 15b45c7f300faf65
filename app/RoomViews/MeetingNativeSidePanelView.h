/*
 * Keeps a tabbed panel in step with a model handed in on each update. configure() takes the tab
 * set, the selected tab and the badge numbers from the model, then works out a signature string
 * for the shown pane alone and compares it with the one kept from that pane's last rebuild. Equal
 * strings leave the rows as they are; a different one is stored and the pane is rebuilt. The model
 * type is a template parameter constrained by a concept, so models need no common base class.
 */
#pragma once

#include "app/RoomViews/MeetingNativeMemberRowView.h"
#include "app/RoomViews/MeetingNativeSidePanelModel.h"
#include "app/RoomViews/MeetingNativeTabButton.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class MeetingNativeCircleIconButton;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The side panel of the meeting room and classroom windows: member list, live transcript and chat
// with its composer. configure() updates tabs and counters and rebuilds the shown pane only when
// what it shows changed; a hidden pane catches up when it is shown and configured.
class MeetingNativeSidePanelView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeSidePanelView(QWidget *parent = nullptr);

    std::function<void()> onClose;
    std::function<void(MeetingNativePanelTab tab)> onTabChanged;
    std::function<void(const QString &text)> onSendChat;
    std::function<void(const MeetingNativeParticipant &participant)> onMemberAction;
    std::function<void()> onInvite;

    // Defined at the end of this header, because the body must be visible wherever a caller
    // instantiates it for its own model type.
    template <MeetingNativeSidePanelModel Model> void configure(const Model &model);
    void setTab(MeetingNativePanelTab tab, bool notify);

    // Texts that change exactly when what a pane shows changes.
    static QString chatSignature(const std::vector<MeetingNative::ChatMessage> &chat);
    static QString transcriptSignature(const std::vector<MeetingNative::TranscriptLine> &lines);
    template <MeetingNativeSidePanelModel Model>
    static QString membersSignature(const std::vector<MeetingNativeParticipant> &roster, const Model &model);

    // A speaker's colour and initials in the transcript.
    static QColor transcriptColor(const QString &name);
    static QString transcriptInitials(const QString &name);

    MeetingNativePanelTab currentTab() const { return currentTab_; }
    const std::vector<MeetingNativePanelTab> &configuredTabs() const { return configuredTabs_; }
    MeetingNativeTabButton *tabButton(MeetingNativePanelTab tab) const;
    MeetingNativeCircleIconButton &closeButton() const { return *closeButton_; }
    QLineEdit &input() const { return *input_; }
    QPushButton &sendButton() const { return *sendButton_; }
    QWidget &composer() const { return *composer_; }
    QScrollArea &scroll(MeetingNativePanelTab tab) const;
    // The pane's rows, in order (section headers, hints and the invite button included).
    QList<QWidget *> rows(MeetingNativePanelTab tab) const;
    // at() throws std::out_of_range for a tab that has no entry in rebuilds_.
    int rebuilds(MeetingNativePanelTab tab) const { return rebuilds_.at(tab); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Pane {
        QScrollArea *scroll;
        QWidget *document;
        QVBoxLayout *stack;
    };

    void applyTabs(std::vector<MeetingNativePanelTab> tabs);
    void buildTabButtons();
    void setBadge(MeetingNativePanelTab tab, int badge);
    void includeComposer(bool on);
    void sendChat();
    void clearPane(MeetingNativePanelTab tab);
    void scrollToBottom(MeetingNativePanelTab tab);
    void rebuildChat(const std::vector<MeetingNative::ChatMessage> &chat);
    void rebuildTranscript(const std::vector<MeetingNative::TranscriptLine> &lines);
    void rebuildMembers(const std::vector<MeetingNativeMemberRowContent> &rows, bool isManager);
    QWidget *chatRow(const MeetingNative::ChatMessage &message, int width);
    QWidget *transcriptRow(const MeetingNative::TranscriptLine &line);
    QWidget *sectionHeader(const QString &title, int count);
    QWidget *emptyHint(const QString &title, const QString &text);
    int rowWidth(MeetingNativePanelTab tab) const;

    // The pointers here have no initialisers: the constructor must set them before closeButton(),
    // input(), sendButton() or composer() dereferences one.
    QWidget *header_;
    QHBoxLayout *tabRow_;
    MeetingNativeCircleIconButton *closeButton_;
    QStackedWidget *content_;
    QWidget *composer_;
    QLineEdit *input_;
    QPushButton *sendButton_;
    std::map<MeetingNativePanelTab, MeetingNativeTabButton *> tabButtons_;
    std::map<MeetingNativePanelTab, Pane> panes_;
    std::map<MeetingNativePanelTab, int> rebuilds_;
    MeetingNativePanelTab currentTab_ = MeetingNativePanelTab::chat;
    std::vector<MeetingNativePanelTab> configuredTabs_ {MeetingNative::panelTabs.begin(),
                                                        MeetingNative::panelTabs.end()};
    bool allowsMemberActions_ = true;
    bool showsMediaState_ = true;
    // Each holds the signature from its pane's last rebuild in configure(). While a pane is hidden
    // its string stays as it was, so changes made in the meantime show up as a difference once its
    // tab is selected again.
    QString chatSignature_, transcriptSignature_, membersSignature_;
};

template <MeetingNativeSidePanelModel Model>
QString MeetingNativeSidePanelView::membersSignature(const std::vector<MeetingNativeParticipant> &roster,
                                                     const Model &model)
{
    const QSet<QString> speakers = model.speakers();
    QStringList parts;
    for (const MeetingNativeParticipant &p : roster) {
        // A participant may have no badge; three empty strings then take its place, so a record
        // has 13 fields either way.
        const auto badge = MeetingNativeLogic::DeviceBadge::from(p.metadata);
        // The separators 0x1f (fields) and 0x1e (records) keep neighbouring texts apart: identity
        // "a1" with name "b" and identity "a" with name "1b" would otherwise both read "a1b". The
        // camera track goes in by address, so a swap to another track object registers even when
        // the flags stay the same; the screen track counts only as present or absent.
        parts << QStringList {p.identity,
                              p.name,
                              model.roleOf(p),
                              QString::number(p.micMuted),
                              QString::number(p.camOn()),
                              QString::number(MeetingNativeMemberRowContent::cameraLive(p)),
                              QString::number(quintptr(p.cameraTrack.get()), 16),
                              QString::number(p.handRaised()),
                              QString::number(bool(p.screenTrack)),
                              QString::number(speakers.contains(p.identity)),
                              badge ? badge->kind : QString(),
                              badge ? badge->label : QString(),
                              badge ? badge->detail : QString()}
                     .join(QChar(0x1f));
    }
    // These two apply to the whole list, so they follow the participants once. They also keep the
    // result non-empty for an empty roster, which therefore differs from the initial
    // membersSignature_ and still gets its first rebuild.
    parts << QString::number(model.isHost()) << QString::number(int(model.localMirrorMode()));
    return parts.join(QChar(0x1e));
}

template <MeetingNativeSidePanelModel Model> void MeetingNativeSidePanelView::configure(const Model &model)
{
    applyTabs(model.sidePanelTabs());
    allowsMemberActions_ = model.memberActionsEnabled();
    showsMediaState_ = model.showsMediaState();
    const MeetingNativePanelTab tab = model.sidePanelTab();
    // The tab comes from the model, so setTab() gets notify as false: the model need not be told
    // of its own choice.
    if (tab != currentTab_)
        setTab(tab, false);
    // All three badges are set on each call, whichever pane is shown, so the counters of hidden
    // panes move too.
    setBadge(MeetingNativePanelTab::members, model.onlineCount());
    setBadge(MeetingNativePanelTab::chat, model.unreadChat());
    setBadge(MeetingNativePanelTab::transcript, model.unreadTranscript());
    includeComposer(tab == MeetingNativePanelTab::chat);
    switch (tab) {
    case MeetingNativePanelTab::chat: {
        const auto &chat = model.chat();
        QString signature = chatSignature(chat);
        if (signature != chatSignature_) {
            // Stored before the rebuild, so a nested configure() with the same chat would find
            // equal strings and not start a second one.
            chatSignature_ = std::move(signature);
            rebuildChat(chat);
        }
        break;
    }
    case MeetingNativePanelTab::transcript: {
        const auto &lines = model.transcript();
        QString signature = transcriptSignature(lines);
        if (signature != transcriptSignature_) {
            transcriptSignature_ = std::move(signature);
            rebuildTranscript(lines);
        }
        break;
    }
    case MeetingNativePanelTab::members: {
        // One roster value feeds both the signature and the rows, so the stored string describes
        // the same people, in the same order, as the rows built from it.
        const std::vector<MeetingNativeParticipant> roster = model.roster();
        QString signature = membersSignature(roster, model);
        if (signature != membersSignature_) {
            membersSignature_ = std::move(signature);
            std::vector<MeetingNativeMemberRowContent> rows;
            rows.reserve(roster.size());
            for (const MeetingNativeParticipant &p : roster)
                rows.push_back(MeetingNativeMemberRowContent::of(p, model));
            rebuildMembers(rows, model.isManager());
        }
        break;
    }
    }
}
