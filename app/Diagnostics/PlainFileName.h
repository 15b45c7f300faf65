#pragma once

#include <QString>

// Whether an id read from a file may name a file or directory of the diagnostics' roots: one
// plain entry of the directory (not empty, no "/" or NUL, not hidden, so neither "." nor ".."),
// so that a value from disk can never lead outside the root.
bool isPlainFileName(const QString &name);
