/*
 * Builds the JSON reports that a test probe reads about the main window. Register wires two things
 * to the window. One is a handler on the tile list's change signal that records each publication's
 * progress values in a shared history. The other is the "library" report callback, which joins
 * Library's snapshot with that history. Library reads the grid model, the bar buttons, the tiles
 * in view and the visible reader windows, then adds the text-search state that TextSearch collects
 * from the search object and the panel's hit tree.
 */
#include "ui/MainFormReport.h"

#include "app/shell/TestProbe.h"
#include "readers/CustomReaderForm.h"
#include "store/BookMetaData.h"
#include "ui/CoverCache.h"
#include "ui/CoverForm.h"
#include "ui/LibraryGrid.h"
#include "ui/LibraryModel.h"
#include "ui/LibraryTextSearch.h"
#include "ui/MainForm.h"
#include "ui/TextSearchPanel.h"
#include "ui/TileList.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTreeView>

#include <memory>

void TMainFormReport::Register(TTestProbe& AProbe, TfrmMain* AForm)
{
    // Held through QPointer so that both lambdas see null once the window is destroyed, instead of
    // a dangling pointer.
    QPointer<TfrmMain> form(AForm);
    // Progress values as the tiles showed them, which pass too quickly to be polled.
    auto history = std::make_shared<QHash<int, QJsonArray>>();
    // AForm is the context, so the connection is dropped when the window goes.
    QObject::connect(&AForm->ButtonList(), &TTileList::TileChanged, AForm,
                     [form, history](int ABookId) {
                         TfrmCover* tile = form ? form->FindCover(ABookId) : nullptr;
                         if (!tile || !tile->IsProgressVisible())
                             return;
                         QJsonArray& values = (*history)[ABookId];
                         const int value = tile->ProgressValue();
                         // Only changes are kept, at most 1000 per publication: tile values 10,
                         // 10, 25 are stored as [10, 25].
                         if (values.size() < 1000 && (values.isEmpty() || values.last() != value))
                             values.append(value);
                     });
    AProbe.AddReport(QStringLiteral("library"),
                     [form, history](const QJsonObject& ARequest) -> QJsonValue {
                         // Once the window is gone, the report is a null JSON value.
                         if (!form)
                             return QJsonValue();
                         // "limit" falls back to 500 when the request lacks it or it is not a
                         // number.
                         QJsonObject o = Library(form, ARequest.value("limit").toInt(500));
                         QJsonObject progress;
                         for (auto it = history->cbegin(); it != history->cend(); ++it)
                             progress.insert(QString::number(it.key()), it.value());
                         o["progressHistory"] = progress;
                         return o;
                     });
}

QJsonObject TMainFormReport::TextSearch(TfrmMain* AForm)
{
    // The search object and its model are used without a check, so both must exist whenever the
    // report is asked for.
    const TLibraryTextSearch* search = AForm->TextSearch();
    const TTextHitsModel* model = search->Model();
    QJsonObject o{{"shown", AForm->IsTextSearchShown()},
                  {"togglePressed", AForm->kvbTextSearch->IsPressed()},
                  {"text", search->Text()},
                  {"state", int(search->State())},
                  {"stateText", AForm->pnlTextSearch->lblTextSearchState->text()},
                  {"progressText", AForm->pnlTextSearch->lblTextSearchProgress->text()},
                  {"left", search->Left()},
                  {"answered", QString::number(search->Answered())}};
    QJsonArray groups;
    // The model is two levels deep: each top row is a publication and its children are that
    // publication's hits.
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        QJsonArray hits;
        for (int h = 0; h < model->rowCount(group); ++h) {
            const QModelIndex hit = model->index(h, 0, group);
            hits.append(QJsonObject{{"text", hit.data().toString()},
                                    {"place", hit.data(TTextHitsModel::PlaceRole).toString()},
                                    {"html", hit.data(TTextHitsModel::HtmlRole).toString()}});
        }
        groups.append(
            QJsonObject{{"bookId", group.data(TTextHitsModel::BookIdRole).toInt()},
                        {"text", group.data(Qt::AccessibleTextRole).toString()},
                        {"coverShown", !group.data(Qt::DecorationRole).value<QImage>().isNull()},
                        {"hits", hits}});
    }
    o["groups"] = groups;
    const QModelIndex current = AForm->pnlTextSearch->tvTextSearch->currentIndex();
    // 0 when nothing is selected in the tree.
    o["currentBookId"] = current.isValid() ? current.data(TTextHitsModel::BookIdRole).toInt() : 0;
    o["currentIsHit"] = current.isValid() && current.data(TTextHitsModel::IsHitRole).toBool();
    // An invalid index gives an empty string here.
    o["currentText"] = current.data().toString();
    return o;
}

QJsonObject TMainFormReport::Library(TfrmMain* AForm, int ALimit)
{
    QJsonObject o;
    TLibraryModel* model = AForm->LibraryModel();
    o["countText"] = AForm->lblBookCount->text();
    // Without a model the counts are 0, and the loops below list nothing.
    o["matched"] = model ? model->MatchedCount() : 0;
    o["rows"] = model ? model->rowCount() : 0;
    // The start's first screen only: "matched" and the count come with the rest of the rows.
    o["partial"] = AForm->IsGridPartial();
    o["filter"] = AForm->Filter();
    o["search"] = AForm->Search();
    o["searchText"] = AForm->edtSearch->text();
    o["categoryId"] = AForm->CategoryId();
    o["categoryText"] = AForm->kvbCategory->DisplayText();
    o["categoryVisible"] = AForm->kvbCategory->isVisible();
    o["loginVisible"] = AForm->kvbLogin->isVisible();
    o["loginPressed"] = AForm->kvbLogin->IsPressed();
    o["aboutVisible"] = AForm->kvbAbout->isVisible();
    o["libraryPressed"] = AForm->kvbLibrary->IsPressed();
    o["myBooksPressed"] = AForm->kvbMyBooks->IsPressed();

    o["currentRow"] = AForm->VertScrollBox1->CurrentRow();
    QJsonArray ids;
    // Stops at whichever comes first, the model's rows or ALimit: 800 rows with a limit of 500
    // list 500 ids.
    for (int row = 0; model && row < model->rowCount() && row < ALimit; ++row)
        ids.append(model->Entry(row).BookId);
    o["ids"] = ids;

    // The tiles of the rows in view, as the grid paints them.
    QJsonArray shown;
    int first = 0, last = -1;
    // The range starts empty (0 to -1), so no rows are listed unless VisibleRows fills it in.
    AForm->VertScrollBox1->VisibleRows(first, last);
    for (int row = first; model && row <= last && row < model->rowCount(); ++row) {
        const int id = model->Entry(row).BookId;
        QJsonObject t{{"row", row}, {"id", id}};
        // The tile's fields appear only when a tile exists for the id; otherwise the entry holds
        // only row, id, coverShown and cell.
        if (TfrmCover* tile = AForm->FindCover(id)) {
            t["name"] = tile->BookMetaData().Name();
            t["format"] = tile->BookMetaData().Format();
            t["dversion"] = tile->BookMetaData().DVersion();
            t["ribbon"] = tile->Ribbon();
            t["ribbon2"] = tile->IsRibbon2Visible();
            t["loading"] = tile->IsLoading();
            t["progressVisible"] = tile->IsProgressVisible();
            t["progress"] = tile->ProgressValue();
            t["downloading"] = tile->IsDownloadidng();
            t["coverLoading"] = tile->IsCoverLoading();
        }
        bool ready = false;
        const QImage cover = AForm->VertScrollBox1->CoverCache()->Cover(id, &ready);
        // True only when the cache reports the cover ready and the image is not null.
        t["coverShown"] = ready && !cover.isNull();
        const QRect cell = AForm->VertScrollBox1->CellRect(row);
        t["cell"] = QJsonObject{
            {"x", cell.x()}, {"y", cell.y()}, {"w", cell.width()}, {"h", cell.height()}};
        shown.append(t);
    }
    o["shown"] = shown;

    QJsonArray readers;
    // Reader windows are found by their "BookID" property among all visible top-level widgets.
    // "registered" tells whether the window's own registry maps that id to this same widget.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QVariant id = w->property("BookID");
        if (!id.isValid() || !w->isVisible())
            continue;
        QJsonObject r{{"bookId", id.toInt()},
                      {"path", w->objectName()},
                      {"class", QString::fromLatin1(w->metaObject()->className())},
                      {"registered", AForm->FindReader(id.toInt()) == w}};
        // Page and target details are added only for TCustomReaderForm windows.
        if (const auto* reader = qobject_cast<const TCustomReaderForm*>(w)) {
            r["page"] = reader->PageNumber();
            r["targetText"] = reader->TargetText();
            r["targetMatches"] = reader->TargetMatches();
        }
        readers.append(r);
    }
    o["readers"] = readers;
    o["textSearch"] = TextSearch(AForm);
    return o;
}
