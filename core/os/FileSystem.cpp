// The sequences of the operating-system layer, written once over the primitives of
// Unix/FileSystem.inc or Windows/FileSystem.inc, declared in Primitives.h; each platform
// file defines `Target` (on TargetBase), `kNoFile` and every primitive there.
#include "Files.h"
#include "Folders.h"
#include "Primitives.h"
#include "Save.h"
#include "Signals.h"
#include "Streams.h"
#include "Seam.h"
#include "../format/AsciiText.h"
#include "../format/FormatFacts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <map>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace os {
// The temporary files of the saves under way, for the interrupt handlers: fixed slots of
// plain bytes, as a signal handler may read nothing else. A slot is claimed with its name
// before the file is made, so that a handler meeting it while the file is being made waits
// for that and removes the file. All zeros when unused, so that the table is constant-
// initialised: a dynamic initialiser would write its megabyte in every process at start.
enum : int {
    kSlotFree = 0,
    kSlotFilling = 1,    // its name being written
    kSlotBeingMade = 2,  // the file being made under that name, or not made at all
    kSlotMade = 3,       // a file to remove
};
struct PendingTemporary
{
    std::atomic<int> state{kSlotFree};
    int folder = 0;        // POSIX: the open folder the name is in, read only while one is there
    char name[4096] = {};  // POSIX: the name in that folder; Windows: the whole path
};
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

// A thread that meets an ending under way goes no further: the process ends as soon as the
// writes in place under way are on disk.
[[noreturn]] void WaitForTheEnd()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void ReleaseHold()
{
    if (g_nHolds.fetch_sub(1) == 1)
        if (const int signal = g_heldSignal.exchange(0))
            std::raise(signal);
}

// Ending signals wait while an object of this class lives. None starts once an ending has
// begun: the thread then waits for the end instead.
class CEndingSignalsHeld
{
public:
    CEndingSignalsHeld()
    {
        g_nHolds.fetch_add(1);
        // After the count: an ending that began before it is seen here, and one that
        // begins after it sees the hold.
        if (g_bEnding.load()) {
            ReleaseHold();
            WaitForTheEnd();
        }
    }
    ~CEndingSignalsHeld() { ReleaseHold(); }
    CEndingSignalsHeld(const CEndingSignalsHeld&) = delete;
    CEndingSignalsHeld& operator=(const CEndingSignalsHeld&) = delete;
};

bool SaveStep(const char* step);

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
}  // namespace os

#ifdef _WIN32
#include "Windows/FileSystem.inc"
#else
#include "Unix/FileSystem.inc"
#endif

namespace os {
bool SaveStep(const char* step)
{
    if (seam::AtSaveStep(step))
        return true;
    SetInjectedFailure();  // platform: the system's last error, as a refusal would set it
    return false;
}

namespace {
// The ending signals wait on this thread while an object of this class lives.
class CEndingSignalsDeferred
{
public:
    CEndingSignalsDeferred() { DeferEndingSignals(); }      // platform
    ~CEndingSignalsDeferred() { UndeferEndingSignals(); }  // platform
    CEndingSignalsDeferred(const CEndingSignalsDeferred&) = delete;
    CEndingSignalsDeferred& operator=(const CEndingSignalsDeferred&) = delete;
};

// A short name that no other run picks: every folder has room for it whatever the length
// of the output's own name.
std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    std::minstd_rand random(seed ^ (counter.fetch_add(1) * 2654435761u));
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".telvar-";
    for (int i = 0; i < 8; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name + ".tmp";
}

// A temporary file of a save, registered for removal from its first moment to its last.
class CTemporary
{
public:
    ~CTemporary() { Remove(); }

    // Creates the file exclusively beside the target, private to this process's user.
    FileResult Create(const Target& target)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryName();
            const std::string path = TemporaryPath(target, name);  // platform
            bool bMade = false;
            bool bEnding = false;
            FileResult failure;
            bool bNameTaken = false;
            {
                // From the claim until the slot tells whether the file was made, no ending
                // handler runs on this thread: one on another thread waits for this.
                const CEndingSignalsDeferred deferred;
                // Claimed before the file exists: an interrupt at any moment finds it. The
                // name is random, so removing it before it is made removes nobody else's file.
                if (!Claim(target, path))
                    return FileResult::Failure(TooManyTemporaries());  // platform
                // After the claim: an ending that began before it is seen here, and one that
                // begins after it waits for the slot.
                bEnding = g_bEnding.load();
                if (!bEnding)
                    bMade = CreateTemporaryFile(target, path, m_file);  // platform
                if (!bMade && !bEnding) {
                    failure = LastFailure();                // platform
                    bNameTaken = IsNameTaken();             // platform: of the last failure
                    m_bFolderRefused = IsFolderRefusal();  // platform: of the last failure
                }
                m_pSlot->state.store(bMade ? kSlotMade : kSlotFree);
                if (!bMade)
                    m_pSlot = nullptr;
            }
            // Made while the run ends: the handler removes it.
            if (bEnding || g_bEnding.load())
                WaitForTheEnd();
            if (bMade)
                return {};
            if (!bNameTaken)
                return failure;
        }
        return FileResult::Failure(ErrnoReason(EEXIST));
    }

    NativeFile File() const { return m_file; }
    // The folder would take no temporary (no write permission, no room for its name).
    bool FolderRefused() const { return m_bFolderRefused; }
    const char* Name() const { return m_pSlot->name; }

    bool Close()
    {
        const bool bOk = CloseFile(m_file);  // platform
        m_file = kNoFile;
        return bOk;
    }
    // The file took the target's name: nothing is left to remove.
    void Release()
    {
        m_pSlot->state.store(kSlotFree);
        m_pSlot = nullptr;
    }
    void Remove()
    {
        if (m_file != kNoFile)
            Close();
        if (m_pSlot) {
            RemoveTemporaryQuietly(m_pSlot->folder, m_pSlot->name);
            Release();
        }
    }

private:
    bool Claim(const Target& target, const std::string& path)
    {
        if (path.size() >= sizeof m_pSlot->name)
            return false;
        for (PendingTemporary& slot : g_pending) {
            int expected = kSlotFree;
            if (slot.state.compare_exchange_strong(expected, kSlotFilling)) {
                slot.folder = FolderHandle(target);  // platform
                std::memcpy(slot.name, path.c_str(), path.size() + 1);
                slot.state.store(kSlotBeingMade);
                m_pSlot = &slot;
                return true;
            }
        }
        return false;
    }

    PendingTemporary* m_pSlot = nullptr;
    NativeFile m_file = kNoFile;
    bool m_bFolderRefused = false;
};

std::atomic<bool> g_bDeferFolderSync{false};
std::mutex g_deferredMutex;
std::map<std::string, std::string> g_deferredFolders;  // each folder, with a file written in it

void FolderWritten(const Target& target)
{
    if (!g_bDeferFolderSync.load()) {
        SyncFolder(target);  // platform
        return;
    }
    const std::lock_guard<std::mutex> lock(g_deferredMutex);
    g_deferredFolders[FolderPath(target)] = WrittenFilePath(target);  // platform
}

// Whether `head`, a file's first bytes, starts a measurement or coordinate file: exactly an
// identifier, as the readers decide it (a byte-order mark before it makes no field record).
bool IsFieldRecordHead(std::string_view head)
{
    return head.size() >= kHeaderLength && IsFormatHeader(head.substr(0, kHeaderLength));
}

// Whether the file opened by `open` starts as a field record. A file that cannot be opened
// for reading (write-only, held by another program) is not known to be one: the save then
// goes on, as before.
template <class Open> bool StartsAsFieldRecord(const Open& open)
{
    NativeFile file = kNoFile;
    if (!open(file))
        return false;
    char head[kHeaderLength];
    const size_t n = ReadHead(file, head, sizeof head);  // platform
    CloseFile(file);
    return IsFieldRecordHead(std::string_view(head, n));
}

// The largest old file that an in-place write keeps in memory to put back on failure.
constexpr uint64_t kMaxInPlaceOldSize = 64u << 20;

// Writes the file over its old text, for a file whose replace could not keep what it
// carries: the new text is complete in memory; if writing it fails, the old one is put
// back.
FileResult WriteInPlace(Target& target, const std::string& text)
{
    NativeFile file = kNoFile;
    uint64_t size = 0;
    if (!OpenInPlace(target, file, size))  // platform: the same file, never created
        return LastFailure();
    const auto failure = [&](const FileResult& why) {
        CloseFile(file);
        return why;
    };
    if (size > kMaxInPlaceOldSize)
        return failure(FileResult::Failure(ErrnoReason(EFBIG)));
    std::string old;
    if (!ReadWhole(file, size, old))  // platform
        return failure(LastFailure());
    // Checked again on the bytes read through the descriptor that is written: whatever took
    // the name since the first look, a field record is never written over.
    if (IsFieldRecordHead(old))
        return failure(FileResult::FieldRecord());
    // Room for the longer text before the first byte changes: neither the new text nor the
    // old one put back then needs more of the disk or of the file-size limit, whatever
    // another writer takes meanwhile. The new text goes over the old one's start and the
    // file is cut only after it, so no block is given up before the end.
    if (!Reserve(target, file, size, text.size()))  // platform
        return failure(LastFailure());
    const CEndingSignalsHeld held;  // an ending now would leave neither text
    FileResult written;
    if (!WriteAt(file, text) || !SaveStep("written") || !CutAt(file, text.size()) || !SaveStep("truncated") ||
        !DropPrivilegeMarks(file) || !FlushFile(file) || !SaveStep("flushed"))  // platform
        written = LastFailure();
    if (written)
        return CloseFile(file) ? FileResult{} : LastFailure();
    // The reason is the new text's; the old text goes back, or the message says it could not.
    if (!WriteAt(file, old) || !CutAt(file, old.size()) || !FlushFile(file))
        written.reason += (written.reason.empty() ? "" : "; ") + std::string("the old text could not be put back");
    return failure(written);
}

// The new text in a temporary beside the target, which then takes the target's name.
FileResult Replace(Target& target, const std::string& text)
{
    CTemporary temp;
    const FileResult created = temp.Create(target);
    if (!created)
        return target.kind == Target::kFile && temp.FolderRefused() ? WriteInPlace(target, text) : created;
    if (target.kind == Target::kFile && !target.bMadeForSave) {
        if (!KeepWhatTheFileCarries(target, temp.File())) {  // platform
            temp.Remove();
            return WriteInPlace(target, text);
        }
    } else if (!GiveNewFileMode(target, temp.File())) {  // platform
        return LastFailure();
    }
    if (!SaveStep("created") || !WriteAt(temp.File(), text) || !SaveStep("written"))
        return LastFailure();
    // On disk before it takes the name: after a power loss the name holds the old text or
    // the new one, never an empty file.
    if (!FlushFile(temp.File()) || !temp.Close() || !SaveStep("flushed"))
        return LastFailure();
    if (!SaveStep("renaming") || !MoveOver(target, temp.Name()))  // platform
        return LastFailure();
    temp.Release();
    SaveStep("replaced");
    FolderWritten(target);
    return {};
}
}  // namespace
}  // namespace os

namespace os {
namespace {
// The save to what the path names, as resolved.
FileResult SaveResolved(Target& target, const std::string& text)
{
    // An existing field record, reached by its name or a link: never replaced. A file that
    // the system made for the save is empty.
    if (target.kind == os::Target::kFile && !target.bMadeForSave &&
        os::StartsAsFieldRecord([&](os::NativeFile& file) { return os::OpenToCheck(target, file); }))
        return FileResult::FieldRecord();
    FileResult result;
    switch (target.kind) {
    case os::Target::kDevice:
        return os::WriteToDevice(target, text);
    case os::Target::kFolder:
        return FileResult::Failure(os::FolderReason());
    case os::Target::kOther:
        return FileResult::Failure("Not a regular file");
    case os::Target::kFile:
        if (!target.bMadeForSave && !os::MayWrite(target))
            return os::LastFailure();
        [[fallthrough]];
    case os::Target::kNew:
        result = os::Replace(target, text);
        break;
    }
    // A file that the system made for a link to a name not taken goes with a failure.
    if (!result && target.bMadeForSave)
        os::RemoveMadeFile(target);
    return result;
}
}  // namespace
}  // namespace os

FileResult SaveOutputFile(const std::string& path, const std::string& text)
{
    if (const std::optional<int> descriptor = DescriptorNamedBy(path)) {
        if (os::StartsAsFieldRecord([&](os::NativeFile& file) { return os::OpenDescriptorToCheck(*descriptor, file); }))
            return FileResult::FieldRecord();
        return os::WriteToDescriptor(*descriptor, text);
    }
    // Another program that replaces the file while the path is resolved (a second run over
    // the same folder) leaves the path naming another file: it is resolved again.
    for (int attempt = 1;; ++attempt) {
        os::Target target;
        if (!os::Resolve(path, target)) {
            if (os::IsChangedMeanwhile() && attempt < 10)  // platform: of the last failure
                continue;
            return os::LastFailure();
        }
        return os::SaveResolved(target, text);
    }
}

void DeferFolderSync(bool defer)
{
    os::g_bDeferFolderSync.store(defer);
}

void SyncDeferredFolders()
{
    std::map<std::string, std::string> folders;
    {
        const std::lock_guard<std::mutex> lock(os::g_deferredMutex);
        folders.swap(os::g_deferredFolders);
    }
    for (const auto& [folder, file] : folders)
        os::SyncFolderPath(folder, file);
}

std::string ErrnoReason(int error)
{
    return std::strerror(error);
}

FileResult WriteToStream(std::FILE* stream, const std::string& text)
{
    if (os::StartsAsFieldRecord([&](os::NativeFile& file) { return os::OpenDescriptorToCheck(fileno(stream), file); }))
        return FileResult::FieldRecord();
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0)
        return {};
    return FileResult::Failure(errno ? ErrnoReason(errno) : std::string());
}

bool HasExtension(const std::string& name, const char* extension)
{
    // The extension is ASCII after a dot, and a dot is never the second byte of a
    // double-byte character: comparing bytes without case is exact in every code page.
    // A name that is only the extension names no job.
    return name.size() > std::strlen(extension) && EndsWithNoCase(name, extension);
}

void SetInterruptFilter(InterruptFilter filter)
{
    os::g_interruptFilter.store(filter);
}

void RemovePendingTemporaryFiles()
{
    os::RemovePending();
}

FilePtr OpenForReading(const std::string& path, std::string& reason)
{
    os::NativeFile file = os::kNoFile;
    if (!os::OpenToRead(path, file)) {  // platform: the system's call, and its own words
        reason = os::LastFailure().reason;
        return nullptr;
    }
    FilePtr stream = os::StreamOfFile(file);  // platform: closes the file if it fails
    if (!stream) {
        reason = ErrnoReason(errno);
        return nullptr;
    }
    // The line reader reads blocks of 64 KiB itself: a stream buffer of its own would only
    // split each read in two system calls and copy a part of it once more.
    std::setvbuf(stream.get(), nullptr, _IONBF, 0);
    return stream;
}

FilePtr OpenForReading(const std::string& path)
{
    std::string reason;
    return OpenForReading(path, reason);
}

long os::seam::ReadWithCLibrary(std::FILE* file, char* data, size_t size)
{
    std::clearerr(file);  // a failure tried again must not show as the old one
    errno = 0;
    const size_t n = std::fread(data, 1, size, file);
    if (n > 0)
        return static_cast<long>(n);
    if (!std::ferror(file))
        return 0;
    if (errno == 0)
        errno = EIO;  // a C library that gave no reason
    return -1;
}

size_t ReadFileBytes(std::FILE* file, char* data, size_t size, int& error)
{
    size_t done = 0;
    int interrupted = 0;
    while (done < size) {
        const long n = os::seam::ReadOnce(file, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            interrupted = 0;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR && ++interrupted <= kMaxInterruptedReads)
            continue;
        error = errno;
        break;
    }
    return done;
}
