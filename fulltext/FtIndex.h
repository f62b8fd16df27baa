// The full-text index of the downloaded publications: a keyed database file of its own beside
// the catalogue's (db/fulltext.sqlite, under the catalogue's key), so the text of licensed books
// is never on disk in the clear outside their own folders.
//
// A file of its own rather than tables in the catalogue's: indexing a large book writes for
// seconds inside one transaction (a book is indexed whole or not at all, so a kill loses only
// the book in progress), and in the catalogue's file that transaction would hold the one write
// lock that the catalogue synchronisation, the settings and the log of openings wait for. It
// also keeps the catalogue's file, read at every start, small.
//
// One row of text per PDF page or HTML file of each downloaded publication; a demo has its own
// id, so full and demo versions are indexed apart. The text is stored compressed; an FTS4 table
// with the unicode61 tokenizer and removed diacritics finds words whatever their case or accents.
//
// Threads: an object belongs to the thread that made it. Open one per thread; the file is in WAL
// mode, so searches read while the indexer writes.
#pragma once

#include "FtText.h"
#include "store/SqlDb.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

enum class TFtKind
{
    Pdf = 1,
    Html = 2,
};

// What the index holds of one publication.
struct TFtBookState
{
    int Version = 0;
    TFtKind Kind = TFtKind::Pdf;
    int Parts = 0;
    qint64 TextChars = 0;
};

// One page or file with a hit.
struct TFtHit
{
    qint64 DocId = 0; // its row in the index: its snippet can be asked for later
    int Part = 0;     // PDF: the page, from 1; HTML: the file's place in the book, from 0
    QString File;     // HTML: the file, relative to the publication's folder; PDF: empty
    double Score = 0; // higher is more relevant
    QString Snippet;  // plain text around the hits, "…" where cut
    QList<QPair<int, int>> Marks; // start and length of each marked word in Snippet
    int Position = -1; // PDF: first hit's character index in the page's text as the engine gives it
    int Length = 0;    // and its length there
    // The first hit of a phrase as the text has it (its words, one space between them); empty
    // when the snippet's first marked item is a single word or there is no snippet.
    QString Phrase;
    // The snippet as HTML with the marked words in <b>.
    QString SnippetHtml() const;
};

// The hits of one publication.
struct TFtGroup
{
    int BookId = 0;
    TFtKind Kind = TFtKind::Pdf;
    int HitCount = 0;   // pages or files with a hit
    double Score = 0;   // the sum of its hits' scores
    QList<TFtHit> Hits; // the best ones, most relevant first
};

// What one search returns. The defaults are what the text search panel shows first: a snippet
// costs a page's reading, so only the hits of its first screen get them (at the window's usual
// size, 1024 x 720, the panel's list shows 15 hit rows under about three publications); it
// asks for the others' as they come into view.
struct TFtQueryLimits
{
    int Groups = 50;        // publications returned
    int HitsPerGroup = 5;   // hits per publication
    int SnippetGroups = 10; // the first ones whose hits may get snippets
    int Snippets = 15;      // hits with snippets at most, in the order listed
    int SnippetWords = 12;
    // The list's height in view, when the panel knows it, with the height of a publication's
    // row and the least height of a hit's (one line): only hits whose rows begin within it can
    // be in view before the list is scrolled, and only they get snippets (at most Snippets).
    // A hit row is taken at its least height, so no hit in view is left out. 0: not known.
    int ScreenHeight = 0;
    int GroupRowHeight = 0;
    int HitRowHeight = 0;
};

// The answer to a search: the best publications, and how many have a hit in all.
struct TFtAnswer
{
    QList<TFtGroup> Groups;
    int Publications = 0;
};

// Only the indexer writes: it creates the file and its tables. A search or a reader's page load
// only reads, and opening for that takes no lock a writer holds: the indexer writes a book in
// one transaction, long for a large one, and a search must not wait for it.
enum class TFtAccess
{
    Write,
    Read,
};

class TFtIndex
{
public:
    static QString FileIn(const QString& ADataAppPath); // ADataAppPath with trailing separator

    // Opens the file keyed with AKey; throws TSqlError. To write, creates it and its tables
    // when missing; to read, throws unless a writer has set it up in this format.
    TFtIndex(const QString& APath, const QString& AKey, TFtAccess AAccess = TFtAccess::Write);
    TSqlDb& Db() { return FDb; }

    QHash<int, TFtBookState> Books();
    // Rows of a publication's text are numbered from the publication's id up: a search counts
    // hits per publication without a look-up per row.
    static constexpr int MaxParts = 1 << 20;
    static qint64 DocId(int ABookId, int AOrdinal) { return (qint64(ABookId) << 20) | AOrdinal; }
    static int BookOfDocId(qint64 ADocId) { return int(ADocId >> 20); }
    void RemoveBook(int ABookId);

    // A page or file ready to be written: its text in UTF-8, compressed as stored, and its
    // edits. Made on any thread, so that the thread that writes (and holds the write lock) only
    // writes.
    struct TPacked
    {
        QByteArray Body;
        QByteArray Zipped;
        QByteArray Edits;
        qsizetype Chars = 0;
    };
    // AZip false leaves Zipped empty, for Zip to fill on another thread.
    static TPacked Pack(const TFtPartText& AText, bool AZip = true);
    static void Zip(TPacked& APacked);

    // Writes one publication: its old rows are gone and the new ones visible once Commit has
    // run; destroyed before, nothing of it is kept.
    class TWriter
    {
    public:
        TWriter(TFtIndex& AIndex, int ABookId, int AVersion, TFtKind AKind);
        void Add(int APart, const QString& AFile, const TFtPartText& AText);
        void Add(int APart, const QString& AFile, const TPacked& APacked);
        void Commit();

    private:
        TFtIndex& FIndex;
        TSqlTransaction FTrans;
        TSqlStmt FText;
        TSqlStmt FPart;
        int FBookId;
        int FVersion;
        TFtKind FKind;
        int FParts = 0;
        qint64 FChars = 0;
    };

    // AText as typed: words (a trailing * matches any ending), phrases in double quotes. Every
    // word and phrase must occur in the page or file. Empty for a text with no word in it.
    // APublications gets the count of publications with a hit, beyond ALimits.Groups too.
    QList<TFtGroup> Search(const QString& AText, const TFtQueryLimits& ALimits = {},
                           int* APublications = nullptr);
    TFtAnswer Answer(const QString& AText, const TFtQueryLimits& ALimits = {});
    // The snippets of hits that a search of AText listed without them, by their rows: each
    // with its DocId, Part, File, Snippet, Marks, Phrase and (PDF) Position and Length. Rows no
    // longer in the index are left out.
    QList<TFtHit> Snippets(const QString& AText, const QList<qint64>& ADocIds,
                           int ASnippetWords = TFtQueryLimits().SnippetWords);
    static QString MatchExpression(const QString& AText);

    // The stored pages of an indexed PDF publication, as the engine gave them, by page number;
    // empty when the publication is not indexed at AVersion.
    QHash<int, QString> PdfPages(int ABookId, int AVersion);

    // Merges the index's segments into one: smaller and quicker to search. Rewrites the whole
    // index.
    void Optimize();
    // Merges segments of the same level until each level has at most one: nearly as small and
    // quick as Optimize, but what was merged before is rewritten only when a level fills up, so
    // the work after a book is added stays small however large the index is. Runs in small
    // steps, each its own transaction; AStop is polled between them. False when stopped.
    bool Merge(const std::function<bool()>& AStop);

    // "ok", or what the checks found.
    QString Check();

    TFtIndex(const TFtIndex&) = delete;
    TFtIndex& operator=(const TFtIndex&) = delete;
    ~TFtIndex();

private:
    // Fills the snippets of AHits (their DocId set) for the match expression AMatch; AKinds
    // has the kinds of the publications known so far and gets the others.
    void MakeSnippets(const QString& AMatch, const QList<TFtHit*>& AHits, int AWords,
                      QHash<int, TFtKind>& AKinds);
    TFtKind KindOf(int ABookId);
    // A statement of the search, prepared once per connection, reset for its next use.
    TSqlStmt& Kept(int AWhich);
    // A hit's page or file, read by its row ADocId; AEdits, when given, gets the row's
    // edits. False when the row is gone.
    bool ReadPart(qint64 ADocId, TFtHit& AHit, QList<TFtEdit>* AEdits = nullptr);

    // Before the connection: its functions use it until it is closed.
    std::shared_ptr<struct TFtZipped> FZipped;
    TSqlDb FDb;
    TSqlStmt FKept[4];
};
