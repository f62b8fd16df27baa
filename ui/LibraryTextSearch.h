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

#include <functional>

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

    static constexpr int PauseMs = 250;

    explicit TLibraryTextSearch(QObject* AParent = nullptr);

    TTextHitsModel* Model() const { return FModel; }
    // The program's index by default.
    void SetStarter(TStarter AStarter) { FStarter = std::move(AStarter); }
    // Follows AIndexer's progress, and searches again when it has indexed a publication.
    void SetIndexer(TFtIndexer* AIndexer);

    // The text as typed; searched PauseMs after the last change.
    void SetText(const QString& AText);
    QString Text() const { return FText; }
    // Searches the current text now.
    void SearchNow();

    TState State() const { return FState; }
    QString StateText() const { return StateText(FState, FModel->GroupCount()); }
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
    void Answer(quint64 ARequest, const QList<TFtGroup>& AGroups, const QString& ATerms);
    void SetLeft(int ALeft);

    TTextHitsModel* FModel;
    TStarter FStarter;
    QPointer<TFtIndexer> FIndexer;
    QTimer FPause;
    QString FText;
    quint64 FRequest = 0;
    quint64 FAnswered = 0;
    TState FState = TState::Empty;
    int FLeft = 0;
};
