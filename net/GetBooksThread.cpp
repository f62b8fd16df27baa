#include "net/GetBooksThread.h"

#include "net/BookFolder.h"
#include "net/CatalogueSync.h"
#include "net/LibraryHost.h"
#include "net/RESTRequest.h"
#include "net/ServiceApi.h"
#include "store/DmMain.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

TGetBooksThread::TGetBooksThread(QObject* AParent) : TJobThread(AParent) {}

QString TGetBooksThread::FailedMessage(const QString& AErrorDescription)
{
    const auto tr = [](const QString& AText) {
        return dmMain ? dmMain->TranslateText(AText) : AText;
    };
    QString text = tr(QStringLiteral("Chyba komunikace se serverem"));
    if (!AErrorDescription.isEmpty())
        text += QStringLiteral(" (") + AErrorDescription + QStringLiteral(")");
    text += QStringLiteral(". ") +
            tr(QStringLiteral("Budete automaticky odhlášen. Přihlašte se znovu."));
    return text;
}

void TGetBooksThread::Execute()
{
    if (!dmMain)
        return;
    RunOnUi([this]() {
        if (TLibraryHost* host = TLibraryHost::Current())
            FTokenAtStart = host->LastUserToken();
    });
    TRESTRequest reqPublications(TRESTRequest::TMethod::Get, QStringLiteral("publications"));
    TServiceApi::SetStandardRESTParams(reqPublications);
    const bool signedIn = !reqPublications.Header(QStringLiteral("Authorization")).isEmpty();
    if (!reqPublications.Execute())
        return;

    const QString langKey = dmMain->LanguageCode().toUpper();
    // The entries are written as they are read, a few hundred at a time: the answer is never
    // held a second time as entries, and the reading of the next ones happens outside the
    // write lock. The reader hands out none unless the whole answer reads and says "ok" with a
    // list.
    std::optional<TCatalogueSync::TWriter> writer;
    const auto writerOf = [&writer]() -> TCatalogueSync::TWriter& {
        if (!writer)
            writer.emplace(dmMain->ThreadDb(), dmMain->CoversPath(), dmMain->BooksPath());
        return *writer;
    };
    constexpr size_t kBatch = 256;
    std::vector<TCatalogueSync::TEntry> batch;
    batch.reserve(kBatch);
    const auto writeBatch = [&batch, &writerOf]() {
        for (const TCatalogueSync::TEntry& e : batch)
            writerOf().Add(e);
        writerOf().EndStep();
        batch.clear();
    };
    const TCatalogueSync::TParsed parsed =
        TCatalogueSync::Parse(reqPublications.Response.Content, langKey,
                              [&batch, &writeBatch](TCatalogueSync::TEntry&& AEntry) {
                                  batch.push_back(std::move(AEntry));
                                  if (batch.size() >= kBatch)
                                      writeBatch();
                              });
    if (!batch.empty())
        writeBatch();
    reqPublications.Response.Clear();
    if (!parsed.IsObject)
        return; // unreadable: like a failed request

    if (parsed.Status == QLatin1String("ok")) {
        // "ok" without a list says nothing about the catalogue: keep it as it is.
        if (!parsed.DataIsArray)
            return;
        const TCatalogueSync::TStored stored = writerOf().Finish(parsed.UnidentifiedSkipped);
        TSqlDb& db = dmMain->ThreadDb();
        FIDList = stored.IDList;

        if (!stored.Removals.isEmpty()) {
            // The service is told with the token of the account that was just signed out when
            // there is one: that account's device record is the one to remove.
            QString lastToken;
            RunOnUi([&lastToken]() {
                if (TLibraryHost* host = TLibraryHost::Current())
                    lastToken = host->LastUserToken();
            });
            for (const TCatalogueSync::TRemoval& removal : stored.Removals) {
                if (!TCatalogueSync::StillRemovable(db, removal))
                    continue;
                if (!removal.Approved) {
                    const QString cover =
                        TCatalogueSync::CoverFile(dmMain->CoversPath(), removal.Id);
                    if (QFileInfo::exists(cover))
                        QFile::remove(cover);
                }
                TRESTRequest reqRemove(TRESTRequest::TMethod::Get,
                                       QStringLiteral("user/remove-publication/") +
                                           QString::number(removal.Id));
                TServiceApi::SetStandardRESTParams(reqRemove,
                                                   lastToken.isEmpty() ? QString() : lastToken);
                if (!reqRemove.Execute())
                    return; // rows handled so far stay handled
                // Links inside the folder go themselves; what they point to stays.
                TBookFolder::Remove(dmMain->BooksPath(), removal.Id);
                TCatalogueSync::RemoveRow(db, removal);
            }
        }
    } else if (parsed.Status == QLatin1String("failed")) {
        FErrorDescription = parsed.ErrorDescription;
        const QString message = FailedMessage(FErrorDescription);
        // Signed out already, the sign-out would only start the same refresh again: the
        // message alone is shown.
        RunOnUi([&message, signedIn]() {
            if (TLibraryHost* host = TLibraryHost::Current()) {
                if (signedIn)
                    host->ShowErrorAndLogout(message);
                else
                    host->ShowServerError(message);
            }
        });
    }

    RunOnUi([this]() {
        if (TLibraryHost* host = TLibraryHost::Current()) {
            // Only the token this job started with is used up. One handed over while it ran (a
            // sign-out, or the forced one of a "failed" answer) belongs to the refresh that the
            // hand-over started, whose clean-up has yet to send it.
            if (host->LastUserToken() == FTokenAtStart)
                host->SetLastUserToken(QString());
            host->RefreshScrollBox();
        }
    });
}
