// The sequences of the operating-system layer, written once over the primitives of
// Unix/FileSystem.inc or Windows/FileSystem.inc, declared in Primitives.h; each platform
// file defines `Target` (on TargetBase), `kNoFile` and every primitive there. What an
// interrupt does while a save is under way is Signals.cpp's.
#include "Files.h"
#include "Folders.h"
#include "Primitives.h"
#include "Save.h"
#include "SignalsInternal.h"
#include "Streams.h"
#include "Seam.h"
#include "../format/AsciiText.h"
#include "../format/FormatFacts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace os {
bool SaveStep(const char* step);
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
                bEnding = IsEnding();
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
            if (bEnding || IsEnding())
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
        m_pSlot = ClaimPendingSlot(FolderHandle(target), path);  // platform: the folder
        return m_pSlot != nullptr;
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
