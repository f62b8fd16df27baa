// A file open dialog: a filter in the form "Description|*.a;*.b", the picked file name, and
// Execute, which shows the dialog modally. Every dialog passes through Execute, where a test can
// answer it in advance (AnswerNext) instead of a window blocking it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

class TOpenDialog : public QObject
{
    Q_OBJECT

public:
    explicit TOpenDialog(QWidget* AOwner = nullptr);

    QString Filter() const { return FFilter; }
    void SetFilter(const QString& AFilter) { FFilter = AFilter; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString& AFileName) { FFileName = AFileName; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& ATitle) { FTitle = ATitle; }

    // True when the user picked a file (FileName holds it).
    bool Execute();

    // "Obrázky|*.png;*.jpg" -> "Obrázky (*.png *.jpg)"; pairs separated by "|" as well.
    static QString QtFilter(const QString& AFilter);

    // Test hook. Each queued answer answers the next dialog without showing it: a file name, or
    // an empty string for a cancelled dialog.
    static void AnswerNext(const QString& AFileName);
    // How many dialogs were executed since the last reset (answered or shown).
    static int ExecutedCount();
    static void ResetTestHook();

private:
    QWidget* FOwner;
    QString FFilter;
    QString FFileName;
    QString FTitle;
};
