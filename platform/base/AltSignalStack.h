#pragma once

namespace qv {

// Gives the calling thread its own alternate signal stack, freed when the thread ends, so that a
// fatal-signal handler installed with SA_ONSTACK still runs after this thread overflowed its
// stack. Every thread the application starts calls it first; a second call does nothing.
void installAltSignalStack();

} // namespace qv
