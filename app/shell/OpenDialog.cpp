/*
 * Wraps the Qt file-open dialog behind Execute, counting each call in a file-wide counter and
 * taking queued test answers before any window is shown.
 */
#include "app/shell/OpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QQueue>
#include <QWidget>

namespace {
QQueue<QString> gAnswers;
int gExecuted = 0;
} // namespace

TOpenDialog::TOpenDialog(QWidget* AOwner) : QObject(AOwner), FOwner(AOwner) {}

QString TOpenDialog::QtFilter(const QString& AFilter)
{
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Reads description and patterns in pairs; a trailing description without patterns is dropped,
    // so "A|*.a|B" gives only "A (*.a)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters.join(QLatin1String(";;"));
}

bool TOpenDialog::Execute()
{
    ++gExecuted;
    if (!gAnswers.isEmpty()) {
        FFileName = gAnswers.dequeue();
        return !FFileName.isEmpty();
    }
    // The modal dialog runs an event loop in which this object may be deleted; the guarded pointer
    // then reads null and no member is touched.
    QPointer<TOpenDialog> self(this);
    const QString dir = FFileName.isEmpty() ? QString() : QFileInfo(FFileName).absolutePath();
    const QString picked =
        QFileDialog::getOpenFileName(FOwner, FTitle, dir, QtFilter(FFilter), nullptr);
    if (!self)
        return false;
    if (picked.isEmpty())
        return false;
    FFileName = picked;
    return true;
}

void TOpenDialog::AnswerNext(const QString& AFileName)
{
    gAnswers.enqueue(AFileName);
}

int TOpenDialog::ExecutedCount()
{
    return gExecuted;
}

void TOpenDialog::ResetTestHook()
{
    gAnswers.clear();
    gExecuted = 0;
}
