#include "ui/LibraryTextSearch.h"

#include "app/core/KvLang.h"
#include "fulltext/FtIndexer.h"

TLibraryTextSearch::TLibraryTextSearch(QObject* AParent)
    : QObject(AParent), FModel(new TTextHitsModel(this))
{
    FStarter = [](const QString& AText, const TFtQueryLimits& ALimits, quint64 ARequest,
                  QObject* AContext, TFtSearchJob::TDone ADone) {
        return TFtSearchJob::Start(AText, ALimits, ARequest, AContext, std::move(ADone));
    };
    FPause.setSingleShot(true);
    FPause.setInterval(PauseMs);
    connect(&FPause, &QTimer::timeout, this, &TLibraryTextSearch::SearchNow);
}

void TLibraryTextSearch::SetIndexer(TFtIndexer* AIndexer)
{
    if (FIndexer)
        disconnect(FIndexer, nullptr, this, nullptr);
    FIndexer = AIndexer;
    SetLeft(AIndexer ? AIndexer->Left() : 0);
    if (!AIndexer)
        return;
    connect(AIndexer, &TFtIndexer::ProgressChanged, this, &TLibraryTextSearch::SetLeft);
    connect(AIndexer, &TFtIndexer::Idle, this, [this] { SetLeft(0); });
    // A publication that joined or left the index changes the answer.
    const auto again = [this] {
        if (!FText.isEmpty() && !FPause.isActive())
            FPause.start();
    };
    connect(AIndexer, &TFtIndexer::BookIndexed, this, again);
    connect(AIndexer, &TFtIndexer::BookRemoved, this, again);
}

void TLibraryTextSearch::SetText(const QString& AText)
{
    const QString text = AText.trimmed();
    if (text == FText)
        return;
    FText = text;
    if (FText.isEmpty()) {
        FPause.stop();
        ++FRequest; // an answer on its way no longer counts
        FModel->Clear();
        SetState(TState::Empty);
        return;
    }
    FPause.start();
}

void TLibraryTextSearch::SearchNow()
{
    FPause.stop();
    if (FText.isEmpty())
        return;
    const quint64 request = ++FRequest;
    TFtQueryLimits limits;
    limits.SnippetGroups = 20;
    const QString terms = FText;
    QPointer<TLibraryTextSearch> self(this);
    const bool started =
        FStarter && FStarter(FText, limits, request, this,
                             [self, terms](quint64 ARequest, const QList<TFtGroup>& AGroups) {
                                 if (self)
                                     self->Answer(ARequest, AGroups, terms);
                             });
    if (!started) {
        FModel->Clear();
        SetState(TState::NoIndex);
        return;
    }
    SetState(TState::Searching);
}

void TLibraryTextSearch::Answer(quint64 ARequest, const QList<TFtGroup>& AGroups,
                                const QString& ATerms)
{
    if (ARequest != FRequest)
        return; // typed on meanwhile
    FAnswered = ARequest;
    FModel->SetGroups(AGroups, ATerms);
    SetState(AGroups.isEmpty() ? TState::NoHits : TState::Results);
}

void TLibraryTextSearch::SetState(TState AState)
{
    FState = AState;
    emit StateChanged();
}

void TLibraryTextSearch::SetLeft(int ALeft)
{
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
    return QString();
}

QString TLibraryTextSearch::ProgressText(int ALeft)
{
    if (ALeft <= 0)
        return QString();
    return TranslateText(QStringLiteral("Publikací zbývá připravit k hledání: %d"))
        .replace(QStringLiteral("%d"), QString::number(ALeft));
}
