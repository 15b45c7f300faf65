#pragma once

#include <QString>

// "-appUpdateSelfCheck": a fixed table of expectations of the pure update rules, offline. No
// network, files or windows.
namespace AppUpdateSelfCheck {

struct Result {
    bool passed = false;
    int checks = 0;
    QString detail; // the failed expectations' messages joined with "; "
};

Result run();

} // namespace AppUpdateSelfCheck
