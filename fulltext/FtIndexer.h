// Keeps the full-text index in step with the downloaded publications, on a thread of its own.
//
// Each pass compares the catalogue (rows with a downloaded version whose files are in place)
// with what the index holds: publications no longer downloaded, or downloaded in another
// version, leave the index at once; the missing ones are indexed one by one, each in a single
// transaction, so a kill loses at most the publication in progress and the next pass resumes.
// A pass runs at Start and on every Refresh (after a download, an update, a removal).
//
// PDF text comes from the page-text program in a process of its own (one heavy page stalls no
// thread of the program, and the program never loads the PDF engine for it); HTML text from an
// HTML parser. Memory stays bounded by a page or a file, whatever the book's size. While a
// reader searches (a TFtIndexer::TPause exists) the indexer waits between pages.
//
// Signals come on the thread that owns the indexer; destroying it stops the work and waits.
#pragma once

#include "FtIndex.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

struct TFtSources
{
    QString CatalogueFile;  // the catalogue database
    QString IndexFile;      // TFtIndex::FileIn
    QString Key;            // of both
    QString BooksPath;      // with a trailing separator
    QString PdfTextProgram; // ekorvina-pdftext; PDF publications wait while it is missing
};

// One publication to index.
struct TFtSource
{
    int BookId = 0;
    int Version = 0;
    TFtKind Kind = TFtKind::Pdf;
    QString Path; // the PDF file, or the folder of the HTML files
};

class TFtIndexer : public QObject
{
    Q_OBJECT
public:
    explicit TFtIndexer(const TFtSources& ASources, QObject* AParent = nullptr);
    ~TFtIndexer() override;

    void Start();
    void Refresh();
    // The program's indexer (the one made last that still exists), or nullptr: what downloads
    // and removals tell, and what a search of the library reads the progress from.
    static TFtIndexer* Current();
    const TFtSources& Sources() const { return FSources; }
    // Publications left in the running pass (0 when idle).
    int Left() const { return FLeft.load(); }

    // While one exists, indexing waits between pages.
    class TPause
    {
    public:
        TPause();
        ~TPause();
        TPause(const TPause&) = delete;
        TPause& operator=(const TPause&) = delete;
    };
    static bool Paused();

    // The work of a pass and of one publication, for the thread, the tests and the benchmark.
    // AStop is polled between pages; true when the publication was written.
    static QList<TFtSource> Wanted(TSqlDb& ACatalogue, const QString& ABooksPath);
    static bool IndexPdf(TFtIndex& AIndex, const TFtSource& ASource, const QString& AProgram,
                         const std::function<bool()>& AStop, QString* AError = nullptr);
    static bool IndexHtml(TFtIndex& AIndex, const TFtSource& ASource,
                          const std::function<bool()>& AStop, QString* AError = nullptr);
    // The indexing threads and the page-text program run below the program's own work; the
    // benchmark runs its work the same way.
    static void LowerThisThread();
    static void LowerChildProcess(); // in the child, between fork and exec
    // HTML files larger than this are left out: the parser needs many times a file's size.
    static constexpr qint64 MaxHtmlBytes = 16 * 1024 * 1024;

signals:
    void ProgressChanged(int ALeft);
    void BookIndexed(int ABookId);
    void BookRemoved(int ABookId);
    // A pass has ended with nothing left to do.
    void Idle();

private:
    struct TShared;
    void Run();
    void Pass();
    void Post(std::function<void(TFtIndexer*)> AWhat);

    TFtSources FSources;
    std::shared_ptr<TShared> FShared;
    QThread* FThread = nullptr;
    std::atomic<int> FLeft{0};
};
