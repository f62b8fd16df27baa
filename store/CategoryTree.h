// The category tree of the picker: the categories under a parent that hold at least one listed
// publication (not a demo, of a format the client reads), each with its qualifying
// sub-categories, depth-first in the order the database returns them, optionally filtered by a
// LIKE pattern on the name ("%" and "_" in the filter act as wildcards). A sub-category is
// reached only through a parent that qualifies and matches.
#pragma once

#include <QList>
#include <QString>

class TSqlDb;

struct TCategoryNode
{
    int Id = 0;
    QString Name;
    QList<TCategoryNode> Children;
};

class TCategoryTree
{
public:
    // AFilter is the text typed (empty: no filter); it is matched as "%" + AFilter + "%".
    static QList<TCategoryNode> Build(TSqlDb& ADb, const QString& AFilter, int AParentId = 0);
    // Number of rows of the category table.
    static int CategoryCount(TSqlDb& ADb);
};
