// The signal handling of the operating-system layer, written once over the primitives of
// Unix/Signals.inc or Windows/Signals.inc: the temporaries an ending removes, the writes in
// place it waits for, and what each way of ending does. Each platform file defines the
// handlers, RemoveTemporariesOnInterrupt and every primitive declared below.
#include "Signals.h"
#include "SignalsInternal.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace os {
namespace {
// All zeros when unused, so that the table is constant-initialised: a dynamic initialiser
// would write its megabyte in every process at start.
constexpr int kPendingSlots = 256;
// Fails to compile unless the default constructor is a constant expression.
[[maybe_unused]] constexpr PendingTemporary kUnusedSlot;
PendingTemporary g_pending[kPendingSlots];

std::atomic<InterruptFilter> g_interruptFilter{nullptr};

// How a run is ended, for the handlers' common work.
enum class Ending {
    kByUser,   // Ctrl+C: the run's filter may take it
    kRequest,  // any other ending signal or event: waits for the writes in place
    kFault,    // a fault of the process itself: waits for nothing
};

// Set as an ending begins: from then on no temporary is made and no write in place starts,
// so that the handler's sweep finds every file the run leaves.
std::atomic<bool> g_bEnding{false};

// Writes in place between their first changed byte and their flush: an ending signal then
// waits (POSIX: kept here for the last one to release; Windows: the handler thread waits).
std::atomic<int> g_nHolds{0};
std::atomic<int> g_heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers read and write them");
static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers read and write them");

// True when the signal waits for the holds to end; the one that ends them raises it again.
bool HoldSignal(int signal)
{
    g_heldSignal.store(signal);
    if (g_nHolds.load() > 0)
        return true;
    // No hold: the signal goes on now, unless the last release took it meanwhile and
    // raises it itself.
    return g_heldSignal.exchange(0) == 0;
}

void WaitWhileHeld()
{
    while (g_nHolds.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ReleaseHold()
{
    if (g_nHolds.fetch_sub(1) == 1)
        if (const int signal = g_heldSignal.exchange(0))
            std::raise(signal);
}

// Removes every temporary made; one being made is waited for. The thread making it defers
// the ending signals meanwhile (POSIX), so the handler never waits for its own thread.
void RemovePending()
{
    for (PendingTemporary& slot : g_pending) {
        int state = slot.state.load();
        while (state == kSlotBeingMade) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            state = slot.state.load();
        }
        if (state == kSlotMade)
            RemoveTemporaryQuietly(slot.folder, slot.name);
    }
}

// The handlers' work, for each way a run can end: the user's interrupt may be taken by the
// filter; an ending request waits for the writes in place under way (POSIX: `signal` is
// raised again as the last one ends; Windows, where `signal` is 0: the handler's thread
// waits); a fault waits for nothing, as the thread at fault may be the one writing. Then
// the temporaries are removed. True when the process goes on for now.
bool OnEnding(Ending how, int signal)
{
    if (how == Ending::kByUser) {
        const InterruptFilter filter = g_interruptFilter.load();
        if (filter && filter())
            return true;
    }
    // Before the holds are counted: a write in place that starts after this sees it.
    g_bEnding.store(true);
    if (how != Ending::kFault) {
        if (signal != 0 && HoldSignal(signal))
            return true;
        if (signal == 0)
            WaitWhileHeld();
    }
    RemovePending();
    return false;
}

// The ending signals wait on this thread between the two calls (POSIX); the console's
// handler never runs on a thread of the run (Windows).
void DeferEndingSignals();
void UndeferEndingSignals();
}  // namespace
}  // namespace os

#ifdef _WIN32
#include "Windows/Signals.inc"
#else
#include "Unix/Signals.inc"
#endif

namespace os {
PendingTemporary* ClaimPendingSlot(int folder, const std::string& path)
{
    if (path.size() >= sizeof g_pending[0].name)
        return nullptr;
    for (PendingTemporary& slot : g_pending) {
        int expected = kSlotFree;
        if (slot.state.compare_exchange_strong(expected, kSlotFilling)) {
            slot.folder = folder;
            std::memcpy(slot.name, path.c_str(), path.size() + 1);
            slot.state.store(kSlotBeingMade);
            return &slot;
        }
    }
    return nullptr;
}

bool IsEnding()
{
    return g_bEnding.load();
}

void WaitForTheEnd()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

CEndingSignalsHeld::CEndingSignalsHeld()
{
    g_nHolds.fetch_add(1);
    // After the count: an ending that began before it is seen here, and one that begins
    // after it sees the hold.
    if (g_bEnding.load()) {
        ReleaseHold();
        WaitForTheEnd();
    }
}

CEndingSignalsHeld::~CEndingSignalsHeld()
{
    ReleaseHold();
}

CEndingSignalsDeferred::CEndingSignalsDeferred()
{
    DeferEndingSignals();  // platform
}

CEndingSignalsDeferred::~CEndingSignalsDeferred()
{
    UndeferEndingSignals();  // platform
}
}  // namespace os

void SetInterruptFilter(InterruptFilter filter)
{
    os::g_interruptFilter.store(filter);
}

void RemovePendingTemporaryFiles()
{
    os::RemovePending();
}
