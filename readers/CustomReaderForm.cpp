/*
 * Base of the reader windows. ShowBook names the window after the publication, restores its
 * geometry, loads the record and reads the stored page; FinishReader writes geometry and page
 * back. FinishReader runs from an accepted closeEvent or from the destructor, and a flag lets it
 * work once.
 */
#include "readers/CustomReaderForm.h"

#include "app/shell/FormState.h"
#include "readers/ReaderHost.h"
#include "store/DmMain.h"

#include <QCloseEvent>
#include <QDir>

TCustomReaderForm::TCustomReaderForm(QWidget* AOwner) : QWidget(AOwner, Qt::Window)
{
    // With Qt::Window the form is top-level even with an owner. WA_DeleteOnClose deletes it after
    // the close, so the destructor follows.
    setAttribute(Qt::WA_DeleteOnClose);
}

TCustomReaderForm::~TCustomReaderForm()
{
    // Here virtual calls reach only this class, so a page saved now comes from the base
    // GetPageNumber, which is 1.
    FinishReader();
}

int TCustomReaderForm::GetPageNumber() const
{
    // Readers without pages save 1, and SetPageNumber ignores its value.
    return 1;
}

void TCustomReaderForm::SetPageNumber(int AValue)
{
    Q_UNUSED(AValue);
}

QString TCustomReaderForm::SectionName(int ABookID)
{
    return QStringLiteral("readerForm") + QString::number(ABookID);
}

QString TCustomReaderForm::BookFileName(const QString& ABooksPath, int ABookID, const QString& AExt)
{
    QString root = ABooksPath;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    const QString id = QString::number(ABookID);
    // Example: "/data/books", 42 and ".pdf" give "/data/books/42/42.pdf"; the slash is added only
    // when missing.
    return root + id + QLatin1Char('/') + id + AExt;
}

void TCustomReaderForm::ShowBook(int ABookID)
{
    Q_ASSERT(!FShownBook);
    FShownBook = true;
    // The name is set first because the page below is read from the section named by objectName().
    setObjectName(SectionName(ABookID));
    TFormState::ReadForm(this);
    FBookID = ABookID;
    FBookMetaData.LoadBookMetaData(ABookID);
    // FBookExt must be set already, or the file name lacks its extension.
    FBookFN = BookFileName(dmMain ? dmMain->BooksPath() : QString(), ABookID, FBookExt);
    setWindowTitle(FBookMetaData.Name());
    FPageNumAfterOpen = dmMain ? dmMain->ReadIniInt(objectName(), QStringLiteral("Page"), 1) : 1;
}

void TCustomReaderForm::ShowTarget(const TReaderTarget& ATarget)
{
    FTarget = ATarget;
}

void TCustomReaderForm::NoteTargetShown(const QString& AText, int AMatches)
{
    FTargetText = AText;
    FTargetMatches = AMatches;
    emit TargetShown();
}

void TCustomReaderForm::FinishReader()
{
    if (FFinished)
        return;
    // Set first, so a close followed by destruction saves only once.
    FFinished = true;
    if (TReaderHost* host = TReaderHost::Current())
        host->RemoveReader(this);
    // A window that never showed a publication has no section to write.
    if (!FShownBook || dmMain == nullptr)
        return;
    TFormState::SaveForm(this);
    dmMain->WriteIniInt(objectName(), QStringLiteral("Page"), GetPageNumber());
}

void TCustomReaderForm::closeEvent(QCloseEvent* AEvent)
{
    QWidget::closeEvent(AEvent);
    // A rejected close keeps the window open, so nothing is saved yet.
    if (AEvent->isAccepted())
        FinishReader();
}
