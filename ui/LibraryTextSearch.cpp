/*
 * Runs the full-text search of downloaded publications for the main window. SetText saves the
 * trimmed text and restarts the single-shot FPause timer, whose timeout calls SearchNow. SearchNow
 * takes a new request number, mirrored into the atomic FLatest that the worker reads, and starts
 * the job through FStarter. Answer lists only the answer whose number still equals FRequest, and
 * WantSnippets asks for snippets only for that listed answer. SetIndexer feeds the indexer's
 * remaining count into FLeft and restarts the pause when a publication joins or leaves the index.
 */
#include "ui/LibraryTextSearch.h"

#include "app/core/KvLang.h"
#include "fulltext/FtIndexer.h"

TLibraryTextSearch::TLibraryTextSearch(QObject* AParent)
    : QObject(AParent), FModel(new TTextHitsModel(this))
{
    // Both lambdas copy the shared_ptr, so the counter stays alive for a running job even after
    // this object is destroyed.
    FStarter = [latest = FLatest](const QString& AText, const TFtQueryLimits& ALimits,
                                  quint64 ARequest, QObject* AContext, TFtSearchJob::TDone ADone) {
        return TFtSearchJob::Start(AText, ALimits, ARequest, AContext, std::move(ADone), latest);
    };
    FSnippetStarter = [latest = FLatest](const QString& AText, const QList<qint64>& ADocIds,
                                         quint64 ARequest, QObject* AContext,
                                         TFtSearchJob::TSnippetsDone ADone) {
        return TFtSearchJob::StartSnippets(AText, ADocIds, ARequest, AContext, std::move(ADone),
                                           latest);
    };
    // start() on a running QTimer restarts it, so typing keeps pushing the search back until the
    // text has been still for PauseMs.
    FPause.setSingleShot(true);
    FPause.setInterval(PauseMs);
    connect(&FPause, &QTimer::timeout, this, &TLibraryTextSearch::SearchNow);
}

void TLibraryTextSearch::SetIndexer(TFtIndexer* AIndexer)
{
    // The old indexer's signals must stop reaching this object; FIndexer is a QPointer, so it
    // reads null if that indexer was destroyed.
    if (FIndexer)
        disconnect(FIndexer, nullptr, this, nullptr);
    FIndexer = AIndexer;
    // The progress is set right away, and drops to 0 when the indexer is cleared.
    SetLeft(AIndexer ? AIndexer->Left() : 0);
    if (!AIndexer)
        return;
    connect(AIndexer, &TFtIndexer::ProgressChanged, this, &TLibraryTextSearch::SetLeft);
    connect(AIndexer, &TFtIndexer::Idle, this, [this] { SetLeft(0); });
    // A publication that joined or left the index changes the answer.
    const auto again = [this] {
        // A pause already running is left alone, so a stream of indexed publications cannot
        // postpone the search forever.
        if (!FText.isEmpty() && !FPause.isActive())
            FPause.start();
    };
    connect(AIndexer, &TFtIndexer::BookIndexed, this, again);
    connect(AIndexer, &TFtIndexer::BookRemoved, this, again);
}

void TLibraryTextSearch::SetText(const QString& AText)
{
    const QString text = AText.trimmed();
    // Text that differs only in surrounding spaces, e.g. "war " after "war", starts no new search.
    if (text == FText)
        return;
    FText = text;
    if (FText.isEmpty()) {
        FPause.stop();
        // After the bump FRequest matches no pending request and FAnswered no longer equals
        // FRequest, so Answer and WantSnippets both drop late results.
        NextRequest(); // an answer on its way no longer counts
        FPublications = 0;
        FModel->Clear();
        SetState(TState::Empty);
        return;
    }
    FPause.start();
}

void TLibraryTextSearch::SearchNow()
{
    // Stopping the timer keeps a pending timeout from searching the same text a second time.
    FPause.stop();
    if (FText.isEmpty())
        return;
    const quint64 request = NextRequest();
    // Snippets for the first screen; the rest as they come into view.
    const QString terms = FText;
    QPointer<TLibraryTextSearch> self(this);
    // An unset starter counts as not started, the same as a starter that reports nothing to
    // search.
    const bool started =
        FStarter && FStarter(FText, FLimits, request, this,
                             [self, terms](quint64 ARequest, const TFtAnswer& AAnswer) {
                                 if (self)
                                     self->Answer(ARequest, AAnswer, terms);
                             });
    if (!started) {
        FPublications = 0;
        FModel->Clear();
        SetState(TState::NoIndex);
        return;
    }
    // The previous answer stays in the model while the new request runs.
    SetState(TState::Searching);
}

void TLibraryTextSearch::SetScreen(int AHeight, int AGroupRowHeight, int AHitRowHeight)
{
    // Defaults come first, so a zero or negative height leaves the default limits rather than a
    // mix.
    FLimits = TFtQueryLimits();
    if (AHeight <= 0 || AGroupRowHeight <= 0 || AHitRowHeight <= 0)
        return;
    FLimits.ScreenHeight = AHeight;
    FLimits.GroupRowHeight = AGroupRowHeight;
    FLimits.HitRowHeight = AHitRowHeight;
    // As many as a tall list can show: the height decides which.
    FLimits.SnippetGroups = AHeight / AGroupRowHeight + 1;
    FLimits.Snippets = AHeight / AHitRowHeight + 1;
}

quint64 TLibraryTextSearch::NextRequest()
{
    // The first request is 1, so FAnswered == 0 means nothing has been answered yet.
    FLatest->store(++FRequest);
    return FRequest;
}

void TLibraryTextSearch::Answer(quint64 ARequest, const TFtAnswer& AAnswer, const QString& ATerms)
{
    if (ARequest != FRequest)
        return; // typed on meanwhile
    FAnswered = ARequest;
    FAnsweredTerms = ATerms;
    // The reported count may be below the number of groups sent, e.g. 3 against 5 groups gives 5.
    FPublications = std::max(AAnswer.Publications, int(AAnswer.Groups.size()));
    FModel->SetGroups(AAnswer.Groups, ATerms);
    SetState(AAnswer.Groups.isEmpty() ? TState::NoHits : TState::Results);
}

void TLibraryTextSearch::WantSnippets(const QList<QModelIndex>& AShown)
{
    // Only for the answer listed, while no newer request is on its way.
    if (!FSnippetStarter || FAnswered == 0 || FAnswered != FRequest)
        return;
    // Gives the document ids of the shown rows that still lack snippets; with none there is
    // nothing to start.
    const QList<qint64> rows = FModel->TakeWithoutSnippets(AShown);
    if (rows.isEmpty())
        return;
    QPointer<TLibraryTextSearch> self(this);
    FSnippetStarter(FAnsweredTerms, rows, FAnswered, this,
                    [self](quint64 ARequest, const QList<TFtHit>& AHits) {
                        // Both checks are needed: a newer search may have started, or the text may
                        // have been cleared, while the snippets were being made.
                        if (self && ARequest == self->FRequest && ARequest == self->FAnswered)
                            self->FModel->SetSnippets(AHits);
                    });
}

void TLibraryTextSearch::SetState(TState AState)
{
    // The signal fires even when the state is unchanged, so a new Results answer still refreshes
    // its count text.
    FState = AState;
    emit StateChanged();
}

void TLibraryTextSearch::SetLeft(int ALeft)
{
    // Signals only on a real change, so repeated progress values do not redraw the label.
    if (ALeft == FLeft)
        return;
    FLeft = ALeft;
    emit ProgressChanged();
}

QString TLibraryTextSearch::StateText(TState AState, int AGroups)
{
    switch (AState) {
    case TState::Empty:
        return TranslateText(
            QStringLiteral("Napište slova, která hledáte v textu stažených publikací."));
    case TState::NoIndex:
        return TranslateText(QStringLiteral("Text stažených publikací zatím nelze prohledat."));
    case TState::Searching:
        return TranslateText(QStringLiteral("Hledá se…"));
    case TState::NoHits:
        return TranslateText(
            QStringLiteral("Hledaná slova nejsou v textu žádné stažené publikace."));
    case TState::Results:
        return TranslateText(QStringLiteral("Publikací s nálezem: %d"))
            .replace(QStringLiteral("%d"), QString::number(AGroups));
    }
    // Reached only if AState holds a value outside the enumeration.
    return QString();
}

QString TLibraryTextSearch::ProgressText(int ALeft)
{
    // Zero or a negative count gives empty text.
    if (ALeft <= 0)
        return QString();
    return TranslateText(QStringLiteral("Publikací zbývá připravit k hledání: %d"))
        .replace(QStringLiteral("%d"), QString::number(ALeft));
}
