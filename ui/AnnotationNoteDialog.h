// The small window a note is written or edited in: the quoted text above, the note below.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class TAnnotationNoteDialog : public QDialog
{
    Q_OBJECT

public:
    TAnnotationNoteDialog(const QString& AQuote, const QString& ANote, QWidget* AParent = nullptr);

    QString Note() const;

    QLabel* lblQuote = nullptr;
    QPlainTextEdit* edtNote = nullptr;
};
