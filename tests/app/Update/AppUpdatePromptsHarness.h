/*
 * Builds the prompts, the manager that owns them and a visible home window, then puts a started
 * download into the manager's state by hand. A test moves the state machine or calls the prompts
 * itself and looks for the resulting message box among the home window's children.
 */
#pragma once

#include "app/Update/AppUpdatePrompts.h"
#include "tests/app/Update/AppUpdateManagerHarness.h"

#include <QMessageBox>
#include <QWidget>

#include <functional>

namespace qv::test {

// The real prompts over an update manager on virtual time and a shown home window, with an offer
// of 0.5.0 over 0.4.0 whose download has started.
struct PromptsHarness {
    UpdateManagerHarness h;
    // Not owned: the manager holds the prompts, so this pointer is good only as long as h.manager.
    AppUpdatePrompts *prompts = nullptr;
    QWidget home;

    explicit PromptsHarness(bool force, std::function<void()> closeMeetings = {})
    {
        auto owned = std::make_unique<AppUpdatePrompts>(std::make_unique<RecordingUpdateSurfaces>(h.calls),
                                                        QStringLiteral("/home/ann/Apps"), std::move(closeMeetings));
        prompts = owned.get();
        h.manager = std::make_unique<AppUpdateManager>(h.environment(), std::move(owned));
        // The manager needs the prompts to be built and the prompts need the manager, so the link
        // back is made in this second step.
        prompts->attach(*h.manager);
        home.resize(800, 600);
        home.show();
        AppUpdateState &state = h.manager->state();
        state.homeWindow = &home;
        AppUpdatePayload payload;
        payload.hasUpdate = true;
        payload.force = force;
        payload.currentVersion = QStringLiteral("0.4.0");
        payload.latestVersion = QStringLiteral("0.5.0");
        payload.sha256 = QString(64, u'a');
        payload.downloadUrl = QStringLiteral("https://dl.example/page");
        state.payload = payload;
        // Pre-download allowed and no notice, so start() goes to downloading(0, 0) and not to
        // manual.
        state.stateMachine = std::make_unique<AppUpdateStateMachine>(force, true, std::nullopt);
        state.stateMachine->start();
    }

    // Looks for a visible box because a closed one may remain a child for a while; null when none
    // is shown.
    QMessageBox *shownBox() const
    {
        for (QMessageBox *box : home.findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
};

} // namespace qv::test
