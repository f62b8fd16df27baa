// The search of the downloaded publications' text that sits beside the catalogue search: what
// the user types is searched once typing has paused, off the UI thread, and only the answer to
// the latest request fills the list; the indexer's progress is told in words. No widget of its
// own: the main window's text search panel shows its model and texts.
#pragma once

#include "fulltext/FtSearchJob.h"
#include "ui/TextHitsModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class TFtIndexer;

class TLibraryTextSearch : public QObject
{
    Q_OBJECT

public:
    enum class TState
    {
        Empty,     // nothing typed
        NoIndex,   // no index to search yet
        Searching, // a request is on its way (the last answer stays listed meanwhile)
        NoHits,
        Results,
    };
    // Starts a search of AText; false when there is nothing to search.
    using TStarter =
        std::function<bool(const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                           QObject* AContext, TFtSearchJob::TDone ADone)>;
    // Starts making the snippets of the hits in rows ADocIds of the answer to AText.
    using TSnippetStarter =
        std::function<bool(const QString& AText, const QList<qint64>& ADocIds, quint64 ARequest,
                           QObject* AContext, TFtSearchJob::TSnippetsDone ADone)>;

    static constexpr int PauseMs = 250;

    explicit TLibraryTextSearch(QObject* AParent = nullptr);

    TTextHitsModel* Model() const { return FModel; }
    // The program's index by default.
    void SetStarter(TStarter AStarter) { FStarter = std::move(AStarter); }
    void SetSnippetStarter(TSnippetStarter AStarter) { FSnippetStarter = std::move(AStarter); }
    // Follows AIndexer's progress, and searches again when it has indexed a publication.
    void SetIndexer(TFtIndexer* AIndexer);

    // The text as typed; searched PauseMs after the last change.
    void SetText(const QString& AText);
    QString Text() const { return FText; }
    // Searches the current text now.
    void SearchNow();
    // The list's height in view, a publication row's height and a hit row's least height:
    // the first answer makes the snippets of the hits that can be in view (TFtQueryLimits),
    // however many that is. A height of 0: the defaults.
    void SetScreen(int AHeight, int AGroupRowHeight, int AHitRowHeight);
    const TFtQueryLimits& Limits() const { return FLimits; }
    // The rows AShown of the model have come into view: the hits among them still without a
    // snippet get theirs, off the UI thread, for the answer listed now only.
    void WantSnippets(const QList<QModelIndex>& AShown);

    TState State() const { return FState; }
    QString StateText() const { return StateText(FState, FPublications); }
    // Publications with a hit in the answer listed, beyond those listed too.
    int Publications() const { return FPublications; }
    // Publications left to index, in words; empty when none are.
    QString ProgressText() const { return ProgressText(FLeft); }
    int Left() const { return FLeft; }
    quint64 Answered() const { return FAnswered; }

    static QString StateText(TState AState, int AGroups);
    static QString ProgressText(int ALeft);

signals:
    void StateChanged();
    void ProgressChanged();

private:
    void SetState(TState AState);
    void Answer(quint64 ARequest, const TFtAnswer& AAnswer, const QString& ATerms);
    quint64 NextRequest();
    void SetLeft(int ALeft);

    TTextHitsModel* FModel;
    TFtQueryLimits FLimits;
    TStarter FStarter;
    TSnippetStarter FSnippetStarter;
    // The latest request, read by the search thread: what it has been overtaken by is skipped.
    std::shared_ptr<std::atomic<quint64>> FLatest = std::make_shared<std::atomic<quint64>>(0);
    QPointer<TFtIndexer> FIndexer;
    QTimer FPause;
    QString FText;
    quint64 FRequest = 0;
    quint64 FAnswered = 0;
    QString FAnsweredTerms;
    int FPublications = 0;
    TState FState = TState::Empty;
    int FLeft = 0;
};
