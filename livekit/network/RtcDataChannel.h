#pragma once

#include "platform/base/Executor.h"
#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>

#include <api/data_channel_interface.h>
#include <functional>
#include <memory>
#include <vector>

namespace livekit::network {

// One WebRTC data channel whose events arrive on an executor. Messages sent before the channel
// opens wait and go out, in order, when it does. Use it on that executor only.
class RtcDataChannel final {
public:
    struct Handlers {
        std::function<void(const QByteArray &)> received;
        std::function<void()> opened;
    };

    RtcDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel, qv::Executor &where);
    ~RtcDataChannel();
    RtcDataChannel(const RtcDataChannel &) = delete;
    RtcDataChannel &operator=(const RtcDataChannel &) = delete;

    QString label() const;
    bool isOpen() const;
    void setHandlers(Handlers handlers);
    // Fails once the channel closed, or when libwebrtc refuses the message.
    qv::Result<void> send(const QByteArray &bytes);

private:
    class Bridge;
    void onStateChange();

    const rtc::scoped_refptr<webrtc::DataChannelInterface> channel_;
    std::shared_ptr<Bridge> bridge_;
    Handlers handlers_;
    std::vector<QByteArray> waiting_; // sent before the channel opened
};

} // namespace livekit::network
