/*
 * Builds the dialog a note is written in: a label with the quote flattened to one line and cut to
 * 300 characters, above a plain-text editor prefilled with the existing note, with OK and Cancel
 * wired to accept and reject. After running the dialog the caller reads Note(), which trims
 * surrounding whitespace, so a note of only spaces or line breaks comes back empty.
 */
#include "ui/AnnotationNoteDialog.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAnnotationNoteDialog::TAnnotationNoteDialog(const QString& AQuote, const QString& ANote,
                                             QWidget* AParent)
    : QDialog(AParent)
{
    setObjectName(QStringLiteral("dlgNote"));
    setWindowTitle(TranslateText(QStringLiteral("Poznámka")));
    auto* layout = new QVBoxLayout(this);
    lblQuote = new QLabel(this);
    lblQuote->setObjectName(QStringLiteral("lblQuote"));
    lblQuote->setWordWrap(true);
    lblQuote->setTextFormat(Qt::PlainText);
    // simplified() turns line breaks and runs of spaces into single spaces, so a quote of 1000
    // characters over several lines becomes one line: its first 300 characters followed by an
    // ellipsis character.
    QString quote = AQuote.simplified();
    if (quote.size() > 300)
        quote = quote.left(300) + QChar(0x2026);
    lblQuote->setText(quote);
    layout->addWidget(lblQuote);
    edtNote = new QPlainTextEdit(this);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    edtNote->setPlainText(ANote);
    // Tab moves focus on to the buttons instead of typing a tab into the note.
    edtNote->setTabChangesFocus(true);
    TKvTranslator::Register(edtNote, QStringLiteral("Poznámka"), "accessibleName");
    layout->addWidget(edtNote, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    TKvTranslator::Register(buttons->button(QDialogButtonBox::Ok), QStringLiteral("Uložit"));
    TKvTranslator::Register(buttons->button(QDialogButtonBox::Cancel), QStringLiteral("Zrušit"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(380, 240);
    // Focus goes to the editor so typing starts in the note at once.
    edtNote->setFocus();
}

QString TAnnotationNoteDialog::Note() const
{
    return edtNote->toPlainText().trimmed();
}
