#include "FindForm.h"

#include "PDFReaderForm.h"
#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/CalloutPanel.h"
#include "fulltext/FtIndexer.h"
#include "fulltext/FtStoredText.h"
#include "pdf/PdfDocumentText.h"
#include "pdf/PdfTextPrefetch.h"
#include "pdf/PdfTextSearch.h"
#include "store/DmMain.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Longest stretch the search keeps the UI thread between two pauses while a page has many hits.
constexpr qint64 YieldEveryMs = 10;
constexpr int FoundIndexRole = Qt::UserRole;
} // namespace

TfrmFind::TfrmFind(QWidget* AParent) : TPopoverForm(AParent)
{
    setObjectName(QStringLiteral("frmFind"));
    resize(233, 322);
    QVBoxLayout* lay = AddCalloutPanel(CalloutPanel1);
    edtText = new QLineEdit(CalloutPanel1);
    edtText->setObjectName(QStringLiteral("edtText"));
    QImage searchIcon =
        dmMain ? dmMain->ToolIcon(QStringLiteral("search"), QSize(18, 18), devicePixelRatioF())
               : QImage();
    // The picture is white; on the field it takes the field's text colour.
    if (!searchIcon.isNull())
        PlatformExt->TintBitmap(searchIcon, edtText->palette().color(QPalette::Text).rgba());
    EditButton1 = edtText->addAction(searchIcon.isNull()
                                         ? style()->standardIcon(QStyle::SP_FileDialogContentsView)
                                         : QIcon(QPixmap::fromImage(searchIcon)),
                                     QLineEdit::TrailingPosition);
    EditButton1->setObjectName(QStringLiteral("EditButton1"));
    EditButton2 = edtText->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                     QLineEdit::TrailingPosition);
    EditButton2->setObjectName(QStringLiteral("EditButton2"));
    lay->addWidget(edtText);
    tvFound = new QTreeWidget(CalloutPanel1);
    tvFound->setObjectName(QStringLiteral("tvFound"));
    tvFound->setHeaderHidden(true);
    tvFound->setColumnCount(1);
    tvFound->setUniformRowHeights(true);
    // Named for screen readers.
    TKvTranslator::Register(edtText, QStringLiteral("Vyhledat"), "accessibleName");
    TKvTranslator::Register(tvFound, QStringLiteral("Nalezené výsledky"), "accessibleName");
    lay->addWidget(tvFound, 1);
    setFocusProxy(edtText);

    connect(EditButton1, &QAction::triggered, this, [this] { SearchEditButton1Click(); });
    connect(EditButton2, &QAction::triggered, this, [this] { ClearEditButton1Click(); });
    connect(edtText, &QLineEdit::textEdited, this, [this] { edtTextTyping(); });
    connect(tvFound, &QTreeWidget::currentItemChanged, this, [this] { tvFoundChange(); });
}

TfrmFind::~TfrmFind()
{
    FStop = true;
}

void TfrmFind::SetPdf(TPdfDocumentText* APdf, int APageCount, const QString& AFileName)
{
    FStop = true;
    // Its output goes into the text of the document it was made for.
    delete FPrefetch;
    FPrefetch = nullptr;
    FPdf = APdf;
    FPageCount = APdf ? APageCount : 0;
    ++FDocumentId;
    if (FPdf && !AFileName.isEmpty())
        FPrefetch = new TPdfTextPrefetch(FPdf, AFileName, FPageCount, this);
}

void TfrmFind::SetStoredText(int ABookId, int AVersion)
{
    if (!FPdf || ABookId <= 0)
        return;
    const quint64 document = FDocumentId;
    TFtStoredText::LoadPdfPages(
        ABookId, AVersion, this, [this, document](const QHash<int, QString>& APages) {
            // The page texts are exactly the engine's: a search finds what it would have found.
            if (document != FDocumentId || !FPdf)
                return;
            for (auto it = APages.constBegin(); it != APages.constEnd(); ++it)
                if (it.key() >= 1 && it.key() <= FPageCount)
                    FPdf->PutPageText(it.key(), it.value());
        });
}

void TfrmFind::ClearFound()
{
    tvFound->clear();
    FFoundList.clear();
}

void TfrmFind::FindText(const QString& AText)
{
    if (!FPdf || FPageCount <= 0 || AText.isEmpty())
        return;
    FStop = false;
    const quint64 id = ++FSearchId;
    // Indexing in the background waits while a reader searches.
    TFtIndexer::TPause indexing;
    ClearFound();
    if (FPrefetch)
        FPrefetch->Start(1);

    // The pauses run any UI event: a stop, a new search, typing, or the reader closing (which
    // destroys this popover and the document). After each pause nothing of this object is
    // touched unless it still exists and this search is still the one that runs.
    QPointer<TfrmFind> self(this);
    QElapsedTimer clock;
    clock.start();
    qint64 lastYield = -YieldEveryMs;
    auto pause = [&]() -> bool {
        if (clock.elapsed() - lastYield >= YieldEveryMs) {
            QCoreApplication::processEvents();
            lastYield = clock.elapsed();
        }
        return self && FSearchId == id && !FStop;
    };

    const QString pageWord = TranslateText(QStringLiteral("Stránka "));
    for (int page = 1; page <= FPageCount; ++page) {
        const QList<TPdfTextHit> hits = TPdfTextSearch::Find(FPdf->PageText(page), AText);
        QTreeWidgetItem* pageNode = nullptr;
        if (!hits.isEmpty()) {
            FFoundList.push_back(std::make_unique<TFound>(page, -1, -1));
            pageNode = new QTreeWidgetItem(tvFound, {pageWord + QString::number(page)});
            pageNode->setData(0, FoundIndexRole, int(FFoundList.size() - 1));
        }
        for (const TPdfTextHit& hit : hits) {
            FFoundList.push_back(std::make_unique<TFound>(page, hit.Position, hit.Length));
            auto* node = new QTreeWidgetItem(
                pageNode,
                {QString::number(page) + QLatin1Char(' ') + QString::number(hit.Position) +
                 QStringLiteral(" ... ") + hit.Context + QStringLiteral(" ...")});
            node->setData(0, FoundIndexRole, int(FFoundList.size() - 1));
            if (!pageNode->isExpanded())
                pageNode->setExpanded(true);
            if (!pause())
                return Abandoned(self, id);
        }
        if (!pause())
            return Abandoned(self, id);
        if (FPrefetch)
            FPrefetch->Progress(page);
    }
    FStop = true;
    if (FPrefetch)
        FPrefetch->Stop();
    emit SearchFinished();
}

void TfrmFind::Abandoned(const QPointer<TfrmFind>& ASelf, quint64 AId)
{
    // Stopped: the pages it reads are not wanted now. A newer search has its own.
    if (ASelf && ASelf->FSearchId == AId && ASelf->FPrefetch)
        ASelf->FPrefetch->Stop();
}

void TfrmFind::SearchEditButton1Click()
{
    FindText(edtText->text());
}

void TfrmFind::ClearEditButton1Click()
{
    if (FStop) {
        edtText->clear();
        ClearFound();
    } else {
        FStop = true;
    }
}

void TfrmFind::edtTextTyping()
{
    // A running search must not add under the nodes that this clearing removes.
    FStop = true;
    ClearFound();
}

void TfrmFind::tvFoundChange()
{
    QTreeWidgetItem* node = tvFound->currentItem();
    if (!node)
        return;
    const int index = node->data(0, FoundIndexRole).toInt();
    if (index < 0 || index >= int(FFoundList.size()))
        return;
    const TFound& entry = *FFoundList[index];
    if (auto* reader = qobject_cast<TPDFReaderForm*>(parentWidget()))
        reader->SelectFoundText(entry.Page(), entry.Position(), entry.Length());
}

void TfrmFind::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        SearchEditButton1Click();
        return;
    }
    TPopoverForm::keyPressEvent(AEvent);
}
