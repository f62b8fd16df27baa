// The readers' side panel of highlights and notes: a colour filter, the list (TAnnotationList)
// and export to Markdown or plain text through a save dialog. Activating a row (click, Enter)
// asks the reader to go to it.
#pragma once

#include "ui/AnnotationList.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;

class TAnnotationPanel : public QWidget
{
    Q_OBJECT

public:
    TAnnotationPanel(TAnnotationList::TPlaces APlaces, QWidget* AParent = nullptr);

    TAnnotationList* List() const { return FList; }
    void SetAnnotations(const QList<TAnnotation>& AAll);
    // The publication's citation at the top of an export, and the name offered for its file.
    void SetCitation(const QString& ACitation, const QString& AFileName);
    // Writes the export to AFileName; false when it cannot be written.
    bool Export(const QString& AFileName, bool AMarkdown) const;

    QComboBox* cbColour = nullptr;
    QListView* lvAnnotations = nullptr;
    QLabel* lblEmpty = nullptr;
    QPushButton* btnExportMarkdown = nullptr;
    QPushButton* btnExportText = nullptr;

signals:
    void Activated(const TAnnotation& AAnnotation);

private:
    void ExportClick(bool AMarkdown);
    void ShowEmpty();

    TAnnotationList* FList;
    QString FCitation;
    QString FFileName;
};
