#pragma once

#include "tests/fixtures/ChildProcess.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <nlohmann/json.hpp>

namespace qv::test {

// The local room server (tools/roomserver) as a child process on a free port, with its test API
// on and a key pair of its own, and the tokens a test needs for it. It stops with the test: its
// standard input closes when the child process object goes.
class RoomServerProcess {
public:
    static constexpr const char *kApiKey = "signal-test-key";
    static constexpr const char *kApiSecret = "signal-test-secret-for-the-cpp-client";

    RoomServerProcess();

    bool running() const { return !url_.isEmpty(); }
    QString url() const { return url_; }     // ws://127.0.0.1:PORT
    // What the server printed so far, for failure messages.
    QString output() const;

    QString joinToken(const QString &room, const QString &identity) const;
    QString adminToken(const QString &room) const;
    // An HS256 token over any claims, signed with `secret`.
    static QString signToken(const nlohmann::json &claims, const QByteArray &secret);

    // POSTs a JSON body to a room-service or test-API path as the business side; answers the status.
    int post(const QString &path, const nlohmann::json &body) const;

private:
    std::unique_ptr<ChildProcess> process_;
    QString url_;
};

} // namespace qv::test
