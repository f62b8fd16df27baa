/*
 * Builds a dialog that shows three citation forms of one source, each in a read-only text box with
 * a copy button, two grid rows per form and a last row for a status label and the close button.
 * Each copy button's lambda captures its own form's name and text, puts the text on the clipboard
 * and names the copied form in the label.
 */
#include "app/shell/CitationForm.h"

#include "app/core/KvLang.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TfrmCitation::TfrmCitation(const TCitationSource& ASource, QWidget* AOwner) : QDialog(AOwner)
{
    setObjectName("frmCitation");
    // The dialog deletes itself when closed, so a caller must not keep its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TranslateText("Citovat"));

    auto* grid = new QGridLayout(this);
    const QList<QPair<QString, QString>> forms = {
        {QStringLiteral("ČSN ISO 690"), TCitation::Csn690(ASource)},
        {QStringLiteral("APA"), TCitation::Apa(ASource)},
        {QStringLiteral("BibTeX"), TCitation::BibTex(ASource)}};
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    int row = 0;
    for (const auto& [name, text] : forms) {
        TEntry entry;
        entry.Name = name;
        auto* caption = new QLabel(name, this);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        entry.Text = new QPlainTextEdit(text, this);
        entry.Text->setObjectName(QStringLiteral("memCitation%1").arg(row));
        entry.Text->setReadOnly(true);
        entry.Text->setAccessibleName(name);
        entry.Text->setTabChangesFocus(true);
        if (name == QLatin1String("BibTeX"))
            entry.Text->setFont(fixed);
        // Tall enough for the whole text at the dialog's width, never a scroll bar for a
        // usual record.
        const QFontMetrics metrics(entry.Text->font());
        // Counts the text's lines plus, for the forms that wrap, one more per 70 characters;
        // BibTeX keeps its own line breaks. A 150-character one-line APA text gives 1 + 2 = 3
        // lines, so the box is 4 line spacings plus 12 high; from 11 lines on the height stays at
        // 12 line spacings.
        const int lines = text.count(QLatin1Char('\n')) + 1 +
                          (name == QLatin1String("BibTeX") ? 0 : text.size() / 70);
        entry.Text->setFixedHeight(metrics.lineSpacing() * std::min(lines + 1, 12) + 12);
        entry.Text->setMinimumWidth(metrics.averageCharWidth() * 72);
        entry.Copy = new QPushButton(TranslateText("Kopírovat"), this);
        entry.Copy->setObjectName(QStringLiteral("btnCopy%1").arg(row));
        entry.Copy->setAccessibleName(TranslateText("Kopírovat") + QLatin1Char(' ') + name);
        // lblCopied is created only after the loop, but the lambda reads the member only when
        // clicked, by which time it is set.
        connect(entry.Copy, &QPushButton::clicked, this, [this, name, text] {
            QApplication::clipboard()->setText(text);
            lblCopied->setText(TranslateText("Zkopírováno: %s").replace(QLatin1String("%s"), name));
        });
        grid->addWidget(caption, row * 2, 0, 1, 2);
        grid->addWidget(entry.Text, row * 2 + 1, 0);
        grid->addWidget(entry.Copy, row * 2 + 1, 1, Qt::AlignTop);
        FEntries << entry;
        ++row;
    }
    lblCopied = new QLabel(this);
    lblCopied->setObjectName("lblCopied");
    btnClose = new QPushButton(TranslateText("Zavřít"), this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(lblCopied, row * 2, 0);
    grid->addWidget(btnClose, row * 2, 1);
    btnClose->setFocus();
}
