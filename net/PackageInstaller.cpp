#include "net/PackageInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>

#include <zip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr qint64 ReadBlock = 256 * 1024;

// Unix file type bits of the external attributes' upper half.
constexpr quint32 ModeTypeMask = 0170000;
constexpr quint32 ModeRegular = 0100000;
constexpr quint32 ModeDirectory = 0040000;

fs::path ToPath(const QString& AText)
{
    return fs::path(AText.toStdU16String());
}

QString FromPath(const fs::path& APath)
{
    return QString::fromStdU16String(APath.u16string());
}

struct TZipCloser
{
    void operator()(zip_t* AZip) const { zip_discard(AZip); }
};
struct TZipFileCloser
{
    void operator()(zip_file_t* AFile) const { zip_fclose(AFile); }
};

QString ZipErrorText(int ACode)
{
    zip_error_t e;
    zip_error_init_with_code(&e, ACode);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

// The staging folder: created beside the target, removed with everything in it unless it was
// renamed into place.
class TStaging
{
public:
    ~TStaging()
    {
        if (!FPath.empty()) {
            std::error_code ec;
            fs::remove_all(FPath, ec);
        }
    }
    bool Create(const fs::path& AParent, const QString& ATargetName, std::error_code& AEc)
    {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString name =
                (QLatin1String(TPackageInstaller::StagingPrefix) + QStringLiteral("%1-%2"))
                    .arg(ATargetName)
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            const fs::path p = AParent / ToPath(name);
            if (fs::create_directory(p, AEc)) {
                FPath = p;
                return true;
            }
            if (AEc)
                return false;
        }
        AEc = std::make_error_code(std::errc::file_exists);
        return false;
    }
    const fs::path& Path() const { return FPath; }
    void Release() { FPath.clear(); }

private:
    fs::path FPath;
};

// Writes the staged files on a thread of its own, so that inflating (on the installing
// thread) and writing overlap. Blocks travel through a small ring of buffers, which also bounds
// the memory in use.
class TStageWriter
{
public:
    static constexpr int BufferCount = 8;

    TStageWriter()
    {
        for (int i = 0; i < BufferCount; ++i) {
            FFree.emplace_back();
            FFree.back().resize(ReadBlock);
        }
        FThread = std::thread([this] { Run(); });
    }
    ~TStageWriter()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    // A free buffer to fill; empty when the writer has failed.
    QByteArray TakeBuffer()
    {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [this] { return !FFree.empty() || FFailed; });
        if (FFailed)
            return {};
        QByteArray b = std::move(FFree.front());
        FFree.pop_front();
        return b;
    }
    void GiveBack(QByteArray&& ABuffer)
    {
        std::lock_guard lock(FMutex);
        FFree.push_back(std::move(ABuffer));
    }
    void Open(const QString& APath) { Push({TJob::Open, APath, {}, 0}); }
    void Write(QByteArray&& ABuffer, qint64 ALength)
    {
        Push({TJob::Data, {}, std::move(ABuffer), ALength});
    }
    void Close() { Push({TJob::Close, {}, {}, 0}); }
    // Waits until everything handed over is written; false with AError when anything failed.
    bool Finish(QString& AError)
    {
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [this] { return (FJobs.empty() && !FBusy) || FFailed; });
        AError = FError;
        return !FFailed;
    }

private:
    struct TJob
    {
        enum TKind
        {
            Open,
            Data,
            Close
        } Kind;
        QString Path;
        QByteArray Buffer;
        qint64 Length;
    };

    void Push(TJob&& AJob)
    {
        {
            std::lock_guard lock(FMutex);
            if (FFailed)
                return;
            FJobs.push_back(std::move(AJob));
        }
        FWake.notify_all();
    }
    void Run()
    {
        QFile out;
        for (;;) {
            TJob job;
            {
                std::unique_lock lock(FMutex);
                FBusy = false;
                FWake.notify_all();
                FWake.wait(lock, [this] { return !FJobs.empty() || FStop; });
                if (FJobs.empty())
                    return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
                FBusy = true;
            }
            QString error;
            switch (job.Kind) {
            case TJob::Open:
                out.setFileName(job.Path);
                if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                    error = out.errorString();
                break;
            case TJob::Data:
                if (out.write(job.Buffer.constData(), job.Length) != job.Length)
                    error = out.errorString();
                break;
            case TJob::Close:
                out.close();
                if (out.error() != QFileDevice::NoError)
                    error = out.errorString();
                break;
            }
            std::lock_guard lock(FMutex);
            if (job.Kind == TJob::Data)
                FFree.push_back(std::move(job.Buffer));
            if (!error.isEmpty() && !FFailed) {
                FFailed = true;
                FError = error;
                FJobs.clear();
            }
        }
    }

    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TJob> FJobs;
    std::deque<QByteArray> FFree;
    bool FBusy = false;
    bool FStop = false;
    bool FFailed = false;
    QString FError;
};

struct TEntry
{
    zip_uint64_t Index = 0;
    QString Name;
    bool IsDir = false;
    qint64 Size = 0;
};

// Removes whatever stands at APath without following links.
bool RemoveAny(const fs::path& APath, std::error_code& AEc)
{
    fs::remove_all(APath, AEc);
    return !AEc;
}

// Brings into AStage what the old version AOld has and the new package does not: files are
// hard-linked (copied where the file system cannot link), folders made, links copied as links.
// A file of the package standing where the old version has a folder is refused (AFolder names
// it): the folder may hold what the reader added.
bool KeepOldFiles(const fs::path& AOld, const fs::path& AStage, const fs::path& ARel,
                  QString& AFolder, std::error_code& AEc)
{
    for (fs::directory_iterator it(AOld / ARel, AEc), end; !AEc && it != end; it.increment(AEc)) {
        const fs::path rel = ARel / it->path().filename();
        const fs::file_status old = it->symlink_status(AEc);
        if (AEc)
            return false;
        const fs::path to = AStage / rel;
        const fs::file_status now = fs::symlink_status(to, AEc);
        if (AEc && AEc != std::errc::no_such_file_or_directory)
            return false;
        AEc.clear();
        if (fs::is_directory(old)) {
            if (fs::exists(now) && !fs::is_directory(now)) {
                AFolder = QString::fromStdU16String(rel.generic_u16string());
                return false;
            }
            if (!fs::exists(now) && !fs::create_directory(to, AEc))
                return false;
            if (!KeepOldFiles(AOld, AStage, rel, AFolder, AEc))
                return false;
        } else if (fs::exists(now)) {
            continue; // the package's own file or folder replaces it
        } else if (fs::is_symlink(old)) {
            fs::copy_symlink(it->path(), to, AEc);
        } else if (fs::is_regular_file(old)) {
            fs::create_hard_link(it->path(), to, AEc);
            if (AEc) {
                AEc.clear();
                fs::copy_file(it->path(), to, AEc);
            }
        }
        if (AEc)
            return false;
    }
    return !AEc;
}

// Below this many uncompressed bytes one lane does it all: a second costs more than it saves.
constexpr qint64 LaneMinBytes = 8 << 20;
constexpr int ProgressPollMs = 20;

// What the extraction lanes share: bytes written, the first failure, and the stop flag that
// failure or a cancel raises for every lane.
struct TLaneState
{
    std::atomic<qint64> Done{0};
    std::atomic<bool> Stop{false};
    std::mutex Mutex;
    std::condition_variable Wake;
    int Ended = 0;
    TPackageInstaller::TError Error = TPackageInstaller::TError::None;
    QString ErrorText;

    void Fail(TPackageInstaller::TError AError, const QString& AText)
    {
        std::lock_guard lock(Mutex);
        if (Error == TPackageInstaller::TError::None) {
            Error = AError;
            ErrorText = AText;
        }
        Stop = true;
    }
};

// Inflates the files among entries [AFrom, ATo) into the staging folder, each checked against
// its CRC and size. AZip is the archive opened already, or nullptr to open one of its own.
void RunLane(const QString& AArchive, zip_t* AZip, const std::vector<TEntry>& AEntries,
             size_t AFrom, size_t ATo, const QString& AStageDir, TLaneState& AState)
{
    using TError = TPackageInstaller::TError;
    auto body = [&] {
        std::unique_ptr<zip_t, TZipCloser> own;
        if (!AZip) {
            int zerr = 0;
            own.reset(zip_open(QFile::encodeName(AArchive).constData(), ZIP_RDONLY, &zerr));
            if (!own)
                return AState.Fail(TError::Damaged, ZipErrorText(zerr));
            AZip = own.get();
        }
        TStageWriter writer;
        auto writeFailed = [&] {
            QString error;
            writer.Finish(error);
            AState.Fail(TError::WriteFailed, error);
        };
        for (size_t i = AFrom; i < ATo; ++i) {
            const TEntry& e = AEntries[i];
            if (AState.Stop.load())
                return;
            if (e.IsDir)
                continue;
            std::unique_ptr<zip_file_t, TZipFileCloser> in(zip_fopen_index(AZip, e.Index, 0));
            if (!in) {
                const int code = zip_error_code_zip(zip_get_error(AZip));
                return AState.Fail(code == ZIP_ER_NOPASSWD || code == ZIP_ER_ENCRNOTSUPP
                                       ? TError::Unsafe
                                       : TError::Damaged,
                                   QStringLiteral("\"%1\": %2").arg(e.Name, ZipErrorText(code)));
            }
            writer.Open(AStageDir + QLatin1Char('/') + e.Name);
            qint64 written = 0;
            for (;;) {
                QByteArray buf = writer.TakeBuffer();
                if (buf.isEmpty())
                    return writeFailed();
                const zip_int64_t n = zip_fread(in.get(), buf.data(), zip_uint64_t(buf.size()));
                if (n < 0) {
                    // Reading to the end checks the CRC and the size (ZIP_ER_CRC, ZIP_ER_INCONS).
                    const int code = zip_error_code_zip(zip_file_get_error(in.get()));
                    return AState.Fail(
                        TError::Damaged,
                        QStringLiteral("\"%1\": %2").arg(e.Name, ZipErrorText(code)));
                }
                if (n == 0) {
                    writer.GiveBack(std::move(buf));
                    break;
                }
                written += n;
                if (written > e.Size)
                    return AState.Fail(
                        TError::TooLarge,
                        QStringLiteral("\"%1\" inflates beyond its size").arg(e.Name));
                writer.Write(std::move(buf), n);
                AState.Done += n;
                if (AState.Stop.load())
                    return;
            }
            if (written != e.Size)
                return AState.Fail(TError::Damaged,
                                   QStringLiteral("\"%1\" is shorter than declared").arg(e.Name));
            writer.Close();
        }
        if (QString error; !writer.Finish(error))
            AState.Fail(TError::WriteFailed, error);
    };
    body();
    {
        std::lock_guard lock(AState.Mutex);
        ++AState.Ended;
    }
    AState.Wake.notify_all();
}

} // namespace

TPackageInstaller::TPackageInstaller(const QString& AArchivePath, const QString& ATargetDir)
    : FArchivePath(AArchivePath), FTargetDir(QDir::cleanPath(ATargetDir))
{
}

bool TPackageInstaller::Fail(TError AError, const QString& AText)
{
    FError = AError;
    FErrorString = AText;
    return false;
}

bool TPackageInstaller::IsSafeEntryName(const QString& AName, bool* AIsDir)
{
    if (AIsDir)
        *AIsDir = false;
    if (AName.isEmpty() || AName.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : AName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\') ||
            c == QLatin1Char(':'))
            return false;
    }
    QString path = AName;
    const bool isDir = path.endsWith(QLatin1Char('/'));
    if (isDir)
        path.chop(1);
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    if (AIsDir)
        *AIsDir = isDir;
    return true;
}

bool TPackageInstaller::Install()
{
    FError = TError::None;
    FErrorString.clear();
    auto cancelled = [this] { return FCancel && FCancel(); };

    int zerr = 0;
    std::unique_ptr<zip_t, TZipCloser> za(
        zip_open(QFile::encodeName(FArchivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!za) // names that occur twice already fail here
        return Fail(zerr == ZIP_ER_EXISTS ? TError::Unsafe : TError::Damaged, ZipErrorText(zerr));
    const qint64 archiveSize = QFileInfo(FArchivePath).size();

    // Check the whole directory before anything is written.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0)
        return Fail(TError::Damaged, QStringLiteral("unreadable central directory"));
    if (count > FLimits.MaxEntries)
        return Fail(TError::TooLarge, QStringLiteral("too many entries (%1)").arg(count));
    std::vector<TEntry> entries;
    entries.reserve(size_t(count));
    QSet<QString> files;
    QSet<QString> dirs;
    QSet<QString> explicitDirs;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) != 0 || !st.name ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD))
            return Fail(TError::Damaged, QStringLiteral("entry %1 unreadable").arg(i));
        TEntry e;
        e.Index = zip_uint64_t(i);
        e.Name = QString::fromUtf8(st.name);
        if (!IsSafeEntryName(e.Name, &e.IsDir))
            return Fail(TError::Unsafe, QStringLiteral("unsafe name \"%1\"").arg(e.Name));
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(za.get(), e.Index, 0, &opsys, &attr) != 0)
            return Fail(TError::Damaged, QStringLiteral("entry %1 unreadable").arg(i));
        if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) {
            const quint32 type = (attr >> 16) & ModeTypeMask;
            if (type == ModeDirectory)
                e.IsDir = true;
            else if (type != 0 && type != ModeRegular)
                return Fail(TError::Unsafe,
                            QStringLiteral("\"%1\" is a link or special file").arg(e.Name));
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Fail(TError::Unsafe, QStringLiteral("\"%1\" is encrypted").arg(e.Name));
        if (!zip_compression_method_supported(st.comp_method, 0))
            return Fail(TError::Damaged,
                        QStringLiteral("\"%1\": unsupported compression method").arg(e.Name));
        if (st.size > zip_uint64_t(FLimits.MaxTotalBytes))
            return Fail(TError::TooLarge, QStringLiteral("\"%1\" is too large").arg(e.Name));
        e.Size = qint64(st.size);
        if (e.IsDir && e.Size != 0)
            return Fail(TError::Damaged, QStringLiteral("directory \"%1\" has data").arg(e.Name));
        if (e.IsDir && e.Name.endsWith(QLatin1Char('/')))
            e.Name.chop(1);

        // Duplicates, and a file that is also a directory, are refused: which copy would win
        // is up to the tool that made the archive.
        if (files.contains(e.Name) ||
            (e.IsDir ? explicitDirs.contains(e.Name) : dirs.contains(e.Name)))
            return Fail(TError::Unsafe, QStringLiteral("\"%1\" appears twice").arg(e.Name));
        for (qsizetype slash = e.Name.indexOf(QLatin1Char('/')); slash >= 0;
             slash = e.Name.indexOf(QLatin1Char('/'), slash + 1)) {
            const QString parent = e.Name.left(slash);
            if (files.contains(parent))
                return Fail(TError::Unsafe,
                            QStringLiteral("\"%1\" is a file and a folder").arg(parent));
            dirs.insert(parent);
        }
        if (e.IsDir) {
            explicitDirs.insert(e.Name);
            dirs.insert(e.Name);
        } else {
            files.insert(e.Name);
        }
        total += e.Size;
        if (total > FLimits.MaxTotalBytes)
            return Fail(TError::TooLarge, QStringLiteral("the package is too large"));
        entries.push_back(e);
    }
    if (total > FLimits.RatioFreeBytes && total / FLimits.MaxRatio > archiveSize)
        return Fail(TError::TooLarge, QStringLiteral("the package inflates %1 times")
                                          .arg(total / qMax<qint64>(archiveSize, 1)));

    // Extract everything into the staging folder.
    const fs::path target = ToPath(FTargetDir);
    const fs::path parent = target.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
    // A file of the package where the old version has a folder (the reader's own files, say).
    for (const TEntry& e : entries) {
        if (!e.IsDir && fs::is_directory(fs::symlink_status(target / ToPath(e.Name), ec)))
            return Fail(TError::Unsafe,
                        QStringLiteral("a file would replace the folder \"%1\"").arg(e.Name));
    }
    ec.clear();
    // The unpacked package has to fit: the sizes of the central directory, each file in whole
    // blocks. What the new version keeps of the old is linked and takes no room.
    {
        const QStorageInfo volume(FromPath(parent));
        const qint64 block = volume.blockSize() > 0 ? volume.blockSize() : 4096;
        qint64 need = 0;
        for (const TEntry& e : entries)
            need += e.IsDir ? block : (e.Size + block - 1) / block * block;
        const qint64 available = volume.isValid() ? volume.bytesAvailable() : -1;
        if (available >= 0 && available < need)
            return Fail(TError::NoSpace,
                        QStringLiteral("%1 bytes needed, %2 available").arg(need).arg(available));
    }
    TStaging staging;
    if (!staging.Create(parent, FromPath(target.filename()), ec))
        return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
    const QString stageDir = FromPath(staging.Path());

    // Folders first, so that the lanes below only create files.
    QSet<QString> madeDirs;
    QDir stage(stageDir);
    auto makeDir = [&](const QString& ARel) {
        if (ARel.isEmpty() || madeDirs.contains(ARel))
            return true;
        if (!stage.mkpath(ARel))
            return false;
        madeDirs.insert(ARel);
        return true;
    };
    for (const TEntry& e : entries) {
        const qsizetype slash = e.Name.lastIndexOf(QLatin1Char('/'));
        const QString dir = e.IsDir ? e.Name : slash > 0 ? e.Name.left(slash) : QString();
        if (!makeDir(dir))
            return Fail(TError::WriteFailed, QStringLiteral("cannot create \"%1\"").arg(dir));
    }

    // Inflating is the bulk of the work: a large package is split by bytes into two lanes, each
    // with its own reader of the archive and its own writer, so that both cores work on it.
    TLaneState state;
    std::vector<std::pair<size_t, size_t>> lanes;
    if (total >= 2 * LaneMinBytes && std::thread::hardware_concurrency() > 1) {
        size_t split = 0;
        for (qint64 acc = 0; split < entries.size() && acc < total / 2; ++split)
            acc += entries[split].Size;
        lanes = {{0, split}, {split, entries.size()}};
    } else {
        lanes = {{0, entries.size()}};
    }
    std::vector<std::thread> threads;
    threads.reserve(lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i) {
        zip_t* own = i == 0 ? za.get() : nullptr; // untouched here until the lanes have ended
        threads.emplace_back([&, own, i] {
            RunLane(FArchivePath, own, entries, lanes[i].first, lanes[i].second, stageDir, state);
        });
    }
    // This thread reports progress and watches for a cancel while the lanes work.
    qint64 lastPerMille = -1;
    auto report = [&](qint64 ADone) {
        if (!FProgress)
            return;
        const qint64 perMille = total > 0 ? ADone * 1000 / total : 1000;
        if (perMille != lastPerMille) {
            lastPerMille = perMille;
            FProgress(ADone, total);
        }
    };
    report(0);
    {
        std::unique_lock lock(state.Mutex);
        while (state.Ended < int(lanes.size())) {
            state.Wake.wait_for(lock, std::chrono::milliseconds(ProgressPollMs));
            lock.unlock();
            report(state.Done.load());
            if (!state.Stop.load() && cancelled())
                state.Fail(TError::Cancelled, QStringLiteral("cancelled"));
            lock.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();
    if (state.Error != TError::None)
        return Fail(state.Error, state.ErrorText);
    if (FProgress && lastPerMille != 1000)
        report(total);
    za.reset();
    if (cancelled())
        return Fail(TError::Cancelled, QStringLiteral("cancelled"));

    // Everything checked. The new version is completed beside the old one with the files it
    // keeps, then takes the old one's place by two renames. A kill between them leaves the old
    // version whole under its backup name, which the next start puts back (RestoreInterrupted).
    // A link in the target's place is replaced, never followed.
    const fs::file_status st = fs::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
    ec.clear();
    if (fs::is_directory(st)) {
        QString folder;
        if (!KeepOldFiles(target, staging.Path(), {}, folder, ec)) {
            if (!folder.isEmpty())
                return Fail(TError::Unsafe,
                            QStringLiteral("a file would replace the folder \"%1\"").arg(folder));
            return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
        }
        if (cancelled())
            return Fail(TError::Cancelled, QStringLiteral("cancelled"));
        // An earlier backup of this target is a leftover (the target exists); it must not be
        // taken for the old version after a kill.
        const QString backupPrefix =
            QLatin1String(BackupPrefix) + FromPath(target.filename()) + QLatin1Char('-');
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
            if (FromPath(it->path().filename()).startsWith(backupPrefix))
                stale.push_back(it->path());
        for (const fs::path& p : stale)
            if (!ec)
                RemoveAny(p, ec);
        if (ec)
            return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
        const fs::path backup =
            parent /
            ToPath(backupPrefix + QString::number(QRandomGenerator::global()->generate(), 16));
        fs::rename(target, backup, ec);
        if (ec)
            return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
        fs::rename(staging.Path(), target, ec);
        if (ec) {
            std::error_code back;
            fs::rename(backup, target, back);
            return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
        }
        staging.Release();
        fs::remove_all(backup, ec); // a leftover, should this fail
        return true;
    }
    if (fs::exists(st) && !RemoveAny(target, ec))
        return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
    fs::rename(staging.Path(), target, ec);
    if (ec)
        return Fail(TError::WriteFailed, QString::fromStdString(ec.message()));
    staging.Release();
    return true;
}
