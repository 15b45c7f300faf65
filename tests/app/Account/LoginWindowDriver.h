#pragma once

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QPoint>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>
#include <map>

namespace qv::test {

// Drives the SMS-code login window of the real executable on an X display with xdotool, as a user
// signs in with a demo phone and the code the dev server printed.
class LoginWindowDriver {
public:
    static inline const QString kTitle = QStringLiteral("^青岚书苑$");

    explicit LoginWindowDriver(const XDisplay &display)
        : display_(display)
    {}

    // The one window whose title matches, within 20 s; empty otherwise.
    QString onlyWindow(const QString &pattern) const
    {
        return display_.onlyWindowTitled(pattern, std::chrono::seconds(20));
    }

    // Where the controls of an account window sit inside it, learnt from the account-windows
    // program that opens the same window (`mode`, announced as `ready`, titled `title`) and names
    // its controls' screen positions.
    std::map<QString, QPoint> controlOffsets(const QProcessEnvironment &environment, const QString &mode,
                                             const QString &ready, const QString &title) const
    {
        ChildProcess program(QStringLiteral(QUORVANE_ACCOUNT_WINDOWS), {mode, QString()}, environment);
        std::map<QString, QPoint> offsets;
        if (!program.waitForLine(QRegularExpression(QStringLiteral("account-windows: ready ") + ready)))
            return offsets;
        const auto frame = display_.contentGeometry(onlyWindow(title));
        if (!frame)
            return offsets;
        static const QRegularExpression at(QStringLiteral("account-windows: at (\\S+) (-?\\d+) (-?\\d+)"));
        for (auto it = at.globalMatch(program.output()); it.hasNext();) {
            const auto m = it.next();
            offsets[m.captured(1)] = QPoint(m.captured(2).toInt(), m.captured(3).toInt()) - frame->topLeft();
        }
        program.signalAndWait(SIGTERM);
        waitUntil([&] { return display_.windowsTitled(title).isEmpty(); });
        return offsets;
    }

    // The login window's controls, kept for signIn.
    std::map<QString, QPoint> learnControls(const QProcessEnvironment &environment)
    {
        offsets_ = controlOffsets(environment, QStringLiteral("login-gate"), QStringLiteral("LoginGate"), kTitle);
        return offsets_;
    }

    // Types the phone, asks for a code, types what `server` printed for it, agrees and logs in, in
    // the login window whose content starts at `origin`. False when a step could not be taken.
    bool signIn(QPoint origin, const QString &phone, ChildProcess &server) const
    {
        const auto click = [&](const QString &name) {
            const auto offset = offsets_.find(name);
            if (offset == offsets_.end())
                return false;
            const QPoint at = origin + offset->second;
            return display_
                .run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")})
                .has_value();
        };
        const auto type = [&](const QString &text) {
            return display_
                .run(QStringLiteral("xdotool"),
                     {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text})
                .has_value();
        };
        if (!click(QStringLiteral("phone")) || !type(phone) || !click(QStringLiteral("send")))
            return false;
        const auto code =
            server.waitForLine(QRegularExpression(QStringLiteral("login code for %1: (\\d{6})").arg(phone)));
        return code && click(QStringLiteral("code")) && type(code->captured(1)) && click(QStringLiteral("agree")) &&
               click(QStringLiteral("login"));
    }

private:
    const XDisplay &display_;
    std::map<QString, QPoint> offsets_;
};

} // namespace qv::test
