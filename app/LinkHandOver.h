#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

// One running instance per user takes every opened link: a later launch whose arguments are only
// links hands them over through a local socket and exits, and a later launch without arguments asks
// the running instance to reopen (bring its home window back) and exits. The socket's name comes from the user's
// config directory, so users and private homes never meet.
class LinkHandOver final : public QObject {
    Q_OBJECT
public:
    // The arguments (program name excluded) that are links of the quorvane, http or https scheme;
    // a value that follows a "-flag" is the flag's, not a link.
    static QStringList linksIn(const QStringList &arguments);
    // True when every argument is a link and there is at least one.
    static bool onlyLinks(const QStringList &arguments);
    // Hands the links to the running instance; false when none answers.
    static bool sendToRunningInstance(const QStringList &links);
    // Asks the running instance to reopen; false when none answers.
    static bool reopenRunningInstance();
    static QString serverName();

    using Receiver = std::function<void(const QStringList &links)>;
    LinkHandOver(Receiver receiver, std::function<void()> reopen, QObject *parent = nullptr);
    // Starts listening; false when another instance already listens (this one then runs on its own).
    bool listen();

private:
    void accept();

    static bool send(const QStringList &lines);

    Receiver receiver_;
    std::function<void()> reopen_;
    QLocalServer *server_;
};
