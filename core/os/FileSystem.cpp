// The sequences of the operating-system layer, written once over the primitives of
// Unix/FileSystem.inc or Windows/FileSystem.inc. Each platform file defines, in namespace
// `os`:
//  - `NativeFile` (an open file) and `Target` (what a path names as the system resolved
//    it: `kind`, `bMadeForSave`, and whatever the platform needs to act on it);
//  - the primitives used below, each said where it is used.
#include "FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace os {
// The temporary files of the saves under way, for the interrupt handlers: fixed slots of
// plain bytes, as a signal handler may read nothing else. A slot is published (state 2)
// only once its name is complete.
struct PendingTemporary
{
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 a name to remove
    int folder = -1;            // POSIX: the open folder the name is in
    char name[4096];            // POSIX: the name in that folder; Windows: the whole path
};
constexpr int kPendingSlots = 256;
PendingTemporary g_pending[kPendingSlots];

std::atomic<SaveStepHook> g_saveStepHook{nullptr};
std::atomic<InterruptFilter> g_interruptFilter{nullptr};

bool SaveStep(const char* step);

void RemoveTemporaryQuietly(int folder, const char* name);  // platform, signal-safe

void RemovePending()
{
    for (PendingTemporary& slot : g_pending)
        if (slot.state.load() == 2)
            RemoveTemporaryQuietly(slot.folder, slot.name);
}

// The handlers' work: the user's interrupt may be taken by the filter; every other end
// removes the temporaries first.
bool OnInterrupt(bool bByUser)
{
    if (bByUser) {
        const InterruptFilter filter = g_interruptFilter.load();
        if (filter && filter())
            return true;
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
    const SaveStepHook hook = g_saveStepHook.load();
    if (!hook || hook(step))
        return true;
    SetInjectedFailure();  // platform: the system's last error, as a refusal would set it
    return false;
}

namespace {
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
            // Published before the file exists: an interrupt at any moment finds it. The
            // name is random, so removing it before it is made removes nobody else's file.
            if (!Claim(target, path))
                return FileResult::Failure(TooManyTemporaries());  // platform
            if (CreateTemporaryFile(target, path, m_file))         // platform
                return {};
            const FileResult failure = LastFailure();  // platform
            const bool bNameTaken = IsNameTaken();     // platform: of the last failure
            m_bFolderRefused = IsFolderRefusal();      // platform: of the last failure
            m_pSlot->state.store(0);
            m_pSlot = nullptr;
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
        m_pSlot->state.store(0);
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
            int expected = 0;
            if (slot.state.compare_exchange_strong(expected, 1)) {
                slot.folder = FolderHandle(target);  // platform
                std::memcpy(slot.name, path.c_str(), path.size() + 1);
                slot.state.store(2);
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
std::set<std::string> g_deferredFolders;

void FolderWritten(const Target& target)
{
    if (!g_bDeferFolderSync.load()) {
        SyncFolder(target);  // platform
        return;
    }
    const std::lock_guard<std::mutex> lock(g_deferredMutex);
    g_deferredFolders.insert(FolderPath(target));  // platform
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
    FileResult written;
    if (!WriteFrom(file, 0, text) || !SaveStep("written"))  // platform
        written = LastFailure();
    else if (!FlushFile(file) || !SaveStep("flushed"))  // platform
        written = LastFailure();
    if (!written) {
        // The reason is the new text's; the old text goes back as well as it can.
        (void)WriteFrom(file, 0, old);
        (void)FlushFile(file);
        return failure(written);
    }
    if (!CloseFile(file))
        return LastFailure();
    return {};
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
    if (!SaveStep("created") || !WriteFrom(temp.File(), 0, text) || !SaveStep("written"))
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

FileResult SaveOutputFile(const std::string& path, const std::string& text)
{
    if (const std::optional<int> descriptor = DescriptorNamedBy(path))
        return os::WriteToDescriptor(*descriptor, text);
    os::Target target;
    if (!os::Resolve(path, target))
        return os::LastFailure();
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

void DeferFolderSync(bool defer)
{
    os::g_bDeferFolderSync.store(defer);
}

void SyncDeferredFolders()
{
    std::set<std::string> folders;
    {
        const std::lock_guard<std::mutex> lock(os::g_deferredMutex);
        folders.swap(os::g_deferredFolders);
    }
    for (const std::string& folder : folders)
        os::SyncFolderPath(folder);
}

std::string ErrnoReason(int error)
{
    return std::strerror(error);
}

FileResult WriteToStream(std::FILE* stream, const std::string& text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0)
        return {};
    return FileResult::Failure(errno ? ErrnoReason(errno) : std::string());
}

void SetSaveStepHook(SaveStepHook hook)
{
    os::g_saveStepHook.store(hook);
}

void SetInterruptFilter(InterruptFilter filter)
{
    os::g_interruptFilter.store(filter);
}

void RemovePendingTemporaryFiles()
{
    os::RemovePending();
}

namespace {
ReadFileHook g_readHook = nullptr;

// One read of the C library's: the bytes read, 0 at the end, -1 with errno on failure.
long ReadOnce(std::FILE* file, char* data, size_t size)
{
    if (g_readHook)
        return g_readHook(file, data, size);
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
}  // namespace

void SetReadFileHook(ReadFileHook hook)
{
    g_readHook = hook;
}

size_t ReadFileBytes(std::FILE* file, char* data, size_t size, int& error)
{
    size_t done = 0;
    int interrupted = 0;
    while (done < size) {
        const long n = ReadOnce(file, data + done, size - done);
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
