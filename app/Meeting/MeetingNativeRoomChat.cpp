/*
 * Keeps the room's chat list, merges incoming transcript lines and drives the subtitle. Own
 * messages from sendChat and remote ones from handleChatPayload both end in appendChat, which
 * clips, stores and counts them and passes them to the danmaku. A transcript payload goes through
 * upsertTranscript first, and only a line accepted there is counted and shown as subtitle. The
 * transcript itself, the finalized ids and the on/off switches live in the room model, so this
 * class changes the model's state and calls its notify.
 */
#include "app/Meeting/MeetingNativeRoomChat.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "platform/base/Executor.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"

#include <QRandomGenerator>

#include <algorithm>

using Json = qv::json::Json;
using MeetingNative::TranscriptLine;

namespace {

// With 501 entries and a bound of 500 the first one goes. The size test also keeps end() - bound
// from pointing before begin().
template <class T> void keepNewest(std::vector<T> &list, std::size_t bound)
{
    if (list.size() > bound)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(bound));
}

} // namespace

MeetingNativeRoomChat::MeetingNativeRoomChat(MeetingNativeRoomModel &model)
    : model_(model)
{}

MeetingNativeRoomChat::~MeetingNativeRoomChat()
{
    if (subtitleTask_)
        subtitleTask_->cancel();
}

bool MeetingNativeRoomChat::chatInView() const
{
    return (panelOpen && panelTab == MeetingNativePanelTab::chat) || focusChatOpen;
}

void MeetingNativeRoomChat::sendChat(const QString &text)
{
    const QString trimmed = MeetingNative::fullTrimmed(text);
    if (trimmed.isEmpty())
        return;
    QString name = MeetingNative::fullTrimmed(model_.displayName_);
    if (name.isEmpty())
        name = QStringLiteral("我");
    const QString uid = QString::number(model_.join_.uid);
    appendChat(uid, name, trimmed, true);
    if (!model_.engine_->sendChat(uid, name, trimmed)) {
        model_.showNotice(QStringLiteral("消息发送失败,请稍后重试"));
        model_.notify();
    }
}

void MeetingNativeRoomChat::appendChat(const QString &uid, const QString &name, const QString &text, bool own)
{
    const QString trimmed = MeetingNative::fullTrimmed(text);
    if (trimmed.isEmpty())
        return;
    const std::int64_t now = model_.services_.clock.nowMs();
    MeetingNative::ChatMessage entry;
    // The random part helps to tell apart messages added within the same millisecond.
    entry.id = QStringLiteral("chat-%1-%2").arg(now).arg(QRandomGenerator::global()->bounded(1000000));
    entry.uid = uid;
    entry.name = name.isEmpty() ? QStringLiteral("参会人") : qv::text::clipGraphemes(name, maxName);
    entry.text = qv::text::clipGraphemes(trimmed, maxText);
    entry.own = own;
    entry.at = now;
    chat_.push_back(entry);
    keepNewest(chat_, maxChat);
    if (!own && !chatInView())
        ++unreadChat_;
    if (model_.danmakuOn_)
        model_.danmaku_.push(entry.name, entry.text, own, false, now);
    model_.notify();
}

void MeetingNativeRoomChat::handleChatPayload(const Json &object)
{
    const MeetingNative::Members members {object};
    const QString uid = members.text("uid");
    // sendChat has already appended this message and sent the uid in the same decimal text.
    if (uid == QString::number(model_.join_.uid))
        return;
    appendChat(uid, members.text("name"), members.text("text"), false);
}

void MeetingNativeRoomChat::handleTranscriptPayload(const Json &object)
{
    const auto line = TranscriptLine::parse(object, model_.services_.clock.nowMs());
    if (!line || !upsertTranscript(*line))
        return;
    const bool inView = (panelOpen && panelTab == MeetingNativePanelTab::transcript) || focusChatOpen;
    if (!inView)
        ++unreadTranscript_;
    showSubtitle(*line);
    model_.notify();
}

bool MeetingNativeRoomChat::upsertTranscript(TranscriptLine line)
{
    auto &lines = model_.transcript_;
    auto &finalized = model_.finalizedMsgIds_;
    if (!line.msgId.isEmpty()) {
        // A late partial, or a repeat of the final line, must not replace the finished text.
        if (finalized.contains(line.msgId))
            return false;
        const auto held =
            std::find_if(lines.begin(), lines.end(), [&](const TranscriptLine &l) { return l.msgId == line.msgId; });
        if (held != lines.end()) {
            // The line keeps the time of its first version, so an update does not move it to a
            // later moment.
            line.at = held->at;
            line.atText = held->atText;
            *held = line;
            if (line.final)
                finalized.insert(line.msgId);
            return true;
        }
    }
    const auto pending = [&](const TranscriptLine &l) { return l.uid == line.uid && !l.final; };
    const auto newestPending = std::find_if(lines.rbegin(), lines.rend(), pending);
    if (line.final) {
        // The time is read before remove_if below, which moves elements and leaves newestPending
        // unusable. A partial with at 1000 followed by a final with 3000 keeps 1000, although the
        // final line goes to the end of the list.
        if (newestPending != lines.rend()) {
            line.at = newestPending->at;
            line.atText = newestPending->atText;
        }
        // Drops every unfinished line of this speaker, since the final one stands for them all.
        lines.erase(std::remove_if(lines.begin(), lines.end(), pending), lines.end());
        if (!line.msgId.isEmpty())
            finalized.insert(line.msgId);
        lines.push_back(line);
    } else if (newestPending != lines.rend()) {
        line.at = newestPending->at;
        line.atText = newestPending->atText;
        *newestPending = line;
        // Replaced in place, so the list has not grown and needs no trimming.
        return true;
    } else {
        lines.push_back(line);
    }
    keepNewest(lines, maxTranscript);
    return true;
}

void MeetingNativeRoomChat::showSubtitle(const TranscriptLine &line)
{
    if (!model_.subtitlesOn_)
        return;
    subtitle_ = line;
    if (subtitleTask_)
        subtitleTask_->cancel();
    const auto shown = line.final ? std::chrono::milliseconds(4500) : std::chrono::milliseconds(6500);
    subtitleTask_ = model_.services_.scheduler.after(shown, qv::mainExecutor(),
                                                     [model = qv::WeakRef<MeetingNativeRoomModel>(&model_), line] {
                                                         // The capture holds a copy of the line; if another
                                                         // has taken its place, or the subtitles were
                                                         // switched off, this timer must leave the state
                                                         // alone.
                                                         if (!model || model->chat_.subtitle_ != line)
                                                             return;
                                                         model->chat_.subtitle_.reset();
                                                         model->notify();
                                                     });
    model_.notify();
}

void MeetingNativeRoomChat::toggleDanmaku()
{
    if (!model_.join_.capabilities.danmaku)
        return;
    model_.danmakuOn_ = !model_.danmakuOn_;
    model_.backends_.defaults.setBoolean(MeetingNativeRoomModel::danmakuDefaultsKey, model_.danmakuOn_);
    if (!model_.danmakuOn_)
        model_.danmaku_.clear();
    model_.notify();
}

void MeetingNativeRoomChat::toggleSubtitles()
{
    if (!model_.join_.capabilities.subtitles)
        return;
    model_.subtitlesOn_ = !model_.subtitlesOn_;
    model_.backends_.defaults.setBoolean(MeetingNativeRoomModel::subtitlesDefaultsKey, model_.subtitlesOn_);
    // The pending timer may stay: it finds no subtitle equal to its line and returns.
    if (!model_.subtitlesOn_)
        subtitle_.reset();
    model_.notify();
}
