// Rows of a small local catalogue for the library tests.
#pragma once

#include "store/DmMain.h"
#include "store/SqlDb.h"

#include <QString>
#include <QVariantList>

// One row of the book table with defaults, so each test sets only the fields it checks through
// designated initializers. By default the book is free, approved, accessible and allowed on the
// device, at server version 1 with nothing downloaded (DVersion 0).
struct TTestBook
{
    int Id = 0;
    QString Name;
    int Order = 0;
    int Format = 4;
    int IsDemo = 0;
    int Version = 1;
    int DVersion = 0;
    int IsFree = 1;
    int AccessAllowed = 1;
    int OnDevice = 1;
    int Approved = 1;
    int DemoId = 0;
    QString Tags;
    QString Cover;
    int DCover = 1;
};

// The value list must follow the column list position by position: OnDevice goes to
// accessallowedondevice, Order to bookOrder and DemoId to demoPublicationId, so a new field needs
// both lists changed at the same place.
inline void AddTestBook(TSqlDb& ADb, const TTestBook& B)
{
    ADb.Prepare(QStringLiteral(
                    "insert into book (id, version, dversion, cover, name, format, dcover, "
                    "isfree, tags, approved, accessallowed, accessallowedondevice, bookOrder, "
                    "demoPublicationId, isDemo) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?)"))
        .BindAll({B.Id, B.Version, B.DVersion, B.Cover, B.Name, B.Format, B.DCover, B.IsFree,
                  B.Tags, B.Approved, B.AccessAllowed, B.OnDevice, B.Order, B.DemoId, B.IsDemo})
        .Run();
}

// Writes the category row, then one bookcat link per id in ABooks; the tests pass 0 as AParent for
// top-level categories.
inline void AddTestCategory(TSqlDb& ADb, int AId, int AParent, const QString& AName,
                            const QList<int>& ABooks = {})
{
    ADb.Prepare(QStringLiteral("insert into category (id, parentid, name) values (?, ?, ?)"))
        .BindAll({AId, AParent, AName})
        .Run();
    for (int book : ABooks)
        ADb.Prepare(QStringLiteral("insert into bookcat (idbook, idcat) values (?, ?)"))
            .BindAll({book, AId})
            .Run();
}
