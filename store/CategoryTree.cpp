/*
 * Builds the category picker tree by running kChildrenSql once per parent, recursing into each
 * child, with the LIKE pattern Build prepares. APath carries the ids on the current branch, so a
 * cycle in parentid stops instead of recursing. CategoryCount counts rows with none of these
 * conditions.
 */
#include "store/CategoryTree.h"

#include "store/SqlDb.h"

#include <QSet>

namespace {

// An empty :filter turns off the name test. The exists clause keeps only categories that hold a
// non-demo book of the listed formats.
const QString kChildrenSql =
    QStringLiteral("select c.id, c.name from category c where c.parentid = :pid and "
                   "(:filter = '' or c.name like :filter) and exists (select 1 from bookcat bc "
                   "join book b on b.id = bc.idbook where bc.idcat = c.id and b.isDemo = 0 and "
                   "b.format in (4, 5, 6, 10, 11, 12))");

void AddCategories(TSqlDb& ADb, const QString& APattern, int AParentId, QList<TCategoryNode>& AInto,
                   QSet<int>& APath)
{
    // Rows are collected and the statement closed before recursing, so no statement stays open
    // while the children are queried.
    QList<TCategoryNode> rows;
    {
        TSqlStmt q = ADb.Prepare(kChildrenSql);
        q.Bind(":pid", AParentId);
        q.Bind(":filter", APattern);
        while (q.Step())
            rows.append({q.Int(0), q.Text(1), {}});
    }
    for (TCategoryNode& node : rows) {
        // A category listed as its own ancestor would recurse for ever.
        if (APath.contains(node.Id))
            continue;
        // An id is removed again after its subtree, so the same category can still appear under
        // two different parents. Only repeats along one branch are skipped.
        APath.insert(node.Id);
        AddCategories(ADb, APattern, node.Id, node.Children, APath);
        APath.remove(node.Id);
        AInto.append(std::move(node));
    }
}

} // namespace

QList<TCategoryNode> TCategoryTree::Build(TSqlDb& ADb, const QString& AFilter, int AParentId)
{
    // For "ge" the pattern is "%ge%". An empty filter stays empty so that the query's '' test
    // matches. The path starts with AParentId, so a child that leads back to the root is skipped.
    const QString pattern =
        AFilter.isEmpty() ? QStringLiteral("") : QLatin1Char('%') + AFilter + QLatin1Char('%');
    QList<TCategoryNode> roots;
    QSet<int> path{AParentId};
    AddCategories(ADb, pattern, AParentId, roots, path);
    return roots;
}

int TCategoryTree::CategoryCount(TSqlDb& ADb)
{
    return ADb.Scalar(QStringLiteral("select count(*) from category")).toInt();
}
