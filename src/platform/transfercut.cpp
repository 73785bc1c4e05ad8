#include "platform/transfercut.h"

#include <atomic>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::atomic<bool> cutNow{false};
// Made at load, so no descriptor appears while the program runs.
const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

} // namespace

namespace TransferCut {

void cut()
{
    cutNow = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
}

void lift()
{
    cutNow = false;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(wake, &count, sizeof count);
}

bool active()
{
    return cutNow;
}

int descriptor()
{
    return wake;
}

} // namespace TransferCut
