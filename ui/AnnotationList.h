// A publication's highlights and notes as the readers' panel lists them: in reading order, the
// ones not found in the version shown last, optionally only those of one colour; and the whole
// publication's annotations written out as Markdown or plain text under its citation. No
// window: the panel shows it.
#pragma once

#include "store/Annotations.h"

#include <QAbstractListModel>
#include <QColor>

#include <functional>

class TAnnotationList : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int ColourCount = 4;
    // Where an annotation lies: its page (PDF) or its file (HTML).
    enum class TPlaces
    {
        Pages,
        Files
    };
    enum TRole
    {
        IdRole = Qt::UserRole + 1,
        PlaceRole,  // "Strana 5", the chapter, or "nenalezeno v této verzi"
        QuoteRole,  // the quoted text on one line
        NoteRole,   // the note, empty for a plain highlight
        ColourRole, // 0..3
        FoundRole
    };

    explicit TAnnotationList(TPlaces APlaces, QObject* AParent = nullptr);

    // A reader that names its files (chapter titles) gives their names; otherwise the file.
    void SetFileNames(std::function<QString(const QString& AFile)> ANames);
    // Replaces the rows; AAll in the order TAnnotations::Of gives, which is kept.
    void SetAnnotations(const QList<TAnnotation>& AAll);
    const QList<TAnnotation>& All() const { return FAll; }
    // Only the annotations of AColour (0..3), or all of them for -1.
    void SetColourFilter(int AColour);
    int ColourFilter() const { return FColour; }
    const TAnnotation& At(int ARow) const { return FAll.at(FShown.at(ARow)); }
    // The row showing AId, or -1.
    int RowOf(qint64 AId) const;

    QString PlaceText(const TAnnotation& AAnnotation) const;
    // Every annotation of the publication, whatever the filter, under ACitation.
    QString Markdown(const QString& ACitation) const;
    QString PlainText(const QString& ACitation) const;

    // The colours, as shown in the list and under the pages' text (opaque; drawn translucent).
    static QColor Colour(int AColour);
    // Their names, translated.
    static QString ColourName(int AColour);
    static QString NotFoundText();

    int rowCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

private:
    void Refilter();

    TPlaces FPlaces;
    std::function<QString(const QString&)> FFileNames;
    QList<TAnnotation> FAll;
    QList<int> FShown; // indexes into FAll
    int FColour = -1;
};
