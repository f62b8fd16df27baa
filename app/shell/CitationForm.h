// "Citovat": the references to one publication, each with its own copy button.
#pragma once

#include "store/Citation.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmCitation : public QDialog
{
    Q_OBJECT

public:
    TfrmCitation(const TCitationSource& ASource, QWidget* AOwner = nullptr);

    // One per form, in the order shown: the form's name, its text, and its copy button.
    struct TEntry
    {
        QString Name;
        QPlainTextEdit* Text = nullptr;
        QPushButton* Copy = nullptr;
    };
    const QList<TEntry>& Entries() const { return FEntries; }
    QPushButton* btnClose = nullptr;
    QLabel* lblCopied = nullptr;

private:
    QList<TEntry> FEntries;
};
