#include "platform/base/AltSignalStack.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace qv {
namespace {

// The calling thread's stack; switched off before its memory goes at thread end.
struct ThreadAltStack {
    std::unique_ptr<char[]> memory;

    ~ThreadAltStack()
    {
        if (!memory)
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
};

thread_local ThreadAltStack threadAltStack;

} // namespace

void installAltSignalStack()
{
    if (threadAltStack.memory)
        return;
    // Room for the handler's backtrace and symbol writes.
    const std::size_t size = std::max<std::size_t>(std::size_t(SIGSTKSZ) * 4, 64 * 1024);
    auto memory = std::make_unique<char[]>(size);
    stack_t stack {};
    stack.ss_sp = memory.get();
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) == 0)
        threadAltStack.memory = std::move(memory);
}

} // namespace qv
