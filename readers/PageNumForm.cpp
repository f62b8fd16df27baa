/*
 * Builds a small popover with a label and a spin box starting at 1, and sends the chosen page to
 * the reader that is its parent widget, both as the value changes and when Enter is pressed.
 * Escape hides it without a further change. Keys are caught in two places: the event filter on the
 * spin box, which would otherwise consume them while it has the focus, and keyPressEvent for when
 * the form itself has them.
 */
#include "PageNumForm.h"

#include "PDFReaderForm.h"
#include "app/core/KvTranslator.h"
#include "app/shell/CalloutPanel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

TfrmPageNum::TfrmPageNum(QWidget* AParent) : TPopoverForm(AParent)
{
    setObjectName(QStringLiteral("frmPageNum"));
    resize(165, 79);
    QVBoxLayout* lay = AddCalloutPanel(CalloutPanel1);
    Label1 = new QLabel(CalloutPanel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    TKvTranslator::Register(Label1, QStringLiteral("Číslo stránky"));
    lay->addWidget(Label1);
    SpinBox1 = new QSpinBox(CalloutPanel1);
    SpinBox1->setObjectName(QStringLiteral("SpinBox1"));
    SpinBox1->setMinimum(1);
    SpinBox1->setValue(1);
    SpinBox1->installEventFilter(this);
    TKvTranslator::Register(SpinBox1, QStringLiteral("Číslo stránky"), "accessibleName");
    lay->addWidget(SpinBox1);
    // Each change of value moves the reader right away, so the page follows the arrows while the
    // popover stays open.
    connect(SpinBox1, &QSpinBox::valueChanged, this, [this] { ApplyPage(); });
}

void TfrmPageNum::ApplyPage()
{
    // Does nothing when the parent is not a PDF reader.
    if (auto* reader = qobject_cast<TPDFReaderForm*>(parentWidget()))
        reader->ChangePage(SpinBox1->value());
}

void TfrmPageNum::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Escape:
        hide();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ApplyPage();
        hide();
        return;
    default:
        TPopoverForm::keyPressEvent(AEvent);
    }
}

bool TfrmPageNum::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == SpinBox1 && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Escape) {
            hide();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SpinBox1->interpretText(); // a typed number counts
            ApplyPage();
            hide();
            return true;
        }
    }
    return TPopoverForm::eventFilter(AWatched, AEvent);
}
