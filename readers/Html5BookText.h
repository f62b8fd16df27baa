// The text of each of a web book's files as the highlights' frame script reads it, for placing
// highlights again in a new version. The files are loaded one after another in a page of their
// own that is never shown, with the book's scripts off (the book does nothing while it is read)
// and no request leaving the publication's folder.
#pragma once

#include "readers/BookFileGuard.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QWebEnginePage;

class THtml5BookText : public QObject
{
    Q_OBJECT

public:
    // AFiles: relative to AGuard's folder.
    THtml5BookText(const TBookFileGuard& AGuard, const QStringList& AFiles,
                   QObject* AParent = nullptr);
    ~THtml5BookText() override;

    void Start();
    QStringList Files() const { return FFiles; }

signals:
    // One text for each file, in the order of Files (empty for a file that did not load).
    void Finished(const QList<QString>& ATexts);

private:
    void Next();
    void Loaded(bool AOk);

    TBookFileGuard FGuard;
    QStringList FFiles;
    QList<QString> FTexts;
    QWebEnginePage* FPage = nullptr;
    QObject* FInterceptor = nullptr;
};
