#include "FtIndexer.h"

#include "FtHtmlText.h"
#include "PdfTextFrames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

std::atomic<int> gPauses{0};
TFtIndexer* gCurrent = nullptr;

// Indexing yields the processors to the program's own work, the UI thread first. A thread-level
// priority (Qt's) means nothing to Linux's ordinary scheduler; the niceness of the thread and of
// the page-text program does. It counts only among the threads of one session, though: the
// scheduler shares the processors between sessions first, so other programs' load still delays
// the UI thread (measured: the longest waits are the UI thread's wait for a processor, and the
// same with the indexing threads at the idle policy).
constexpr int kNiceness = 10;

// What a page's end may need of the next page: the start of its first word.
constexpr int kNextStartChars = 64;

void WaitWhilePaused(const std::function<bool()>& AStop)
{
    while (TFtIndexer::Paused() && !AStop())
        QThread::msleep(20);
}

bool IsHtmlFile(const QString& AName)
{
    const QString suffix = QFileInfo(AName).suffix().toLower();
    return suffix == QLatin1String("html") || suffix == QLatin1String("htm") ||
           suffix == QLatin1String("xhtml");
}

bool Fail(QString* AError, const QString& AWhy)
{
    if (AError)
        *AError = AWhy;
    return false;
}

} // namespace

void TFtIndexer::LowerThisThread()
{
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kNiceness);
}

void TFtIndexer::LowerChildProcess()
{
    // Between fork and exec: system calls only.
    setpriority(PRIO_PROCESS, 0, kNiceness);
}

struct TFtIndexer::TShared
{
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Pending = false;
    bool Stop = false;
};

TFtIndexer::TPause::TPause()
{
    ++gPauses;
}

TFtIndexer::TPause::~TPause()
{
    --gPauses;
}

bool TFtIndexer::Paused()
{
    return gPauses.load() > 0;
}

TFtIndexer::TFtIndexer(const TFtSources& ASources, QObject* AParent)
    : QObject(AParent), FSources(ASources), FShared(std::make_shared<TShared>())
{
    gCurrent = this;
}

TFtIndexer* TFtIndexer::Current()
{
    return gCurrent;
}

TFtIndexer::~TFtIndexer()
{
    if (gCurrent == this)
        gCurrent = nullptr;
    if (!FThread)
        return;
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Stop = true;
    }
    FShared->Wake.notify_all();
    FThread->wait();
    delete FThread;
}

void TFtIndexer::Start()
{
    if (!FThread) {
        FThread = QThread::create([this] { Run(); });
        FThread->setObjectName(QStringLiteral("fulltext"));
        FThread->start(QThread::LowPriority);
    }
    Refresh();
}

void TFtIndexer::Refresh()
{
    {
        std::lock_guard lock(FShared->Mutex);
        FShared->Pending = true;
    }
    FShared->Wake.notify_all();
}

void TFtIndexer::Post(std::function<void(TFtIndexer*)> AWhat)
{
    // Queued to the owner's thread; dropped when the indexer is gone by then.
    QMetaObject::invokeMethod(
        this, [this, AWhat = std::move(AWhat)] { AWhat(this); }, Qt::QueuedConnection);
}

void TFtIndexer::Run()
{
    LowerThisThread();
    for (;;) {
        {
            std::unique_lock lock(FShared->Mutex);
            FShared->Wake.wait(lock, [this] { return FShared->Pending || FShared->Stop; });
            if (FShared->Stop)
                return;
            FShared->Pending = false;
        }
        try {
            Pass();
        } catch (const TSqlError& e) {
            qWarning("Full-text indexing stopped: %s", qPrintable(e.Message()));
        }
        FLeft = 0;
        bool again = false;
        {
            std::lock_guard lock(FShared->Mutex);
            again = FShared->Pending;
        }
        if (!again)
            Post([](TFtIndexer* A) {
                emit A->ProgressChanged(0);
                emit A->Idle();
            });
    }
}

void TFtIndexer::Pass()
{
    thread_local std::unique_ptr<TFtIndex> index;
    thread_local QSet<QPair<int, int>> failed;
    if (!index)
        index = std::make_unique<TFtIndex>(FSources.IndexFile, FSources.Key);
    QList<TFtSource> wanted;
    {
        TSqlDb catalogue;
        catalogue.Open(FSources.CatalogueFile, FSources.Key);
        wanted = Wanted(catalogue, FSources.BooksPath);
    }
    QHash<int, const TFtSource*> byId;
    for (const TFtSource& s : wanted)
        byId.insert(s.BookId, &s);
    const QHash<int, TFtBookState> books = index->Books();
    bool changed = false;
    for (auto it = books.constBegin(); it != books.constEnd(); ++it) {
        const TFtSource* s = byId.value(it.key());
        if (s && s->Version == it->Version && s->Kind == it->Kind)
            continue;
        index->RemoveBook(it.key());
        changed = true;
        Post([id = it.key()](TFtIndexer* A) { emit A->BookRemoved(id); });
    }
    const bool havePdfProgram =
        !FSources.PdfTextProgram.isEmpty() && QFileInfo(FSources.PdfTextProgram).isExecutable();
    QList<TFtSource> todo;
    for (const TFtSource& s : wanted) {
        const auto have = books.constFind(s.BookId);
        if (have != books.constEnd() && have->Version == s.Version && have->Kind == s.Kind)
            continue;
        if (failed.contains({s.BookId, s.Version}))
            continue;
        if (s.Kind == TFtKind::Pdf && !havePdfProgram)
            continue;
        todo.append(s);
    }
    const auto stop = [this] {
        std::lock_guard lock(FShared->Mutex);
        return FShared->Stop;
    };
    FLeft = int(todo.size());
    for (const TFtSource& s : todo) {
        Post([left = FLeft.load()](TFtIndexer* A) { emit A->ProgressChanged(left); });
        if (stop())
            return;
        QString error;
        const bool ok = s.Kind == TFtKind::Pdf
                            ? IndexPdf(*index, s, FSources.PdfTextProgram, stop, &error)
                            : IndexHtml(*index, s, stop, &error);
        if (stop())
            return;
        if (ok) {
            changed = true;
            Post([id = s.BookId](TFtIndexer* A) { emit A->BookIndexed(id); });
        } else {
            // Not tried again in this run of the program; the next start tries once more.
            failed.insert({s.BookId, s.Version});
            qWarning("Publication %d not indexed: %s", s.BookId, qPrintable(error));
        }
        --FLeft;
    }
    // Few segments search quicker and take less room than the many that indexing leaves.
    if (changed && !stop())
        index->Merge(stop);
}

QList<TFtSource> TFtIndexer::Wanted(TSqlDb& ACatalogue, const QString& ABooksPath)
{
    // A demo opens in the reader of its full version's format.
    TSqlStmt q = ACatalogue.Prepare(QStringLiteral(
        "SELECT a.id, a.dversion, coalesce((SELECT b.format FROM book b WHERE "
        "b.demoPublicationId = a.id AND a.isDemo = 1 LIMIT 1), a.format) FROM book a WHERE "
        "a.dversion > 0 ORDER BY a.id"));
    QList<TFtSource> out;
    while (q.Step()) {
        TFtSource s;
        s.BookId = q.Int(0);
        s.Version = q.Int(1);
        const int format = q.Int(2);
        if (s.BookId <= 0)
            continue;
        const QString folder = ABooksPath + QString::number(s.BookId) + QLatin1Char('/');
        if (format >= 4 && format <= 6) {
            s.Kind = TFtKind::Pdf;
            s.Path = folder + QString::number(s.BookId) + QStringLiteral(".pdf");
            if (!QFileInfo(s.Path).isFile())
                continue;
        } else if (format >= 10 && format <= 12) {
            s.Kind = TFtKind::Html;
            s.Path = folder;
            if (!QFileInfo(folder + QStringLiteral("index.html")).isFile())
                continue;
        } else {
            continue;
        }
        out.append(s);
    }
    return out;
}

bool TFtIndexer::IndexPdf(TFtIndex& AIndex, const TFtSource& ASource, const QString& AProgram,
                          const std::function<bool()>& AStop, QString* AError)
{
    QProcess process;
    process.setProgram(AProgram);
    // From the last page down: each page's end then knows how the next page begins.
    process.setArguments({ASource.Path, QStringLiteral("1"), QString::number(INT_MAX)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { LowerChildProcess(); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(30000))
        return Fail(AError, process.errorString());
    const auto kill = [&process] {
        process.kill();
        process.waitForFinished(5000);
    };
    std::optional<TFtIndex::TWriter> writer;
    writer.emplace(AIndex, ASource.BookId, ASource.Version, TFtKind::Pdf);
    QByteArray buffer;
    int pageCount = -1;
    int expect = -1;
    QString nextStart;
    bool sound = true;
    const auto onPage = [&](int APage, const QString& AText) {
        if (pageCount < 0)
            pageCount = expect = APage;
        if (APage != expect || !sound) {
            sound = false;
            return;
        }
        writer->Add(APage, QString(), TFtText::Prepare(AText, nextStart));
        nextStart = AText.left(kNextStartChars);
        --expect;
    };
    for (;;) {
        if (AStop()) {
            kill();
            return Fail(AError, QStringLiteral("stopped"));
        }
        // The program blocks on its full pipe meanwhile.
        WaitWhilePaused(AStop);
        const bool ready = process.waitForReadyRead(100);
        buffer += process.readAllStandardOutput();
        if (!TPdfTextFrames::TakeFrames(buffer, pageCount < 0 ? INT_MAX : pageCount, onPage) ||
            !sound) {
            kill();
            return Fail(AError, QStringLiteral("the page-text program's output is damaged"));
        }
        if (!ready && process.state() == QProcess::NotRunning)
            break;
    }
    process.waitForFinished(5000);
    buffer += process.readAllStandardOutput();
    if (!TPdfTextFrames::TakeFrames(buffer, pageCount < 0 ? INT_MAX : pageCount, onPage) ||
        !sound || !buffer.isEmpty())
        return Fail(AError, QStringLiteral("the page-text program's output is damaged"));
    if (process.exitStatus() != QProcess::NormalExit)
        return Fail(AError, QStringLiteral("the page-text program ended abnormally"));
    // Exit code 1: not a readable PDF. The publication is then recorded without text, so that
    // it is not read again until its next version.
    if (process.exitCode() == 1 && pageCount < 0) {
        writer->Commit();
        return true;
    }
    if (process.exitCode() != 0 || expect != 0)
        return Fail(AError, QStringLiteral("the page-text program read %1 of %2 pages")
                                .arg(pageCount - expect)
                                .arg(pageCount));
    writer->Commit();
    return true;
}

bool TFtIndexer::IndexHtml(TFtIndex& AIndex, const TFtSource& ASource,
                           const std::function<bool()>& AStop, QString* AError)
{
    const QDir root(ASource.Path);
    QStringList files;
    for (QDirIterator it(ASource.Path, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString rel = root.relativeFilePath(it.next());
        // The user's own pictures are no part of the book.
        if (IsHtmlFile(rel) && !rel.startsWith(QLatin1String("user_files/")))
            files.append(rel);
    }
    // The start page first, then the rest in a stable order.
    std::sort(files.begin(), files.end(), [](const QString& A, const QString& B) {
        const bool a = A == QLatin1String("index.html"), b = B == QLatin1String("index.html");
        return a != b ? a : A < B;
    });
    TFtIndex::TWriter writer(AIndex, ASource.BookId, ASource.Version, TFtKind::Html);

    // The files are parsed on a thread of their own while this one writes what was parsed: the
    // index's writing costs about as much as the parsing, and the two overlap on two cores. The
    // text is compressed by whichever of the two has time: the parser when this one is behind
    // (files are waiting), this one otherwise. The parser stays a few files ahead, which bounds
    // the memory; it stops when this one does.
    struct TParsed
    {
        int Part;
        TFtIndex::TPacked Text;
    };
    struct TQueue
    {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::deque<TParsed> Items;
        bool Done = false;
        bool Abort = false;
    } queue;
    constexpr size_t kAhead = 4;
    std::thread parser([&queue, &files, &root] {
        LowerThisThread();
        for (int part = 0; part < files.size(); ++part) {
            {
                std::lock_guard lock(queue.Mutex);
                if (queue.Abort)
                    return;
            }
            QFile file(root.filePath(files[part]));
            if (file.size() > MaxHtmlBytes || !file.open(QIODevice::ReadOnly))
                continue;
            TParsed parsed{
                part,
                TFtIndex::Pack(TFtText::Prepare(TFtHtmlText::Extract(file.readAll())), false)};
            bool behind = false;
            {
                std::lock_guard lock(queue.Mutex);
                behind = !queue.Items.empty();
            }
            if (behind)
                TFtIndex::Zip(parsed.Text);
            std::unique_lock lock(queue.Mutex);
            queue.Changed.wait(lock, [&] { return queue.Items.size() < kAhead || queue.Abort; });
            if (queue.Abort)
                return;
            queue.Items.push_back(std::move(parsed));
            queue.Changed.notify_all();
        }
        std::lock_guard lock(queue.Mutex);
        queue.Done = true;
        queue.Changed.notify_all();
    });
    // Whatever way this function is left, the parser is stopped and waited for.
    struct TJoin
    {
        TQueue& Queue;
        std::thread& Thread;
        ~TJoin()
        {
            {
                std::lock_guard lock(Queue.Mutex);
                Queue.Abort = true;
            }
            Queue.Changed.notify_all();
            Thread.join();
        }
    } join{queue, parser};

    for (;;) {
        WaitWhilePaused(AStop);
        if (AStop())
            return Fail(AError, QStringLiteral("stopped"));
        std::optional<TParsed> next;
        {
            std::unique_lock lock(queue.Mutex);
            // Woken now and then to see whether to stop.
            queue.Changed.wait_for(lock, std::chrono::milliseconds(100),
                                   [&] { return !queue.Items.empty() || queue.Done; });
            if (queue.Items.empty()) {
                if (queue.Done)
                    break;
                continue;
            }
            next.emplace(std::move(queue.Items.front()));
            queue.Items.pop_front();
            queue.Changed.notify_all();
        }
        if (next->Text.Zipped.isEmpty())
            TFtIndex::Zip(next->Text);
        writer.Add(next->Part, files[next->Part], next->Text);
    }
    writer.Commit();
    return true;
}
