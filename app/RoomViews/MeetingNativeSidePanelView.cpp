/*
 * Builds the side panel from a header with tabs, a stack of scrolling panes and a chat composer.
 * The rebuild methods empty their pane and fill it with new rows, while setTab only changes which
 * pane shows. chatSignature and transcriptSignature condense a list into a string that can be
 * compared to tell whether a rebuild is due. User actions leave through callbacks such as
 * onSendChat and onTabChanged, which may be unset and are checked before each call.
 */
#include "app/RoomViews/MeetingNativeSidePanelView.h"

#include "app/RoomViews/FlippedMeetingView.h"
#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/RoomViews/MeetingNativePanelBoxView.h"
#include "app/RoomViews/MeetingNativeSidePanelStyle.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>

namespace {

const auto &st = meetingSidePanel;

QString tabTitle(MeetingNativePanelTab tab)
{
    switch (tab) {
    case MeetingNativePanelTab::members:
        return QStringLiteral("成员");
    case MeetingNativePanelTab::transcript:
        return QStringLiteral("转写");
    case MeetingNativePanelTab::chat:
        return QStringLiteral("聊天");
    }
    // Reached only by a value outside the enumerators above. Without a default label, compilers
    // can warn when a new tab is not handled.
    return {};
}

QLabel *makeLabel(const QString &text, double size, QFont::Weight weight, const QColor &color,
                  QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    // Names and messages typed by people pass through here; as plain text, markup in them is shown
    // literally and not interpreted.
    label->setTextFormat(Qt::PlainText);
    // The style carries only bold or not bold, so the exact weight is set on the font afterwards;
    // Medium would otherwise be lost.
    applyTextStyle(*label, {size, weight >= QFont::DemiBold, color});
    QFont font = label->font();
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// A single line that gives way first, cut at the tail by the owner's width.
void shrinkFirst(QLabel &label)
{
    // Ignored makes the layout disregard the text's own width, so a long name cannot widen its
    // row.
    label.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label.setMinimumWidth(0);
}

} // namespace

MeetingNativeSidePanelView::MeetingNativeSidePanelView(QWidget *parent)
    : QWidget(parent)
    , header_(new QWidget(this))
    , tabRow_(new QHBoxLayout)
    , closeButton_(new MeetingNativeCircleIconButton(InClassIcon::close, st.close, MeetingNativeTheme::muted(),
                                                     Qt::transparent, {st.closeGlyph / st.close}, header_))
    , content_(new QStackedWidget(this))
    , composer_(new QWidget(this))
    , input_(new QLineEdit(composer_))
    , sendButton_(new QPushButton(QStringLiteral("发送"), composer_))
{
    header_->setFixedHeight(int(st.header));
    auto *headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(int(st.headerInset), 0, int(st.headerInset), 0);
    tabRow_->setSpacing(int(st.tabSpacing));
    headerRow->addLayout(tabRow_);
    headerRow->addStretch(1);
    headerRow->addWidget(closeButton_, 0, Qt::AlignVCenter);
    // onClose is looked up at each click, so the owner can assign it after construction.
    closeButton_->onClick = [this] {
        if (onClose)
            onClose();
    };
    buildTabButtons();

    // Each tab in panelTabs gets a pane here, even if it is not configured. applyTabs can then
    // change the tabs without building panes, and panes_.at() finds an entry for each of them.
    for (const MeetingNativePanelTab tab : MeetingNative::panelTabs) {
        auto *scroll = new QScrollArea(content_);
        scroll->setFrameShape(QFrame::NoFrame);
        // The document follows the viewport's width, which lets wrapped text reflow when the panel
        // is resized.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        auto *document = new FlippedMeetingView;
        auto *stack = new QVBoxLayout(document);
        stack->setContentsMargins(int(st.paneInset), int(st.paneInset), int(st.paneInset), int(st.paneInset));
        stack->setSpacing(int(st.paneSpacing));
        scroll->setWidget(document);
        // Set after setWidget(), which turns it on: the panel's own fill shows through.
        document->setAutoFillBackground(false);
        content_->addWidget(scroll);
        panes_[tab] = {scroll, document, stack};
        rebuilds_[tab] = 0;
        // A rebuilt pane that scrolls to the newest row keeps doing so while its height settles.
        connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, tab](int, int max) {
            // scrollToBottom sets the flag. Until then the property is an invalid QVariant, for
            // which toBool() gives false.
            if (tab != MeetingNativePanelTab::members && panes_.at(tab).scroll->property("toBottom").toBool())
                panes_.at(tab).scroll->verticalScrollBar()->setValue(max);
        });
    }

    composer_->setFixedHeight(int(st.composer));
    input_->setPlaceholderText(QStringLiteral("发消息…"));
    input_->setFont(inClassSystemFont(st.fieldFont));
    input_->setFrame(false);
    input_->setFixedHeight(int(st.fieldHeight));
    input_->setTextMargins(int(st.fieldRadius) / 2, 0, int(st.fieldRadius) / 2, 0);
    QPalette field = input_->palette();
    field.setColor(QPalette::Base, MeetingNativeTheme::panelField());
    field.setColor(QPalette::Text, MeetingNativeTheme::text());
    input_->setPalette(field);
    sendButton_->setFlat(true);
    sendButton_->setFont(inClassSystemFont(st.sendFont, true));
    QPalette send = sendButton_->palette();
    send.setColor(QPalette::ButtonText, MeetingNativeTheme::accentDeep());
    sendButton_->setPalette(send);
    auto *composerRow = new QHBoxLayout(composer_);
    composerRow->setContentsMargins(int(st.fieldInset), 0, int(st.fieldInset), 0);
    composerRow->setSpacing(int(st.sendGap));
    composerRow->addWidget(input_, 1, Qt::AlignVCenter);
    composerRow->addWidget(sendButton_, 0, Qt::AlignVCenter);
    // The return key and the button share one slot, so both apply the same check for blank text.
    connect(input_, &QLineEdit::returnPressed, this, &MeetingNativeSidePanelView::sendChat);
    connect(sendButton_, &QPushButton::clicked, this, &MeetingNativeSidePanelView::sendChat);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(content_, 1);
    column->addWidget(composer_);

    // Comes last because setTab needs the panes, the tab buttons and the composer to exist.
    setTab(MeetingNativePanelTab::chat, false);
}

MeetingNativeTabButton *MeetingNativeSidePanelView::tabButton(MeetingNativePanelTab tab) const
{
    const auto it = tabButtons_.find(tab);
    // Null means that the tab has no button at present, although its pane exists.
    return it == tabButtons_.end() ? nullptr : it->second;
}

QScrollArea &MeetingNativeSidePanelView::scroll(MeetingNativePanelTab tab) const
{
    return *panes_.at(tab).scroll;
}

QList<QWidget *> MeetingNativeSidePanelView::rows(MeetingNativePanelTab tab) const
{
    const Pane &pane = panes_.at(tab);
    QList<QWidget *> list;
    // The stretch that ends a pane is a layout item without a widget and is skipped here.
    for (int i = 0; i < pane.stack->count(); ++i)
        if (QWidget *w = pane.stack->itemAt(i)->widget())
            list << w;
    return list;
}

void MeetingNativeSidePanelView::buildTabButtons()
{
    // Deleting a button also takes it out of the row's layout. Its badge goes with it, so badges
    // have to be set after the tabs are applied.
    for (auto &[tab, button] : tabButtons_)
        delete button;
    tabButtons_.clear();
    for (const MeetingNativePanelTab tab : configuredTabs_) {
        auto *button = new MeetingNativeTabButton(
            tabTitle(tab), [this, tab] { setTab(tab, true); }, header_);
        tabRow_->addWidget(button, 0, Qt::AlignVCenter);
        tabButtons_[tab] = button;
    }
}

void MeetingNativeSidePanelView::applyTabs(std::vector<MeetingNativePanelTab> tabs)
{
    // An empty list stands for the full set of tabs and not for a panel without any.
    if (tabs.empty())
        tabs.assign(MeetingNative::panelTabs.begin(), MeetingNative::panelTabs.end());
    // An unchanged list returns early, which keeps the existing buttons and their badges.
    if (tabs == configuredTabs_)
        return;
    configuredTabs_ = std::move(tabs);
    buildTabButtons();
    // If the open tab is no longer offered, the first one takes over: with transcript open and a
    // new list of chat and members, chat is shown.
    if (std::find(configuredTabs_.begin(), configuredTabs_.end(), currentTab_) == configuredTabs_.end())
        currentTab_ = configuredTabs_.front();
    // Marks the active one among the new buttons. The owner is not told through onTabChanged, even
    // when the tab had to change.
    setTab(currentTab_, false);
}

void MeetingNativeSidePanelView::setTab(MeetingNativePanelTab tab, bool notify)
{
    currentTab_ = tab;
    for (auto &[buttonTab, button] : tabButtons_) {
        const bool active = buttonTab == tab;
        // Only buttons whose state flips are refreshed, normally the old tab's and the new one's.
        if (button->isActive != active) {
            button->isActive = active;
            button->refresh();
        }
    }
    content_->setCurrentWidget(panes_.at(tab).scroll);
    composer_->setVisible(tab == MeetingNativePanelTab::chat);
    // A click on a tab passes true. Changes made by code pass false, so an owner that sets the tab
    // does not get its own change back.
    if (notify && onTabChanged)
        onTabChanged(tab);
}

void MeetingNativeSidePanelView::setBadge(MeetingNativePanelTab tab, int badge)
{
    MeetingNativeTabButton *button = tabButton(tab);
    // A tab that is not configured has no button, and its badge is dropped without being
    // remembered.
    if (!button || button->badge == badge)
        return;
    button->badge = badge;
    button->refresh();
}

void MeetingNativeSidePanelView::includeComposer(bool on)
{
    // The content area reaches the panel's bottom without the composer (the layout does that).
    composer_->setVisible(on);
}

void MeetingNativeSidePanelView::sendChat()
{
    // Trimming serves only the blank check: three spaces are ignored, but " hi " is sent with its
    // spaces.
    const QString text = input_->text();
    if (text.trimmed().isEmpty())
        return;
    // The field is emptied before the callback runs, so code called from there already finds it
    // blank.
    input_->clear();
    if (onSendChat)
        onSendChat(text);
}

QString MeetingNativeSidePanelView::chatSignature(const std::vector<MeetingNative::ChatMessage> &chat)
{
    // Two messages ending with id "m2" give "2", a separator and "m2". The last id reveals a new
    // message even if the count stays the same. A changed text under the same id does not show, so
    // messages are taken as fixed once they are in the list.
    return QString::number(chat.size()) + QChar(0x1f) + (chat.empty() ? QString() : chat.back().id);
}

QString MeetingNativeSidePanelView::transcriptSignature(const std::vector<MeetingNative::TranscriptLine> &lines)
{
    // Unlike chat messages, transcript lines change while speech is being recognised. The text of
    // each line that is not final is therefore part of the signature, and a line that becomes
    // final drops out of that part, which changes the result too.
    QStringList parts {QString::number(lines.size())};
    if (!lines.empty())
        parts << lines.back().id() << lines.back().text << QString::number(lines.back().final);
    for (const auto &line : lines)
        if (!line.final)
            parts << line.id() << QString::number(line.uid) << line.text;
    return parts.join(QChar(0x1f));
}

QColor MeetingNativeSidePanelView::transcriptColor(const QString &name)
{
    static const std::array<QRgb, 8> palette {0x4F7CFF, 0x7A5CFF, 0x0EA5A4, 0xE0673A,
                                              0xC24D8E, 0x2F9E44, 0xD99B1C, 0x5B6B8C};
    // The same name gets the same colour in each row. The hash runs over UTF-16 units and wraps as
    // unsigned arithmetic: "A" is 65, and 65 % 8 = 1 picks the second entry.
    std::uint32_t hash = 0;
    for (const QChar unit : name)
        hash = hash * 31 + unit.unicode();
    // QColor's constructor from QRgb ignores alpha, so the palette entries need none to come out
    // opaque.
    return QColor(palette[hash % palette.size()]);
}

QString MeetingNativeSidePanelView::transcriptInitials(const QString &name)
{
    // Works on code points, so a character made of two UTF-16 units is not split. "abcd" gives
    // "cd", a single character gives itself, and a blank name gives "?".
    const QList<uint> chars = name.trimmed().toUcs4();
    if (chars.isEmpty())
        return QStringLiteral("?");
    const QList<uint> tail = chars.mid(std::max<qsizetype>(chars.size() - 2, 0));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.data()), tail.size());
}

void MeetingNativeSidePanelView::clearPane(MeetingNativePanelTab tab)
{
    ++rebuilds_[tab];
    QVBoxLayout *stack = panes_.at(tab).stack;
    // takeAt hands over the item, and deleting it would leave its widget alive, so both are
    // deleted. A stretch has a null widget, which delete accepts. Rows are destroyed at once, so
    // no pointer to one may be kept across a rebuild.
    while (QLayoutItem *item = stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

int MeetingNativeSidePanelView::rowWidth(MeetingNativePanelTab tab) const
{
    // A viewport no wider than 1 counts as not laid out yet, and the fallback of 312 is used.
    const int visible = panes_.at(tab).scroll->viewport()->width();
    return visible > 1 ? visible : int(st.fallbackWidth);
}

void MeetingNativeSidePanelView::scrollToBottom(MeetingNativePanelTab tab)
{
    const Pane &pane = panes_.at(tab);
    pane.scroll->setProperty("toBottom", true);
    // Size and layout are settled first, because maximum() would otherwise still reflect the pane
    // before the new rows. Later height changes are caught by the rangeChanged handler.
    pane.document->adjustSize();
    pane.stack->activate();
    pane.scroll->verticalScrollBar()->setValue(pane.scroll->verticalScrollBar()->maximum());
}

void MeetingNativeSidePanelView::rebuildChat(const std::vector<MeetingNative::ChatMessage> &chat)
{
    clearPane(MeetingNativePanelTab::chat);
    QVBoxLayout *stack = panes_.at(MeetingNativePanelTab::chat).stack;
    if (chat.empty()) {
        stack->addWidget(
            emptyHint(QStringLiteral("还没有聊天消息"), QStringLiteral("发一条消息,会议里的所有人都能看到。")));
    } else {
        // Read once for the whole rebuild: the width limits of the bubbles stay as built until the
        // next rebuild.
        const int width = rowWidth(MeetingNativePanelTab::chat);
        // Keeps the newest messages: 350 of them with a cap of 300 start at index 50.
        const std::size_t first = chat.size() > std::size_t(st.chatCap) ? chat.size() - st.chatCap : 0;
        for (std::size_t i = first; i < chat.size(); ++i)
            stack->addWidget(chatRow(chat[i], width));
    }
    // Takes up the spare height, so a few rows stay together at the top.
    stack->addStretch(1);
    scrollToBottom(MeetingNativePanelTab::chat);
}

void MeetingNativeSidePanelView::rebuildTranscript(const std::vector<MeetingNative::TranscriptLine> &lines)
{
    clearPane(MeetingNativePanelTab::transcript);
    QVBoxLayout *stack = panes_.at(MeetingNativePanelTab::transcript).stack;
    if (lines.empty()) {
        stack->addWidget(emptyHint(QStringLiteral("还没有转写内容"),
                                   QStringLiteral("会议默认开启实时转写;有人说话后逐句出现在这里。")));
    } else {
        // Compared before subtracting, since the unsigned size would wrap for short lists; 450
        // lines with a cap of 400 start at 50.
        const std::size_t first = lines.size() > std::size_t(st.transcriptCap) ? lines.size() - st.transcriptCap : 0;
        for (std::size_t i = first; i < lines.size(); ++i)
            stack->addWidget(transcriptRow(lines[i]));
    }
    stack->addStretch(1);
    scrollToBottom(MeetingNativePanelTab::transcript);
}

void MeetingNativeSidePanelView::rebuildMembers(const std::vector<MeetingNativeMemberRowContent> &rows, bool isManager)
{
    clearPane(MeetingNativePanelTab::members);
    QVBoxLayout *stack = panes_.at(MeetingNativePanelTab::members).stack;
    // The pointers refer into rows and are used only during this call. Each group keeps the order
    // in which the rows came in.
    std::vector<const MeetingNativeMemberRowContent *> withVideo, others;
    for (const auto &row : rows)
        (MeetingNativeMemberRowContent::hasVideo(row.participant) ? withVideo : others).push_back(&row);
    const auto addRows = [&](const std::vector<const MeetingNativeMemberRowContent *> &list) {
        for (const MeetingNativeMemberRowContent *content : list) {
            auto *row = new MeetingNativeMemberRowView(*content);
            // Decided when the row is built, so a changed permission shows after the next rebuild.
            if (allowsMemberActions_) {
                // The participant is captured by value, because the click comes long after the
                // caller's rows may be gone.
                row->onClick = [this, participant = content->participant] {
                    if (onMemberAction)
                        onMemberAction(participant);
                };
            }
            stack->addWidget(row);
        }
    };
    // The section for people with video disappears when it is empty; the other one stays, even
    // with a count of 0.
    if (!withVideo.empty()) {
        stack->addWidget(sectionHeader(QStringLiteral("开视频"), int(withVideo.size())));
        addRows(withVideo);
    }
    stack->addWidget(sectionHeader(QStringLiteral("其他成员"), int(others.size())));
    addRows(others);
    if (isManager) {
        auto *invite = new MeetingNativeActionButton;
        invite->setText(QStringLiteral("邀请成员"));
        invite->setFont(inClassSystemFont(14, true));
        invite->setTextColor(MeetingNativeTheme::accentDeep());
        invite->normalBackground = InClassTokens::tealSoft();
        invite->applyNormalBackground();
        invite->setCornerRadius(st.inviteRadius);
        // The height follows the font: a text height of 17 plus the padding of 16 gives 33.
        invite->setFixedHeight(invite->fontMetrics().height() + int(st.invitePadding));
        invite->onClick = [this] {
            if (onInvite)
                onInvite();
        };
        stack->addWidget(invite);
    }
    stack->addStretch(1);
    // Switches off the pull to the newest row, so a change in height does not move the member list
    // to its end.
    panes_.at(MeetingNativePanelTab::members).scroll->setProperty("toBottom", false);
}

QWidget *MeetingNativeSidePanelView::chatRow(const MeetingNative::ChatMessage &message, int width)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    // Own messages keep 40 free on the left, others on the right. The stretch added below on that
    // same side pushes the bubble to the opposite edge.
    line->setContentsMargins(message.own ? int(st.bubbleKeep) : 0, 0, message.own ? 0 : int(st.bubbleKeep), 0);
    const QColor fill = message.own ? MeetingNativeTheme::chatOwn() : MeetingNativeTheme::panelBubble();
    auto *bubble = new MeetingNativePanelBoxView({fill, Qt::transparent, 0, st.bubbleRadius});
    bubble->setObjectName(QStringLiteral("chat-bubble"));
    // At a row width of 312 the bubble may grow to 312 - 90 = 222.
    bubble->setMaximumWidth(int(std::max(width - st.bubbleSlack, st.bubbleMin)));
    auto *column = new QVBoxLayout(bubble);
    column->setContentsMargins(int(st.bubbleInsetX), int(st.bubbleTop), int(st.bubbleInsetX), int(st.bubbleBottom));
    column->setSpacing(int(st.bubbleGap));
    QLabel *name = makeLabel(message.name, 12, QFont::Normal,
                             message.own ? withAlpha(Qt::white, 0.72) : MeetingNativeTheme::dimText(), bubble);
    shrinkFirst(*name);
    QLabel *text = makeLabel(message.text, 15, QFont::Normal,
                             message.own ? QColor(Qt::white) : MeetingNativeTheme::text(), bubble);
    text->setObjectName(QStringLiteral("chat-text"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The bubble's limit less its two side insets: 312 - 90 - 20 = 202.
    text->setMaximumWidth(int(std::max(width - st.bubbleSlack - 2 * st.bubbleInsetX, st.bubbleMin)));
    column->addWidget(name);
    column->addWidget(text);
    if (message.own)
        line->addStretch(1);
    line->addWidget(bubble);
    if (!message.own)
        line->addStretch(1);
    return row;
}

QWidget *MeetingNativeSidePanelView::transcriptRow(const MeetingNative::TranscriptLine &line)
{
    auto *row = new QWidget;
    auto *outer = new QHBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(int(st.columnGap));
    auto *avatar = new MeetingNativePanelBoxView({transcriptColor(line.name), Qt::transparent, 0, st.avatarRadius});
    avatar->setObjectName(QStringLiteral("transcript-avatar"));
    avatar->setFixedSize(int(st.avatar), int(st.avatar));
    QLabel *initials = makeLabel(transcriptInitials(line.name), 12, QFont::Medium, Qt::white, avatar);
    initials->setAlignment(Qt::AlignCenter);
    // The avatar has a fixed size and no layout of its own, so the label is placed over it by
    // hand.
    initials->setGeometry(avatar->rect());
    auto *avatarColumn = new QVBoxLayout;
    avatarColumn->setContentsMargins(0, 1, 0, 0);
    avatarColumn->addWidget(avatar);
    // Holds the avatar at the top when the text beside it wraps over several lines.
    avatarColumn->addStretch(1);
    outer->addLayout(avatarColumn);

    auto *main = new QWidget;
    main->setObjectName(QStringLiteral("transcript-main"));
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(int(st.tagGap));
    QLabel *name = makeLabel(line.name, 14, QFont::DemiBold, MeetingNativeTheme::text());
    shrinkFirst(*name);
    top->addWidget(name, 1);
    // The tag marks a line that is still being recognised, and the text below is muted for the
    // same reason.
    if (!line.final) {
        auto *tag =
            new MeetingNativePanelBoxView({InClassTokens::tealSoft(), InClassTokens::tealLine(), 1, st.tagRadius});
        tag->setObjectName(QStringLiteral("transcript-tag"));
        tag->setFixedHeight(int(st.tagHeight));
        auto *tagRow = new QHBoxLayout(tag);
        tagRow->setContentsMargins(int(st.tagInset), 0, int(st.tagInset), 0);
        tagRow->addWidget(makeLabel(QStringLiteral("识别中"), 11, QFont::Medium, MeetingNativeTheme::accentDeep()), 0,
                          Qt::AlignCenter);
        top->addWidget(tag, 0, Qt::AlignVCenter);
    }
    QLabel *time = makeLabel(line.atText, 12, QFont::Normal, st.timeInk);
    time->setObjectName(QStringLiteral("transcript-time"));
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The time keeps its full width while the name gives way on a narrow row.
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(time, 0, Qt::AlignTop);
    column->addLayout(top);
    QLabel *text =
        makeLabel(line.text, 15, QFont::Normal, line.final ? MeetingNativeTheme::text() : MeetingNativeTheme::muted());
    text->setObjectName(QStringLiteral("transcript-text"));
    text->setWordWrap(true);
    column->addWidget(text);
    outer->addWidget(main, 1);
    return row;
}

QWidget *MeetingNativeSidePanelView::sectionHeader(const QString &title, int count)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("section-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel *name = makeLabel(title, 13, QFont::DemiBold, MeetingNativeTheme::dimText());
    QLabel *number = makeLabel(QString::number(count), 12, QFont::Normal, MeetingNativeTheme::faintText());
    number->setObjectName(QStringLiteral("section-count"));
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addWidget(number, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return header;
}

QWidget *MeetingNativeSidePanelView::emptyHint(const QString &title, const QString &text)
{
    auto *hint = new QWidget;
    hint->setObjectName(QStringLiteral("empty-hint"));
    auto *column = new QVBoxLayout(hint);
    column->setContentsMargins(int(st.hintInsetX), int(st.hintInsetY), int(st.hintInsetX), int(st.hintInsetY));
    column->setSpacing(int(st.hintSpacing));
    QLabel *head = makeLabel(title, 15, QFont::Medium, MeetingNativeTheme::text());
    QLabel *body = makeLabel(text, 13, QFont::Normal, MeetingNativeTheme::dimText());
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    // The limit of 280 keeps the hint a narrow block in a wide panel.
    body->setMaximumWidth(int(st.hintWrap));
    column->addWidget(head, 0, Qt::AlignHCenter);
    // Centred by stretches, not by alignment: a vertical layout sizes an aligned wrapping label's
    // height for the column's whole width, which cuts lines once the label is narrower.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // A factor of 100 against 1 on each side gives the label nearly all the width up to its
    // maximum; the two stretches share the rest evenly.
    centred->addWidget(body, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    return hint;
}

void MeetingNativeSidePanelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Paints only the panel's own box. The documents and viewports do not fill their background,
    // so this one serves all the panes.
    paintBox(painter, rect(), BoxStyle {MeetingNativeTheme::panel(), InClassTokens::line(), 1, st.radius});
}
